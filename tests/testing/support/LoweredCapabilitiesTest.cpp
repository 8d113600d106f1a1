/*
 * Checks that LoweredCapabilities removes the named capabilities from the thread only while it
 * exists. It uses a mode-0 file that root can open only through those capabilities.
 */
#include "support/LoweredCapabilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"
#include "support/TextFiles.h"

namespace {
// Root reads a file whose mode lets no one read it only through its capabilities.
bool readable(const std::filesystem::path& file) {
    // The descriptor serves only as a probe and is closed at once.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

TEST(LoweredCapabilitiesTest, TheThreadActsWithoutThemWhileItLivesAndWithThemAfter) {
    const ScratchFolder folder("corvel-lowered-");
    const auto file = folder.path() / "closed";
    writeText(file, "kept");
    // Mode 0 leaves capabilities as the only way to read it.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ASSERT_TRUE(readable(file)) << "needs root, as CI runs";
    {
        // Both are dropped, since either one alone lets root read the file.
        const LoweredCapabilities lowered{CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
        EXPECT_FALSE(readable(file));
    }
    EXPECT_TRUE(readable(file));
}
}  // namespace
