#pragma once

// How a player goes on when it reaches the end of its segment.
struct LottieLoopMode {
    enum class Kind { playOnce, loop, autoReverse, repeat };
    Kind kind = Kind::playOnce;
    double count = 1;  // for repeat: how many times the segment plays

    static constexpr LottieLoopMode playOnce() { return {Kind::playOnce, 1}; }
    static constexpr LottieLoopMode loop() { return {Kind::loop, 0}; }
    static constexpr LottieLoopMode autoReverse() { return {Kind::autoReverse, 0}; }
    static constexpr LottieLoopMode repeat(double times) { return {Kind::repeat, times}; }
    bool isEndless() const { return kind == Kind::loop || kind == Kind::autoReverse; }
    bool operator==(const LottieLoopMode&) const = default;
};
