#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UIView;
typedef struct _cairo_surface cairo_surface_t;

// Pictures of view subtrees kept from one frame to the next, so a screen
// fading over another is put on screen from two pictures instead of being
// drawn again with everything under it each frame. Each picture is kept
// with the state it was drawn from (DrawnState, plus where and how it was
// drawn) and used only while the subtree's state is the same. Pictures not
// used in a frame are dropped at its end, their memory kept for the next
// fade (two pictures' worth). One drawing thread at a time.
class SubtreeCache {
public:
    SubtreeCache() = default;
    SubtreeCache(const SubtreeCache&) = delete;
    SubtreeCache& operator=(const SubtreeCache&) = delete;

    // The picture of view drawn from state, sized width x height pixels;
    // null when there is none: then the caller draws one and stores it,
    // unless restless says the view changed at the frame before too (one
    // that changes every frame, a playing animation, gains nothing from a
    // picture: the caller draws it straight).
    cairo_surface_t* find(const UIView& view, const std::string& state, int width, int height, bool* restless);
    void store(const UIView& view, std::string state, cairo_surface_t* picture);
    // A clear picture to draw into, the memory of one dropped before when
    // there is one (a fresh frame-sized picture costs its pages again).
    cairo_surface_t* blank(int width, int height);

    // Brackets one frame: what the frame did not use goes at its end.
    void beginFrame();
    void endFrame();

    // Pictures kept at most (each is a whole frame's size).
    static constexpr std::size_t limit = 4;
    std::size_t size() const { return entries_.size(); }
    // Pictures drawn anew since the cache was made (tests and benchmarks).
    std::size_t drawn() const { return drawn_; }

private:
    struct Entry {
        std::string state;
        std::shared_ptr<cairo_surface_t> picture;  // none for a restless view
        std::uint64_t changed = 0;                 // the frame its state was taken
        bool used = false;
    };
    void spare(std::shared_ptr<cairo_surface_t> picture);

    std::map<const UIView*, Entry> entries_;
    std::vector<std::shared_ptr<cairo_surface_t>> spares_;  // at most limit / 2, kept after a fade
    std::uint64_t frame_ = 0;
    std::size_t drawn_ = 0;
};
