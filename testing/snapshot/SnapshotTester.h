#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "snapshot/ImageComparison.h"

class UIView;

// Checks a view tree against its reference picture tests/snapshots/<name>.png
// and the toolkit's text dump beside it (<name>.txt), which shows in review
// what changed. The tree is laid out first. A missing reference fails;
// CORVEL_RECORD_SNAPSHOTS=1 records the pair instead. On a failure the actual
// picture and dump go to artifacts/snapshots/.
//
//   EXPECT_TRUE(SnapshotTester().verify(*window, "main_light"));
class SnapshotTester {
public:
    SnapshotTester();
    SnapshotTester(std::filesystem::path references, std::filesystem::path artifacts);

    ImageTolerance tolerance;
    // Pixels per point of the pictures.
    double scale = 2;

    ::testing::AssertionResult verify(const UIView& view, const std::string& name) const;

    static bool recordingRequested();
    const std::filesystem::path& referenceFolder() const { return references_; }
    const std::filesystem::path& artifactFolder() const { return artifacts_; }

private:
    std::filesystem::path references_;
    std::filesystem::path artifacts_;
};
