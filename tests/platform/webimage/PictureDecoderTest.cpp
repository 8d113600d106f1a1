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
    const InheritedDescriptor leak(env.root() / "lister", env.root() / "descriptors.txt");
    EXPECT_FALSE(PictureDecoder(leak.program(), 10).decode("not a picture", 10, 10, false)) << "it drew nothing";
    EXPECT_TRUE(leak.notHeld());
}
}  // namespace
