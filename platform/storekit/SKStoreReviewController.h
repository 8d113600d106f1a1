#pragma once

#include <functional>

#include "uikit/UIScene.h"

// Asks the system to show its store rating prompt in a scene. There is no
// store here: by default a line on standard output says a review was asked
// for; tests install a recorder.
class SKStoreReviewController {
public:
    using Presenter = std::function<void(const UIWindowScene& scene)>;

    static void requestReview(const UIWindowScene& scene);
    // Replaces who answers requests; an empty function restores the default.
    static void setPresenter(Presenter presenter);
};
