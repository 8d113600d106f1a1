/*
 * Turns a seeded random generator into requests on the app's control socket: each action first
 * asks for a dump, parses it into a ScreenDump, and aims its gesture or typing inside the window
 * that dump reports. Every request goes through send, which logs its JSON text and stores the
 * first unanswered one in failure_. failure_ is never cleared, so once it is set every later
 * action returns it and the test's loop stops. probe and reachHome settle before they dump, so
 * their checks see a screen at rest rather than one caught mid-transition.
 */
#include "RandomDriver.h"

#include <algorithm>
#include <cctype>

#include "control/ControlClient.h"

namespace {
using nlohmann::json;

// Encodes one code point as UTF-8 in one to four bytes, chosen by the thresholds 0x80, 0x800 and
// 0x10000. For example, 0x627 is at least 0x80 and below 0x800, so it takes two bytes:
// 0xC0|(0x627>>6) = 0xD8 and 0x80|(0x627&0x3F) = 0xA7.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Ranges of characters a user may type or paste: plain ASCII, Hebrew,
// Arabic and Persian letters and digits, Cyrillic, CJK, emoji, and the marks
// that steer direction and joining.
struct Range {
    char32_t first, last;
};
// Index 0 must stay the ASCII range: randomText takes it half the time and draws every other range
// from index 1 onward.
constexpr Range alphabets[] = {{0x20, 0x7E},     {0x5D0, 0x5EA},   {0x627, 0x64A},   {0x6F0, 0x6F9},
                               {0x410, 0x44F},   {0x4E00, 0x4FFF}, {0x1F600, 0x1F64F}};
// In randomText about one character in ten is drawn from this list, and each draw adds exactly one
// code point.
constexpr char32_t marks[] = {0x200F, 0x200E, 0x202B, 0x202E, 0x202C, 0x2067, 0x2069, 0x200D, 0x301, 0xFEFF};
constexpr char32_t rightToLeftMark = 0x200F;

// Lowers the text byte by byte, passing each byte through unsigned char so bytes above 0x7F never
// reach tolower as negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Buttons a person looking for the way out would try.
bool leadsOut(const DumpedView& view) {
    // The identifier is compared in lower case, so "CloseButton" and "navBack" both match a word
    // below.
    auto name = lower(view.identifier);
    // Identifiers starting with statusvpn or mainbanner are refused even when they contain one of
    // the words.
    if (name.rfind("statusvpn", 0) == 0 || name.rfind("mainbanner", 0) == 0) return false;
    for (const char* word : {"close", "cancel", "back", "done"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

// Needs an identifier because typeSomewhere addresses the field by it; the class name matches by
// substring.
bool isTextInput(const DumpedView& view) {
    return !view.identifier.empty() &&
           (view.className.find("TextField") != std::string::npos || view.className.find("TextView") != std::string::npos);
}

// Tests the view's centre, the point every tap aims at, against the root's size. For example, a
// 100x40 view at (-60, 10) has its centre at (-10, 30) and counts as off screen.
bool onScreen(const DumpedView& view, const ScreenDump& dump) {
    double x = view.x + view.width / 2, y = view.y + view.height / 2;
    return view.width > 0 && view.height > 0 && x >= 0 && y >= 0 && x < dump.width() && y < dump.height();
}

json tapAt(double x, double y) { return {{"cmd", "tap"}, {"at", {x, y}}}; }

json dragBy(double x, double y, double dx, double dy, double seconds) {
    return {{"cmd", "drag"}, {"from", {x, y}}, {"by", {dx, dy}}, {"duration", seconds}};
}
}  // namespace

// The request is logged before it is sent, so even an unanswered one appears in the replay log.
// Only the first timeout is stored; a reply whose ok is false still counts as answered.
std::optional<json> RandomDriver::send(const json& request) {
    log_.push_back(request.dump());
    auto reply = client_.request(request, replyLimit);
    if (!reply && !failure_) failure_ = "no answer within " + std::to_string(int(replyLimit)) + " s to " + log_.back() + " (" + client_.lastError() + ")";
    return reply;
}

std::optional<ScreenDump> RandomDriver::screen() {
    auto reply = send({{"cmd", "dump"}});
    // A reply that arrives without ok true yields no dump but leaves failure_ empty; act, probe
    // and reachHome then report "the app answered no dump".
    if (!reply || !reply->value("ok", false)) return std::nullopt;
    // Kept before parsing, so the test's failure message can show this screen even if a later step
    // fails.
    lastScreen_ = reply->value("text", "");
    return ScreenDump(lastScreen_);
}

RandomDriver::Failure RandomDriver::settle() {
    // The reply's own ok is not looked at; only an unanswered request makes this return a failure.
    send({{"cmd", "settle"}, {"timeout", 8}});
    return failure_;
}

std::string RandomDriver::randomText() {
    const double length = uniform(0, 1);
    // Bands for the length: 85% of draws give 1 to 24 characters, 10% give 40 to 299, and 5% give
    // 500 to 1999. For example, length 0.9 gives 40 + below(260).
    std::size_t count = length < 0.85 ? 1 + below(24) : length < 0.95 ? 40 + below(260) : 500 + below(1500);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (chance(0.1)) {
            text += utf8(marks[below(std::size(marks))]);
            continue;
        }
        // ASCII half the time, so Latin and right-to-left runs mix.
        const auto& range = chance(0.5) ? alphabets[0] : alphabets[1 + below(std::size(alphabets) - 1)];
        // The offset is uniform over the inclusive range; for {0x6F0, 0x6F9}, below(10) gives 0 to
        // 9.
        text += utf8(range.first + char32_t(below(range.last - range.first + 1)));
    }
    // Never a usable host, address or port: a proxy set from it stays unused,
    // so nothing the driver types sends the app anywhere but the stand-in.
    text += utf8(rightToLeftMark);
    return text;
}

RandomDriver::Failure RandomDriver::tapSomewhere(const ScreenDump& dump) {
    // Any point in the window, whether or not a view lies there.
    send(tapAt(uniform(0, dump.width()), uniform(0, dump.height())));
    return failure_;
}

RandomDriver::Failure RandomDriver::tapSomethingShown(const ScreenDump& dump) {
    auto shown = dump.visibleWhere([&](const DumpedView& view) { return !view.identifier.empty() && onScreen(view, dump); });
    // With no identified view on screen, a random point still keeps the action from sending
    // nothing.
    if (shown.empty()) return tapSomewhere(dump);
    const auto& view = *shown[below(shown.size())];
    send(tapAt(view.x + view.width / 2, view.y + view.height / 2));
    return failure_;
}

RandomDriver::Failure RandomDriver::dragSomewhere(const ScreenDump& dump) {
    double x = uniform(0, dump.width()), y = uniform(0, dump.height());
    // dx is drawn from -x to width-x, so the end point's x lies between 0 and the width; dy works
    // the same way for the height.
    send(dragBy(x, y, uniform(-x, dump.width() - x), uniform(-y, dump.height() - y), uniform(0.05, 0.8)));
    return failure_;
}

RandomDriver::Failure RandomDriver::flick(const ScreenDump& dump) {
    // The start stays in the middle 70% across and 60% down, away from the edges where swipeBack
    // starts.
    double x = uniform(dump.width() * 0.15, dump.width() * 0.85), y = uniform(dump.height() * 0.2, dump.height() * 0.8);
    double distance = uniform(80, 400) * (chance(0.5) ? 1 : -1);
    bool across = chance(0.3);
    // Three flicks in ten go across; the rest go up or down, 80 to 400 points either way.
    send(dragBy(x, y, across ? distance : 0, across ? 0 : distance, uniform(0.08, 0.25)));
    return failure_;
}

RandomDriver::Failure RandomDriver::swipeBack(const ScreenDump& dump, bool fromLeft) {
    double width = dump.width();
    double distance = uniform(0.4, 0.8) * width;
    // Starts 2 points in from the chosen edge and moves only horizontally, across 40% to 80% of
    // the width.
    send(dragBy(fromLeft ? 2 : width - 2, uniform(0.2, 0.8) * dump.height(), fromLeft ? distance : -distance, 0, uniform(0.15, 0.5)));
    return failure_;
}

// A quick double tap on the tab bar sends the second switch while the first runs.
RandomDriver::Failure RandomDriver::switchTabs() {
    // below(2) gives only 0 or 1, so just the first two tabs are chosen; half the time a second
    // switch follows without a wait.
    send({{"cmd", "tab"}, {"index", below(2)}});
    if (chance(0.5)) send({{"cmd", "tab"}, {"index", below(2)}});
    return failure_;
}

RandomDriver::Failure RandomDriver::typeSomewhere(const ScreenDump& dump) {
    auto fields = dump.visibleWhere([&](const DumpedView& view) { return isTextInput(view) && onScreen(view, dump); });
    // With no field shown, a tap on a shown view may open a screen that has one.
    if (fields.empty()) return tapSomethingShown(dump);
    // Brace elements are evaluated left to right, so the field is drawn before the text; a
    // replayed seed repeats the same draws in the same order.
    send({{"cmd", "type"}, {"id", fields[below(fields.size())]->identifier}, {"text", randomText()}});
    return failure_;
}

RandomDriver::Failure RandomDriver::act() {
    auto dump = screen();
    // A dump that fails without a timeout leaves failure_ empty, so a message is made here.
    if (!dump) return failure_ ? failure_ : Failure("the app answered no dump");
    // Weights: what a restless thumb does most.
    const double pick = uniform(0, 100);
    if (pick < 25) return tapSomewhere(*dump);
    if (pick < 45) return tapSomethingShown(*dump);
    if (pick < 53) return dragSomewhere(*dump);
    if (pick < 63) return flick(*dump);
    if (pick < 71) return swipeBack(*dump, chance(0.5));
    if (pick < 83) return switchTabs();
    if (pick < 93) return typeSomewhere(*dump);
    return settle();
}

RandomDriver::Failure RandomDriver::probe() {
    // A settle timeout ends the probe before any dump is asked for.
    if (settle()) return failure_;
    auto dump = screen();
    if (!dump) return failure_ ? failure_ : Failure("the app answered no dump");
    if (auto empty = dump->emptyContainer()) return "after the screen came to rest, " + *empty;
    return std::nullopt;
}

RandomDriver::Failure RandomDriver::reachHome() {
    // Each attempt settles and dumps again, so every decision works on a fresh screen.
    constexpr int attempts = 40;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (settle()) return failure_;
        auto dump = screen();
        if (!dump) return failure_ ? failure_ : Failure("the app answered no dump");
        const auto* home = dump->visibleWithIdentifier("mainView");
        // Home counts only when the main view, its status control and its location row are
        // visible, and a visible tab bar controller view reports selected=0.
        bool homeShown = home && dump->visibleWithIdentifier("mainStatusControl") && dump->visibleWithIdentifier("mainLocationRow") &&
                         !dump->visibleWhere([](const DumpedView& view) { return view.controller == "MainTabBarVC" && view.selected == 0; }).empty();
        // The tab bar answers only when nothing covers it.
        if (homeShown) {
            // A final tab request confirms that home is reachable: an ok reply ends the search,
            // and a refused one falls through to clearing what covers the bar.
            auto tab = send({{"cmd", "tab"}, {"index", 0}});
            if (!tab) return failure_;
            if (tab->value("ok", false)) return std::nullopt;
        }
        // Alerts hold everything else, so they go first.
        auto alertButtons = dump->visibleWhere([&](const DumpedView& view) { return view.identifier.rfind("alert.", 0) == 0 && onScreen(view, *dump); });
        // Cancel is preferred, and otherwise a random alert button is tapped; continue skips the
        // rotation, though the attempt is still used up.
        if (!alertButtons.empty()) {
            auto cancel = std::find_if(alertButtons.begin(), alertButtons.end(), [](const DumpedView* view) { return view->identifier == "alert.Cancel"; });
            const auto& button = cancel != alertButtons.end() ? **cancel : *alertButtons[below(alertButtons.size())];
            send(tapAt(button.x + button.width / 2, button.y + button.height / 2));
            continue;
        }
        auto ways = dump->visibleWhere([&](const DumpedView& view) { return leadsOut(view) && onScreen(view, *dump); });
        // The move rotates on attempt % 4: 0 taps a way out, or swipes from the left when there is
        // none; 1 swipes from the left; 2 swipes from the right; 3 selects tab 0. For example,
        // attempt 6 gives 2.
        switch (attempt % 4) {
        case 0:
            if (!ways.empty()) {
                const auto& way = *ways[below(ways.size())];
                send(tapAt(way.x + way.width / 2, way.y + way.height / 2));
                break;
            }
            [[fallthrough]];
        case 1: swipeBack(*dump, true); break;
        case 2: swipeBack(*dump, false); break;
        default: send({{"cmd", "tab"}, {"index", 0}}); break;
        }
        // A timeout during any of these moves ends the search with that failure.
        if (failure_) return failure_;
    }
    // Reached only after every attempt is used up without an ok reply to the home tab request.
    return "the home tab could not be reached in " + std::to_string(attempts) + " tries";
}
