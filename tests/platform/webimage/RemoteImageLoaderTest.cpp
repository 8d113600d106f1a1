#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../net/ServiceFixture.h"
#include "webimage/RemoteImageLoader.h"

namespace {
class RemoteImageLoaderTest : public ServiceFixture {
protected:
    std::string picture(const std::string& name) const { return service()->baseURL() + "/images/" + name; }
    // Loads address into view and waits until its transfer (if any) has ended.
    void load(const std::shared_ptr<UIImageView>& view, const std::string& address) {
        loader.setImage(view, address);
        settle();
    }
    void settle() {
        EXPECT_TRUE(waitFor([this] { return loader.pendingCount() == 0; }));
        env.runUntilIdle();
    }

    RemoteImageLoader loader{nullptr, 2};
};

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

TEST_F(RemoteImageLoaderTest, AnHttpsPictureArrivesInTheViewFromItsFileAndIsThenServedFromMemory) {
    auto view = std::make_shared<UIImageView>();
    const auto address = picture("banner_welcome.svg");
    load(view, address);
    ASSERT_TRUE(view->image);
    EXPECT_NE(contents(view->image->file()).find("<svg"), std::string::npos);
    EXPECT_EQ(view->image->file().extension(), ".svg");

    // Cached: the second view has it at once, without waiting for any transfer.
    auto second = std::make_shared<UIImageView>();
    loader.setImage(second, address);
    ASSERT_TRUE(second->image);
    EXPECT_EQ(second->image->file(), view->image->file());
}

TEST_F(RemoteImageLoaderTest, TheMemoryCacheKeepsOnlyTheMostRecentPictures) {
    auto view = std::make_shared<UIImageView>();
    for (const char* name : {"one.svg", "two.svg", "three.svg"}) load(view, picture(name));
    EXPECT_EQ(loader.cachedCount(), 2u);

    // The oldest went: asking again needs a transfer, so nothing shows at once.
    auto fresh = std::make_shared<UIImageView>();
    loader.setImage(fresh, picture("one.svg"));
    EXPECT_FALSE(fresh->image);
    loader.setImage(fresh, picture("three.svg"));
    ASSERT_TRUE(fresh->image);
}

TEST_F(RemoteImageLoaderTest, FailuresLeaveTheViewAsItWas) {
    const UIImage before("flash", "flash.svg");
    const std::string cases[] = {
        "http://" + service()->host() + "/images/plain.svg",  // not https
        "https:///images/nohost.svg",                          // no host
        "images/relative.svg",                                 // relative
        picture("missing.png"),                                // 404
        service()->baseURL() + "/",                            // no picture route
    };
    for (const auto& address : cases) {
        SCOPED_TRACE(address);
        auto view = std::make_shared<UIImageView>(before);
        load(view, address);
        EXPECT_EQ(view->image, before);
    }
    EXPECT_EQ(loader.cachedCount(), 0u);
}

TEST_F(RemoteImageLoaderTest, ALaterRequestForTheSameViewReplacesAnEarlierOne) {
    auto view = std::make_shared<UIImageView>();
    loader.setImage(view, picture("first.svg"));
    load(view, picture("second.svg"));
    EXPECT_EQ(loader.cachedCount(), 1u) << "the first transfer was cancelled";
    EXPECT_EQ(view->image->name(), picture("second.svg"));
}
