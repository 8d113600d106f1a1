#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "control/ControlTarget.h"
#include "foundation/DispatchQueue.h"
#include <gtest/gtest.h>

// Records what the control socket asked for; knows a few identifiers.
class FakeControlTarget : public ControlTarget {
public:
    // The identifier is recorded before it is checked, so `taps` also holds refused ones; an
    // unknown one gets an error naming it, e.g. "no view \"x\" is shown".
    ControlError tap(const std::string& identifier) override {
        EXPECT_TRUE(isMainThread());
        taps.push_back(identifier);
        if (known.count(identifier)) return std::nullopt;
        return "no view \"" + identifier + "\" is shown";
    }
    // Any point succeeds, and unlike tap this does not check the thread.
    ControlError tapAt(ControlPoint point) override {
        pointTaps.push_back(point);
        return std::nullopt;
    }
    // Takes as long on the clock as the finger would.
    void drag(const ControlDrag& drag, ControlDone done) override {
        EXPECT_TRUE(isMainThread());
        drags.push_back(drag);
        // `done` is copied into the task, so it only runs once a test advances the main queue's
        // clock by the drag's duration.
        DispatchQueue::main().asyncAfter(drag.duration, [done] { done(std::nullopt); });
    }
    void scroll(const std::string& identifier, ControlPoint by, ControlDone done) override {
        scrolls.emplace_back(identifier, by);
        done(known.count(identifier) ? ControlError() : ControlError("no scroll view"));
    }
    void selectRow(const std::string& identifier, int section, int row, ControlDone done) override {
        selections.push_back({identifier, section, row});
        done(std::nullopt);
    }
    // An unknown identifier returns false and leaves `typed` untouched; typing into the same field
    // again replaces its text.
    bool type(const std::string& identifier, const std::string& text) override {
        if (!known.count(identifier)) return false;
        typed[identifier] = text;
        return true;
    }
    // Every item is recorded; only indexes 0 and 1, or the name "Settings", succeed, so index 2 or
    // any other name fails.
    bool tapTab(const std::variant<std::size_t, std::string>& item) override {
        tabs.push_back(item);
        auto index = std::get_if<std::size_t>(&item);
        return index ? *index < 2 : std::get<std::string>(item) == "Settings";
    }
    // With the default of 1 the first check already reports settled; with 3, the first two report
    // moving and every later one settled, since the counter only grows.
    bool animationsEnded() override { return ++settleChecks >= settledAfterChecks; }
    bool snapshot(const std::filesystem::path& file) override {
        snapshots.push_back(file);
        return true;
    }
    std::string dump() override {
        EXPECT_TRUE(isMainThread());
        return screen;
    }
    void deliverPush(const PropertyDictionary& payload) override { pushes.push_back(payload); }
    void deliverRemoteConfig(const std::map<std::string, std::string>& values) override { remotes.push_back(values); }
    void quit() override { ++quits; }

    std::set<std::string> known{"connectButton", "emailField"};
    // Tests replace this text, e.g. "loading" then "ready", to decide when a wait command is
    // answered.
    std::string screen = "UIWindow\n  UILabel \"Loading\"";
    std::vector<std::string> taps;
    std::vector<ControlPoint> pointTaps;
    std::vector<ControlDrag> drags;
    std::vector<std::pair<std::string, ControlPoint>> scrolls;
    struct Selection {
        std::string table;
        int section, row;
        bool operator==(const Selection&) const = default;
    };
    std::vector<Selection> selections;
    std::vector<std::variant<std::size_t, std::string>> tabs;
    std::vector<std::filesystem::path> snapshots;
    std::map<std::string, std::string> typed;
    std::vector<PropertyDictionary> pushes;
    std::vector<std::map<std::string, std::string>> remotes;
    int quits = 0;
    int settleChecks = 0;
    int settledAfterChecks = 1;
};
