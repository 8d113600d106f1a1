/*
 * Server half of the control protocol. handle parses one request line, checks its arguments, and
 * answers a malformed request at once. Valid commands are queued on the main dispatch queue, where
 * the ControlTarget is used. onMain answers with the command's result, and onMainLater gives the
 * command a done callback and answers when that callback runs. waitUntil re-polls a condition
 * until it holds or its deadline passes. The target is held as a weak reference, so a command that
 * runs after the app is gone gets an error reply instead of touching it.
 */
#include "control/ControlDispatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <variant>

#include "foundation/DispatchQueue.h"
#include "foundation/Scheduler.h"
#include "foundation/JSONReading.h"
#include "foundation/Signpost.h"

namespace {
using nlohmann::json;

// A missing key and a non-string value both give none, so callers answer both with the same error.
std::optional<std::string> text(const json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A single non-string value rejects the whole object.
std::optional<std::map<std::string, std::string>> textValues(const json& request) {
    auto it = request.find("values");
    if (it == request.end() || !it->is_object()) return std::nullopt;
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : it->items()) {
        if (!value.is_string()) return std::nullopt;
        values[key] = value.get<std::string>();
    }
    return values;
}

// A push payload is plain JSON, so no tagged forms of the settings store apply.
// Numbers too large for an integer, and nulls, make the payload unusable.
std::optional<PropertyValue> payloadValue(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean: return PropertyValue(value.get<bool>());
        case json::value_t::number_integer: return PropertyValue(value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            // Values above INT64_MAX cannot be held as a signed integer: 2^63 is refused, while
            // 2^63-1 is kept.
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return PropertyValue(static_cast<std::int64_t>(value.get<std::uint64_t>()));
        case json::value_t::number_float: return PropertyValue(value.get<double>());
        case json::value_t::string: return PropertyValue(value.get<std::string>());
        case json::value_t::array: {
            PropertyArray items;
            for (const auto& item : value) {
                auto converted = payloadValue(item);
                if (!converted) return std::nullopt;
                items.push_back(std::move(*converted));
            }
            return PropertyValue(std::move(items));
        }
        case json::value_t::object: {
            PropertyDictionary entries;
            for (auto it = value.begin(); it != value.end(); ++it) {
                auto converted = payloadValue(it.value());
                if (!converted) return std::nullopt;
                entries.emplace(it.key(), std::move(*converted));
            }
            return PropertyValue(std::move(entries));
        }
        // Null, binary and discarded values end here, which makes the whole payload unusable.
        default: return std::nullopt;
    }
}

// [x, y] with finite numbers.
std::optional<ControlPoint> point(const json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end() || !it->is_array() || it->size() != 2) return std::nullopt;
    const auto& x = (*it)[0];
    const auto& y = (*it)[1];
    if (!x.is_number() || !y.is_number()) return std::nullopt;
    ControlPoint p{x.get<double>(), y.get<double>()};
    // NaN and infinity are refused from any source, so the target only ever gets finite points.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return p;
}

// A ControlError that holds a message becomes an error reply; an empty one means success.
json answer(const ControlError& failure) { return failure ? ControlDispatcher::error(*failure) : ControlDispatcher::ok(); }

// Only an absolute path to a ".png" file is drawn into; the caller names the folder.
bool acceptablePicturePath(const std::string& text) {
    // An embedded NUL would cut the path short once it reaches a C call, so it is refused
    // outright.
    if (text.find('\0') != std::string::npos) return false;
    std::filesystem::path path(text);
    // Example: /tmp/a.png passes. a.png is relative, /tmp/.png has no extension, and /tmp/a.PNG
    // has the wrong case, so all three fail.
    return path.is_absolute() && path.extension() == ".png" && path.stem() != "";
}

// Wait deadlines are measured on the scheduler's monotonic clock.
double now() { return Scheduler::current().clock().monotonic(); }
}  // namespace

