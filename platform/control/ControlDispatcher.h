#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "control/ControlTarget.h"

// Turns one request line into calls on the target, on the main queue, and
// answers with one JSON reply: {"ok":true,...} or {"ok":false,"error":"..."}.
//   {"cmd":"tap","id":ID}: a finger tap on the view's centre through hit-testing;
//     an error when the view is not shown, covered, off screen or disabled
//   {"cmd":"tap","at":[X,Y]}: a finger tap on a point in window points
//   {"cmd":"type","id":ID,"text":TEXT}
//   {"cmd":"drag","from":[X,Y]|ID,"to":[X,Y]|"by":[DX,DY],"duration":SECONDS}:
//     a finger drag in window points on the app's clock (default 0.3 s); answers once lifted
//   {"cmd":"scroll","id":ID,"by":[DX,DY]}: moves a scroll view's content by finger strokes
//   {"cmd":"select","id":ID,"section":S,"row":R}: scrolls a table's row into view and taps it
//   {"cmd":"tab","index":N} or {"cmd":"tab","title":TEXT}: taps a tab bar item
//   {"cmd":"snapshot","path":"/absolute/file.png"}: draws the key window there
//   {"cmd":"dump"} -> "text"         {"cmd":"push","payload":{...}}
//   {"cmd":"remote","values":{KEY:TEXT...}}   {"cmd":"quit"}
//   {"cmd":"signposts"} -> "marks": {NAME: seconds on the steady clock}
//   {"cmd":"wait","for":TEXT,"timeout":SECONDS}: until the dump shows TEXT (at most maxWaitTimeout)
//   {"cmd":"settle","timeout":SECONDS}: until the screen's animations have ended
class ControlDispatcher {
public:
    using Reply = std::function<void(const nlohmann::json& reply)>;

    explicit ControlDispatcher(std::weak_ptr<ControlTarget> target) : target_(std::move(target)) {}

    // reply runs exactly once: at once for a malformed line, else on the main queue.
    void handle(const std::string& line, Reply reply) const;

    static nlohmann::json error(const std::string& message) { return {{"ok", false}, {"error", message}}; }
    static nlohmann::json ok() { return {{"ok", true}}; }

    // How often a wait looks at the screen again, in seconds.
    static constexpr double waitPollInterval = 0.05;
    static constexpr double defaultWaitTimeout = 10;
    static constexpr double defaultDragDuration = 0.3;
    static constexpr double maxDragDuration = 60;
    // A longer wait is cut to this, so every request is answered in time.
    static constexpr double maxWaitTimeout = 300;

private:
    using Command = std::function<nlohmann::json(ControlTarget&)>;
    void onMain(Command command, Reply reply) const;
    // For commands that take time on the app's clock and answer through done.
    using LaterCommand = std::function<void(ControlTarget&, ControlDone done)>;
    void onMainLater(LaterCommand command, Reply reply) const;
    using Condition = std::function<bool(ControlTarget&)>;
    // Answers once done holds, looking again every waitPollInterval until deadline.
    void waitUntil(Condition done, std::string what, double deadline, Reply reply) const;

    std::weak_ptr<ControlTarget> target_;
};
