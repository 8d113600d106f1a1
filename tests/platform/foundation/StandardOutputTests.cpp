// The one standard-output sink.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/StandardOutput.h"

namespace {

TEST(StandardOutput, ACaptureCollectsLinesInsteadOfPrintingThem) {
    testing::internal::CaptureStdout();
    // While a capture is active, print appends to a list and writes nothing to stdout. captured()
    // reads the list without ending the capture, and endCapture returns the list and clears it.
    StandardOutput::beginCapture();
    StandardOutput::print("VPNStatusDidChange: connected");
    // An empty line is kept as an entry of its own.
    StandardOutput::print("");
    EXPECT_EQ(StandardOutput::captured(), (std::vector<std::string>{"VPNStatusDidChange: connected", ""}));
    StandardOutput::print("DATE 2024-05-01 10:20:30 +0000");
    const auto lines = StandardOutput::endCapture();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"VPNStatusDidChange: connected", "", "DATE 2024-05-01 10:20:30 +0000"}));
    EXPECT_TRUE(StandardOutput::captured().empty());
}

TEST(StandardOutput, WithoutACaptureLinesGoToStandardOutput) {
    testing::internal::CaptureStdout();
    // Without a capture, each print writes its text as given, trailing space included, followed by
    // a newline.
    StandardOutput::print("TIMEOUT ");
    StandardOutput::print("second line");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TIMEOUT \nsecond line\n");
}

TEST(StandardOutput, BeginningAgainStartsAFreshCapture) {
    StandardOutput::beginCapture();
    StandardOutput::print("old");
    // A second beginCapture drops lines already captured. endCapture with no capture running
    // returns an empty list.
    StandardOutput::beginCapture();
    StandardOutput::print("new");
    EXPECT_EQ(StandardOutput::endCapture(), (std::vector<std::string>{"new"}));
    EXPECT_TRUE(StandardOutput::endCapture().empty());
}

TEST(StandardOutput, LinesFromManyThreadsAreKeptWhole) {
    StandardOutput::beginCapture();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Four threads each print 100 lines. All 400 must arrive, and each must start with
            // "thread ", so no line is split or merged with another.
            for (int i = 0; i < 100; ++i) StandardOutput::print("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    const auto lines = StandardOutput::endCapture();
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
}

}  // namespace