void ControlDispatcher::handle(const std::string& line, Reply reply) const {
    auto request = JSONReading::parse(line);
    // Malformed input is answered at once on the calling thread, and nothing is queued for the
    // main queue.
    if (!request.is_object()) return reply(error("request is not a JSON object"));
    auto cmd = text(request, "cmd");
    if (!cmd) return reply(error("missing \"cmd\""));

    if (*cmd == "tap" || *cmd == "type") {
        auto id = text(request, "id");
        if (!id) return reply(error("missing \"id\""));
        // The id is copied into the closure because the command runs later on the main queue,
        // after handle has returned.
        if (*cmd == "tap") return onMain([id = *id](ControlTarget& target) { return answer(target.tap(id)); }, std::move(reply));
        auto typed = text(request, "text");
        if (!typed) return reply(error("missing \"text\""));
        return onMain(
            [id = *id, typed = *typed](ControlTarget& target) {
                return target.type(id, typed) ? ok() : error("no text field \"" + id + "\"");
            },
            std::move(reply));
    }
    if (*cmd == "drag") {
        ControlDrag drag;
        if (auto from = point(request, "from"))
            drag.from = *from;
        else if (auto id = text(request, "from"))
            drag.from = *id;
        else
            return reply(error("\"from\" must be [x, y] or an identifier"));
        auto to = point(request, "to");
        auto by = point(request, "by");
        // Exactly one of "to" and "by" must be given. "by" makes the end point relative to the
        // start.
        if (bool(to) == bool(by)) return reply(error("\"drag\" needs either \"to\" or \"by\" as [x, y]"));
        drag.to = to ? *to : *by;
        drag.relative = bool(by);
        drag.duration = defaultDragDuration;
        if (auto it = request.find("duration"); it != request.end()) {
            // Written as !(d >= 0) so that NaN fails too. A duration above maxDragDuration is
            // refused rather than cut down, unlike a wait timeout.
            if (!it->is_number() || !(it->get<double>() >= 0) || it->get<double>() > maxDragDuration)
                return reply(error("\"duration\" must be a number of seconds up to " + std::to_string(int(maxDragDuration))));
            drag.duration = it->get<double>();
        }
        return onMainLater([drag](ControlTarget& target, ControlDone done) { target.drag(drag, std::move(done)); },
                           std::move(reply));
    }
    if (*cmd == "scroll") {
        auto id = text(request, "id");
        auto by = point(request, "by");
        if (!id || !by) return reply(error("\"scroll\" needs \"id\" and \"by\" as [x, y]"));
        return onMainLater([id = *id, by = *by](ControlTarget& target, ControlDone done) { target.scroll(id, by, std::move(done)); },
                           std::move(reply));
    }
    if (*cmd == "select") {
        auto id = text(request, "id");
        auto row = request.find("row");
        auto section = request.find("section");
        // Row and section must be unsigned and at most INT32_MAX, so the get<int> calls below
        // cannot overflow. A missing section means 0.
        bool rowOk = row != request.end() && row->is_number_unsigned() && row->get<std::uint64_t>() <= INT32_MAX;
        bool sectionOk = section == request.end() || (section->is_number_unsigned() && section->get<std::uint64_t>() <= INT32_MAX);
        if (!id || !rowOk || !sectionOk) return reply(error("\"select\" needs \"id\", \"row\" and optionally \"section\" (whole numbers from 0)"));
        int r = row->get<int>();
        int s = section == request.end() ? 0 : section->get<int>();
        // The target's selectRow receives the section before the row.
        return onMainLater([id = *id, s, r](ControlTarget& target, ControlDone done) { target.selectRow(id, s, r, std::move(done)); },
                           std::move(reply));
    }
    if (*cmd == "tab") {
        std::variant<std::size_t, std::string> item;
        auto index = request.find("index");
        auto title = text(request, "title");
        // Exactly one of index and title is accepted. A negative index, or an index given together
        // with a title, is refused.
        if (index != request.end() && index->is_number_unsigned() && !title)
            item = index->get<std::size_t>();
        else if (title && index == request.end())
            item = *title;
        else
            return reply(error("\"tab\" needs either \"index\" (a whole number from 0) or \"title\""));
        return onMain([item](ControlTarget& target) { return target.tapTab(item) ? ok() : error("no such tab bar item"); },
                      std::move(reply));
    }
    if (*cmd == "snapshot") {
        auto path = text(request, "path");
        if (!path || !acceptablePicturePath(*path)) return reply(error("\"path\" must be an absolute path ending in .png"));
        return onMain(
            [path = *path](ControlTarget& target) {
                return target.snapshot(path) ? ok() : error("could not draw the window into " + path);
            },
            std::move(reply));
    }
    if (*cmd == "dump") {
        return onMain([](ControlTarget& target) { return json{{"ok", true}, {"text", target.dump()}}; }, std::move(reply));
    }
    if (*cmd == "push") {
        auto it = request.find("payload");
        // Only an object whose values all convert gets through; asDictionary then yields the
        // dictionary handed to the target.
        auto payload = it != request.end() && it->is_object() ? payloadValue(*it) : std::nullopt;
        auto dictionary = payload ? payload->asDictionary() : std::nullopt;
        if (!dictionary) return reply(error("\"payload\" must be a JSON object without nulls"));
        return onMain(
            [dictionary = *dictionary](ControlTarget& target) {
                target.deliverPush(dictionary);
                return ok();
            },
            std::move(reply));
    }
    if (*cmd == "remote") {
        auto values = textValues(request);
        if (!values) return reply(error("\"values\" must be an object of texts"));
        return onMain(
            [values = *values](ControlTarget& target) {
                target.deliverRemoteConfig(values);
                return ok();
            },
            std::move(reply));
    }
    if (*cmd == "frames") {
        return onMain(
            [](ControlTarget& target) {
                auto frames = target.frames();
                return frames ? json{{"ok", true},
                                     {"frames", frames->presented},
                                     {"drawn", frames->drawn},
                                     {"frameSeconds", frames->frameSeconds},
                                     {"inputSeconds", frames->inputSeconds}}
                              : error("the app runs without a window");
            },
            std::move(reply));
    }
    if (*cmd == "signposts") {
        // Reads the marks without the target, so this answers even after the target is gone.
        DispatchQueue::main().async([reply = std::move(reply)] {
            json marks = json::object();
            for (const auto& [name, seconds] : Signpost::marks()) marks[name] = seconds;
            reply({{"ok", true}, {"marks", marks}});
        });
        return;
    }
    if (*cmd == "quit") {
        // Answer before the run loop ends, so the caller hears it.
        auto target = target_;
        DispatchQueue::main().async([target, reply = std::move(reply)] {
            auto strong = target.lock();
            reply(strong ? ok() : error("the app is gone"));
            if (strong) strong->quit();
        });
        return;
    }
    if (*cmd == "wait" || *cmd == "settle") {
        auto wanted = text(request, "for");
        if (*cmd == "wait" && !wanted) return reply(error("missing \"for\""));
        double timeout = defaultWaitTimeout;
        if (auto it = request.find("timeout"); it != request.end()) {
            if (!it->is_number() || it->get<double>() < 0) return reply(error("\"timeout\" must be a number of seconds"));
            // A timeout above maxWaitTimeout is cut down to it; a negative one is refused above.
            timeout = std::min(it->get<double>(), maxWaitTimeout);
        }
        // settle waits for animations to end. When "for" is given, either command waits instead
        // for that text to appear in the target's dump.
        Condition done = [](ControlTarget& target) { return target.animationsEnded(); };
        std::string what = "the animations to end";
        if (wanted) {
            done = [wanted = *wanted](ControlTarget& target) { return target.dump().find(wanted) != std::string::npos; };
            what = "\"" + *wanted + "\"";
        }
        // The dispatcher is copied into the closure, so the polling does not need this object to
        // outlive handle.
        DispatchQueue::main().async([this_ = *this, done, what, timeout, reply = std::move(reply)] {
            this_.waitUntil(done, what, now() + timeout, reply);
        });
        return;
    }
    reply(error("unknown command \"" + *cmd + "\""));
}

