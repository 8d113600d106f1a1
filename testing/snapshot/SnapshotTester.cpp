/*
 * Checks a view against a stored golden. It renders the view to an image at scale and dumps its
 * view tree as text, then compares both with the reference PNG and TXT named after the snapshot.
 * With CORVEL_RECORD_SNAPSHOTS=1, verify writes the references instead and passes. When a
 * reference is missing or either part differs, it writes the actual image and dump to the
 * artifacts folder and returns a gtest failure naming them.
 */
#include "snapshot/SnapshotTester.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "render/ViewRenderer.h"
#include "uikit/ViewDump.h"

namespace {
// The file is read in binary so its bytes compare exactly. None when it cannot be opened.
std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent folders are made first, and their error is ignored; the result reflects the stream state
// after the write.
bool writeText(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}
}  // namespace

// The default folders come from compile-time macros.
SnapshotTester::SnapshotTester() : SnapshotTester(CORVEL_SNAPSHOT_REFERENCES, CORVEL_SNAPSHOT_ARTIFACTS) {}

SnapshotTester::SnapshotTester(std::filesystem::path references, std::filesystem::path artifacts)
    : references_(std::move(references)), artifacts_(std::move(artifacts)) {}

bool SnapshotTester::recordingRequested() {
    const char* value = std::getenv("CORVEL_RECORD_SNAPSHOTS");
    // Only the exact value "1" records; "true" or "0" do not.
    return value && std::string(value) == "1";
}

::testing::AssertionResult SnapshotTester::verify(const UIView& view, const std::string& name) const {
    // Both are made before the mode check, since recording and comparing each need them.
    const RenderedImage actual = ViewRenderer(scale).render(view);
    const std::string dump = ViewDump::dump(view);
    const auto picture = references_ / (name + ".png");
    const auto dumpFile = references_ / (name + ".txt");

    // Recording overwrites any existing reference without comparing and always passes.
    if (recordingRequested()) {
        if (!actual.writePNG(picture) || !writeText(dumpFile, dump))
            return ::testing::AssertionFailure() << "cannot record snapshot " << picture;
        std::cout << "[ snapshot ] recorded " << picture.string() << "\n";
        return ::testing::AssertionSuccess();
    }
    // A missing reference is a failure: a golden must be looked at before it is kept.
    auto reference = RenderedImage::readPNG(picture);
    // A missing or unreadable PNG fails at once, without checking the dump.
    if (!reference) {
        const auto actualPicture = artifacts_ / (name + ".png");
        actual.writePNG(actualPicture);
        writeText(artifacts_ / (name + ".txt"), dump);
        return ::testing::AssertionFailure() << "snapshot \"" << name << "\" has no reference " << picture.string() << "; actual picture: "
                                             << actualPicture.string() << " (look at it; CORVEL_RECORD_SNAPSHOTS=1 records it)";
    }

    const auto comparison = ImageComparison::compare(actual, *reference, tolerance);
    // A missing dump file gives none, which never equals a string, so a picture without its text
    // counts as differing.
    const auto expectedDump = readText(dumpFile);
    const bool dumpMatches = expectedDump == dump;
    if (comparison.matches && dumpMatches) return ::testing::AssertionSuccess();

    const auto actualPicture = artifacts_ / (name + ".png");
    const auto actualDump = artifacts_ / (name + ".txt");
    // Failures to write the artifacts are ignored; the message names the paths either way.
    actual.writePNG(actualPicture);
    writeText(actualDump, dump);
    auto failure = ::testing::AssertionFailure() << "snapshot \"" << name << "\" differs: ";
    if (!comparison.matches) failure << comparison.message << "; ";
    // The expected and actual dumps are printed whole, one after the other, not as a line diff.
    if (!dumpMatches) failure << "view dump differs:\n--- " << dumpFile.string() << "\n" << expectedDump.value_or("(missing)\n")
                              << "+++ actual\n" << dump;
    failure << "actual picture: " << actualPicture.string() << " (CORVEL_RECORD_SNAPSHOTS=1 records it)";
    return failure;
}
