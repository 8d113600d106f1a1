#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "uikit/Geometry.h"

// Decodes a picture from outside once, into a PNG no larger than the box its
// view needs, in the picture process (corvel-picture) rather than in the app:
// a picture that declares more than maximumSide pixels a side is refused there, and
// one that takes longer than the deadline (a hostile SVG can take minutes and
// gigabytes) is killed with its process. Blocks the calling thread up to the
// deadline, so it is called off the main loop. Safe from any thread.
class PictureDecoder {
public:
    static constexpr double defaultDeadline = 2.0;
    static constexpr const char* programName = "corvel-picture";
    // The most pixels a side a decoded picture may declare.
    static constexpr int maximumSide = 4096;

    struct Picture {
        CGSize size;      // the size the picture declares, in points
        std::string png;  // the picture drawn into the box
    };

    // program: the picture process (beside this program's executable when none).
    explicit PictureDecoder(std::filesystem::path program = {}, double deadlineSeconds = defaultDeadline);

    // None when the picture is refused, cannot be read or takes too long.
    // cover: the picture fills the box rather than fitting inside it.
    std::optional<Picture> decode(const std::string& bytes, int boxWidth, int boxHeight, bool cover) const;

private:
    std::filesystem::path program_;
    double deadline_;
};