void ControlDispatcher::onMain(Command command, Reply reply) const {
    auto target = target_;
    DispatchQueue::main().async([target, command = std::move(command), reply = std::move(reply)] {
        auto strong = target.lock();
        // When the target is gone the command never runs, and the caller still gets an error.
        reply(strong ? command(*strong) : error("the app is gone"));
    });
}

void ControlDispatcher::onMainLater(LaterCommand command, Reply reply) const {
    auto target = target_;
    DispatchQueue::main().async([target, command = std::move(command), reply = std::move(reply)] {
        auto strong = target.lock();
        if (!strong) return reply(error("the app is gone"));
        // The done callback holds its own copy of reply and turns the target's result into an ok
        // or error answer whenever the target calls it.
        command(*strong, [reply](ControlError failure) { reply(answer(failure)); });
    });
}

void ControlDispatcher::waitUntil(Condition done, std::string what, double deadline, Reply reply) const {
    // The weak target is locked again on each poll, so an app that ends in the middle of a wait
    // ends the wait with an error.
    auto target = target_.lock();
    if (!target) return reply(error("the app is gone"));
    // The condition is tried before the deadline, so a condition that already holds succeeds even
    // with a timeout of 0.
    if (done(*target)) return reply(ok());
    if (now() >= deadline) return reply(error("timed out waiting for " + what));
    // Queues itself again after waitPollInterval instead of blocking. This leaves the main queue
    // free for the animations and updates being waited on.
    DispatchQueue::main().asyncAfter(waitPollInterval, [this_ = *this, done = std::move(done), what = std::move(what), deadline,
                                                        reply = std::move(reply)] { this_.waitUntil(done, what, deadline, reply); });
}
