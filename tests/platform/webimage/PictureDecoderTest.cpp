#include <algorithm>

#include <gtest/gtest.h>

#include "support/InheritedDescriptor.h"
#include "support/TestEnvironment.h"
#include "webimage/PictureDecoder.h"

namespace {
class PictureDecoderTest : public CorvelTest {};

// The process that reads pictures from the web holds its channel and nothing
// else of the app's (no connection to the service, no file).
TEST_F(PictureDecoderTest, ThePictureProcessHoldsOnlyItsChannel) {
    InheritedDescriptor leak;
    const auto program = env.root() / "lister";
    const auto list = env.root() / "descriptors.txt";
    InheritedDescriptor::writeLister(program, list);
    EXPECT_FALSE(PictureDecoder(program, 10).decode("not a picture", 10, 10, false)) << "it drew nothing";
    const auto held = InheritedDescriptor::listed(list);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(std::count(held.begin(), held.end(), leak.name()), 0) << testing::PrintToString(held);
}
}  // namespace
