/*
 * Checks that LottieAnimation::fromJSON accepts only a JSON object with numeric fr, ip and op,
 * where fr is above zero and op is above ip. It also checks that duration is (op - ip) / fr.
 * LottieAnimation::named reads Animations/<name>.json under the bundle root. With a cache it keeps
 * returning the first animation it loaded; without one it reads the file again.
 */
#include <fstream>

#include "lottie/LottieAnimation.h"
#include "lottie/LottieAnimationCache.h"
#include "support/TestEnvironment.h"

namespace {

TEST(LottieAnimationTest, AcceptsOnlyJSONWithUsableTiming) {
    struct Case {
        const char* json;
        bool usable;
    } cases[] = {
        {R"({"fr":30,"ip":0,"op":60,"w":100,"h":50,"layers":[]})", true},
        {R"({"fr":29.97,"ip":10,"op":11})", true},
        {R"({"fr":0,"ip":0,"op":60})", false},
        {R"({"fr":30,"ip":60,"op":60})", false},
        {R"({"fr":30,"op":60})", false},
        {R"({"fr":"30","ip":0,"op":60})", false},
        {R"([30,0,60])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(LottieAnimation::fromJSON(c.json) != nullptr, c.usable);
    }
    auto animation = LottieAnimation::fromJSON(R"({"fr":30,"ip":15,"op":75,"w":100,"h":50})");
    // (75 - 15) / 30 = 2.0 seconds.
    EXPECT_DOUBLE_EQ(animation->duration(), 2.0);
    EXPECT_DOUBLE_EQ(animation->width(), 100);
}

class LottieNamedTest : public CorvelTest {
protected:
    Bundle bundle{std::nullopt, env.root()};
    LottieAnimationCache cache;
    void write(const std::string& name, const std::string& json) {
        std::filesystem::create_directories(env.root() / "Animations");
        std::ofstream(env.root() / "Animations" / (name + ".json")) << json;
    }
};

TEST_F(LottieNamedTest, LoadsByNameFromTheAnimationsFolderThroughTheCache) {
    write("icon_load", R"({"fr":30,"ip":0,"op":90})");
    auto first = LottieAnimation::named("icon_load", bundle, &cache);
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->duration(), 3.0);

    write("icon_load", R"({"fr":30,"ip":0,"op":30})");
    // The file now holds op 30, but the cache returns the same pointer. Without a cache the new
    // file is read: 30 / 30 = 1.0.
    EXPECT_EQ(LottieAnimation::named("icon_load", bundle, &cache), first) << "cached";
    EXPECT_DOUBLE_EQ(LottieAnimation::named("icon_load", bundle, nullptr)->duration(), 1.0) << "read anew without a cache";

    EXPECT_FALSE(LottieAnimation::named("missing", bundle, &cache));
    write("broken", "{");
    // A missing file and a malformed one both give null.
    EXPECT_FALSE(LottieAnimation::named("broken", bundle, &cache));
}

}  // namespace
