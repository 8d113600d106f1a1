#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "../net/ServiceFixture.h"
#include "render/RenderedImage.h"
#include "uikit/UIScreen.h"
#include "webimage/RemoteImageLoader.h"

namespace {
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A PNG file's width and height from its header; 0 x 0 for anything else.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& file) {
    const auto bytes = contents(file);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    const auto side = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {side(16), side(20)};
}

// The header of a PNG that declares width x height; no pixels follow.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (auto side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
    return bytes + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}

// Blurred shapes over a large canvas: seconds of work for librsvg at any size.
std::string blurredShapes() {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="4000"><filter id="b"><feGaussianBlur stdDeviation="200"/></filter>)";
    for (int i = 0; i < 2000; ++i)
        svg += "<circle cx=\"" + std::to_string(i * 37 % 4000) + "\" cy=\"" + std::to_string(i * 91 % 4000) + "\" r=\"" +
               std::to_string(100 + i % 800) + "\" fill=\"#" + std::to_string(100000 + i * 7 % 899999) + "\" filter=\"url(#b)\"/>";
    return svg + "</svg>";
}

// Each level uses the one below ten times: a million shapes from two kilobytes.
std::string useFanOut() {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="56" height="56"><defs><rect id="a0" width="1" height="1"/>)";
    for (int level = 1; level < 8; ++level) {
        svg += "<g id=\"a" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#a" + std::to_string(level - 1) + "\"/>";
        svg += "</g>";
    }
    return svg + R"(</defs><use xlink:href="#a7"/></svg>)";
}

// Pictures processes of this test that are still there (zombies included).
int pictureProcesses() {
    int found = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        if (in >> pid >> comm >> state >> parent && parent == ::getpid() && comm == "(corvel-picture)") ++found;
    }
    return found;
}

class RemoteImageLoaderTest : public ServiceFixture {
protected:
    std::string picture(const std::string& name) const { return service()->baseURL() + "/images/" + name; }
    std::string own(const std::string& name, std::string body) const {
        service()->servePicture(name, std::move(body));
        return service()->baseURL() + "/pictures/" + name;
    }
    // Loads address into view and waits until its transfer and decoding (if any) have ended.
    void load(RemoteImageLoader& into, const std::shared_ptr<UIImageView>& view, const std::string& address) {
        into.setImage(view, address);
        EXPECT_TRUE(waitFor([&] { return into.pendingCount() == 0; }));
        env.runUntilIdle();
    }
    void load(const std::shared_ptr<UIImageView>& view, const std::string& address) { load(loader, view, address); }
    static std::shared_ptr<UIImageView> viewOf(double side) {
        auto view = std::make_shared<UIImageView>();
        view->setFrame(CGRect(0, 0, side, side));
        view->contentMode = UIViewContentMode::scaleAspectFit;  // as the banner's
        return view;
    }
    static std::uint32_t pixels(double points) { return static_cast<std::uint32_t>(points * UIScreen::main().scale()); }

    // A deadline a loaded machine running sanitized builds meets; the cases
    // about the deadline have one of their own.
    RemoteImageLoader loader{nullptr, 2, PictureDecoder(CORVEL_PICTURE_PATH, 60)};
};
}  // namespace

TEST_F(RemoteImageLoaderTest, APictureIsDecodedOnceAtItsViewsSizeAndThenServedFromMemory) {
    auto view = viewOf(56);
    const auto address = picture("banner_welcome.svg");
    // Until the picture shows, a driver waiting for the screen to rest waits.
    loader.setImage(view, address);
    EXPECT_TRUE(RunningTransitions::any());
    load(view, address);
    ASSERT_TRUE(view->image);
    EXPECT_EQ(view->image->file().extension(), ".png");
    EXPECT_EQ(pngSize(view->image->file()), std::make_pair(pixels(56), pixels(56)));
    EXPECT_EQ(view->image->size(), (CGSize{56, 56})) << "the size the picture declares";

    EXPECT_FALSE(RunningTransitions::any()) << "shown, the screen is at rest";

    // Cached: a view of the same size has it at once, without waiting for any transfer.
    auto second = viewOf(56);
    loader.setImage(second, address);
    ASSERT_TRUE(second->image);
    EXPECT_EQ(second->image->file(), view->image->file());
    // A larger view needs more pixels than were decoded.
    auto larger = viewOf(200);
    load(larger, address);
    ASSERT_TRUE(larger->image);
    EXPECT_EQ(pngSize(larger->image->file()), std::make_pair(pixels(200), pixels(200)));
}

