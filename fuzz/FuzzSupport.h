#pragma once

// What the fuzz targets share: a private data root, a manual clock, an
// in-memory keychain, printed lines kept off the terminal, and the input as
// a file where a store reads one.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ManualScheduler.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"

namespace fuzz {
inline std::string_view text(const std::uint8_t* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Once per process: the data root under the temporary folder, a manual
// scheduler, an in-memory keychain; printed lines are captured and dropped.
inline void setUp() {
    static const bool done = [] {
        const auto root = std::filesystem::temp_directory_path() / ("corvel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        setenv("CORVEL_HOME", root.c_str(), 1);
        Scheduler::install(std::make_shared<ManualScheduler>());
        Keychain::install(std::make_shared<InMemoryKeychain>());
        StandardOutput::beginCapture();
        return true;
    }();
    (void)done;
    StandardOutput::beginCapture();  // drops what the last input printed
}

// Puts bytes where a store reads its file, clearing what earlier inputs left
// beside it (files moved aside among them).
inline void placeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::remove_all(file.parent_path(), ignored);
    Paths::writeFileAtomically(file, std::string(bytes));
}
}  // namespace fuzz
