#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>

#include "../net/ServiceFixture.h"
#include "../render/RenderTestSupport.h"
#include "foundation/Paths.h"
#include "render/RenderedImage.h"
#include "render/ViewRenderer.h"
#include "uikit/UIScreen.h"
#include "webimage/RemoteImageLoader.h"

namespace {
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A PNG's width and height from its header; 0 x 0 for anything else.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    const auto side = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {side(16), side(20)};
}
// The size of the PNG an image view shows (held in memory).
std::pair<std::uint32_t, std::uint32_t> shownSize(const UIImageView& view) {
    return view.image && view.image->png() ? pngSize(*view.image->png()) : std::make_pair(0u, 0u);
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
    EXPECT_EQ(shownSize(*view), std::make_pair(pixels(56), pixels(56)));
    EXPECT_EQ(view->image->size(), (CGSize{56, 56})) << "the size the picture declares";

    EXPECT_FALSE(RunningTransitions::any()) << "shown, the screen is at rest";

    // Cached: a view of the same size has it at once, without waiting for any transfer.
    auto second = viewOf(56);
    loader.setImage(second, address);
    ASSERT_TRUE(second->image);
    EXPECT_EQ(second->image->png(), view->image->png()) << "the same decoded picture";
    // A larger view needs more pixels than were decoded.
    auto larger = viewOf(200);
    load(larger, address);
    ASSERT_TRUE(larger->image);
    EXPECT_EQ(shownSize(*larger), std::make_pair(pixels(200), pixels(200)));
}

TEST_F(RemoteImageLoaderTest, APictureLargerThanItsViewIsScaledDownAndASmallOneIsNotEnlarged) {
    const auto source = env.root() / "source.png";
    ASSERT_TRUE(RenderedImage(900, 600).writePNG(source));
    auto view = viewOf(56);
    load(view, own("wide.png", contents(source)));
    ASSERT_TRUE(view->image);
    EXPECT_EQ(shownSize(*view), std::make_pair(pixels(56), pixels(56) * 2 / 3));
    EXPECT_EQ(view->image->size(), (CGSize{900, 600}));

    ASSERT_TRUE(RenderedImage(20, 10).writePNG(source));
    load(view, own("small.png", contents(source)));
    ASSERT_TRUE(view->image);
    EXPECT_EQ(shownSize(*view), std::make_pair(20u, 10u));
}

TEST_F(RemoteImageLoaderTest, TheMemoryCacheKeepsOnlyTheMostRecentPictures) {
    auto view = viewOf(56);
    for (const char* name : {"one.svg", "two.svg", "three.svg"}) load(view, picture(name));
    EXPECT_EQ(loader.cachedCount(), 2u);

    // The oldest went: asking again needs the caches folder or a transfer, so nothing shows at once.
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

namespace {
// The cached pictures in the caches folder (whatever their kind).
std::vector<std::filesystem::path> cachedFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Paths::library() / "Caches" / "RemoteImages", error))
        if (entry.path().filename().string().front() != '.') files.push_back(entry.path());
    return files;
}

const char* const squareSVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" fill="#3366ff"/></svg>)";
}  // namespace

// A picture on screen once cost a decode of its cached file at every draw, on
// the main loop: a 16000 x 16000 PNG put there made a snapshot take 13 s and
// a gigabyte, a FIFO held the main loop for good. What is shown is held in
// memory, and the caches folder is not read again.
TEST_F(RemoteImageLoaderTest, AShownPictureIsNotReadFromTheCachesFolderAgain) {
    auto view = viewOf(56);
    load(view, own("shown.svg", squareSVG));
    ASSERT_TRUE(view->image);
    const ViewRenderer renderer(UIScreen::main().scale());
    const auto before = renderer.render(*view);
    ASSERT_FALSE(cachedFiles().empty());

    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> plants[] = {
        {"a PNG declaring 16000 x 16000", [](const auto& file) { std::ofstream(file, std::ios::binary) << pngHeader(16000, 16000); }},
        {"a FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        for (const auto& file : cachedFiles()) {
            std::filesystem::remove(file);
            plant(file);
        }
        EXPECT_EQ(differingPixels(renderer.render(*view), before), 0);
    }
}

// A picture not in memory is looked for in the caches folder, which is read
// as a download is: a checked open (no link, nothing but a regular file, no
// wait on a FIFO), a size cap and the picture process with its caps. Whatever
// is planted in a picture's place is refused and the picture comes anew.
TEST_F(RemoteImageLoaderTest, TheCachesFolderIsReadAsADownloadIs) {
    const std::string name = "kept.svg";
    const auto address = own(name, squareSVG);
    load(viewOf(56), address);
    const auto files = cachedFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto file = files[0];

    // Kept between runs: a loader with nothing in memory shows it with no transfer to be had.
    service()->servePicture(name, "no picture here any more");
    {
        RemoteImageLoader later{nullptr, 2, PictureDecoder(CORVEL_PICTURE_PATH, 60)};
        auto view = viewOf(56);
        load(later, view, address);
        ASSERT_TRUE(view->image);
        EXPECT_EQ(shownSize(*view), std::make_pair(pixels(56), pixels(56)));
        EXPECT_EQ(view->image->size(), (CGSize{40, 40})) << "the size the picture declared when it came";
    }
    service()->servePicture(name, squareSVG);

    // A valid cached picture of another kind outside the folder, for the link to lead to.
    const auto other = env.root() / "other.png";
    ASSERT_TRUE(RenderedImage(20, 10).writePNG(other));
    const auto outside = env.root() / "outside.picture";
    std::ofstream(outside, std::ios::binary) << "7 7\n" << contents(other);
    const auto outsideBefore = contents(outside);

    const std::pair<const char*, std::function<void()>> plants[] = {
        {"a PNG declaring 16000 x 16000", [&] { std::ofstream(file, std::ios::binary) << "56 56\n" << pngHeader(16000, 16000); }},
        {"a file past the size cap",
         [&] { std::ofstream(file, std::ios::binary) << "7 7\n" << contents(other) << std::string(RemoteImageLoader::maximumBytes, '\0'); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a picture outside", [&] { std::filesystem::create_symlink(outside, file); }},
        {"a size past any picture's", [&] { std::ofstream(file, std::ios::binary) << "1e300 56\n" << contents(other); }},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        std::filesystem::remove(file);
        plant();
        RemoteImageLoader fresh{nullptr, 2, PictureDecoder(CORVEL_PICTURE_PATH, 60)};
        auto view = viewOf(56);
        load(fresh, view, address);
        ASSERT_TRUE(view->image);
        EXPECT_EQ(shownSize(*view), std::make_pair(pixels(56), pixels(56))) << "the picture came anew";
        EXPECT_EQ(view->image->size(), (CGSize{40, 40}));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << "the cache was written anew";
    }
    EXPECT_EQ(contents(outside), outsideBefore);
}