TEST_F(RemoteImageLoaderTest, APictureLargerThanItsViewIsScaledDownAndASmallOneIsNotEnlarged) {
    const auto source = env.root() / "source.png";
    ASSERT_TRUE(RenderedImage(900, 600).writePNG(source));
    auto view = viewOf(56);
    load(view, own("wide.png", contents(source)));
    ASSERT_TRUE(view->image);
    EXPECT_EQ(pngSize(view->image->file()), std::make_pair(pixels(56), pixels(56) * 2 / 3));
    EXPECT_EQ(view->image->size(), (CGSize{900, 600}));

    ASSERT_TRUE(RenderedImage(20, 10).writePNG(source));
    load(view, own("small.png", contents(source)));
    ASSERT_TRUE(view->image);
    EXPECT_EQ(pngSize(view->image->file()), std::make_pair(20u, 10u));
}

TEST_F(RemoteImageLoaderTest, TheMemoryCacheKeepsOnlyTheMostRecentPictures) {
    auto view = viewOf(56);
    for (const char* name : {"one.svg", "two.svg", "three.svg"}) load(view, picture(name));
    EXPECT_EQ(loader.cachedCount(), 2u);

    // The oldest went: asking again needs a transfer, so nothing shows at once.
    auto fresh = viewOf(56);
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
        own("text.svg", "plain text, no picture"),             // not a picture
        own("broken.png", pngHeader(40, 40)),                  // a header without pixels
    };
    for (const auto& address : cases) {
        SCOPED_TRACE(address);
        auto view = std::make_shared<UIImageView>(before);
        load(view, address);
        EXPECT_EQ(view->image, before);
        EXPECT_FALSE(RunningTransitions::any()) << "given up, the screen is at rest";
    }
    EXPECT_EQ(loader.cachedCount(), 0u);
}

// Pictures that once held the main loop for seconds to minutes and took
// gigabytes per draw: each is refused, by what it declares or by the
// deadline, and shows as any failed picture does.
TEST_F(RemoteImageLoaderTest, PicturesPastTheCapsAreRefused) {
    RemoteImageLoader strict{nullptr, 2, PictureDecoder(CORVEL_PICTURE_PATH, 0.5)};
    const UIImage before("flash", "flash.svg");
    const auto wide = env.root() / "wide.png";
    ASSERT_TRUE(RenderedImage(4097, 1).writePNG(wide));
    const std::pair<const char*, std::string> cases[] = {
        {"a PNG declaring 16000 x 16000", pngHeader(16000, 16000)},
        {"a PNG one pixel wider than the cap", contents(wide)},
        {"an SVG declaring 10000 wide", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10000" height="10"><rect width="5" height="5"/></svg>)"},
        {"blurred shapes", blurredShapes()},
        {"a use fan-out", useFanOut()},
    };
    int served = 0;
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        auto view = std::make_shared<UIImageView>(before);
        view->setFrame(CGRect(0, 0, 56, 56));
        load(strict, view, own("hostile" + std::to_string(++served), body));
        EXPECT_EQ(view->image, before);
        EXPECT_EQ(pictureProcesses(), 0) << "the picture's process is gone";
    }
    EXPECT_EQ(strict.cachedCount(), 0u);
}

TEST_F(RemoteImageLoaderTest, ALaterRequestForTheSameViewReplacesAnEarlierOne) {
    auto view = viewOf(56);
    loader.setImage(view, picture("first.svg"));
    load(view, picture("second.svg"));
    EXPECT_EQ(loader.cachedCount(), 1u) << "the first transfer was cancelled";
    ASSERT_TRUE(view->image);
    EXPECT_EQ(view->image->name(), picture("second.svg"));
}
