#include <filesystem>

#include <gtest/gtest.h>

#include "Shell/ShellRegistration.h"
#include "support/TestEnvironment.h"
#include "uikit/NibLoader.h"

// Every layout file of the app loads: its classes, properties, layout rules,
// outlets and actions all exist.
TEST(LayoutFilesTest, EveryLayoutFileLoads) {
    TestEnvironment env;
    registerShellUI();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CORVEL_LAYOUTS_DIR)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        const auto name = entry.path().stem().string();
        EXPECT_EQ(NibLoader::verify(name), std::nullopt) << name;
    }
    EXPECT_GE(files, 4);
}
