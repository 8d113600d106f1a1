/*
 * Runs the swipe-to-connect switch, a Lottie animation moved both by the finger and by status
 * events. statusAnimation holds what the control shows and is watched by applyStatusAnimation;
 * statusChanged carries the user's requests outward. Touches record x positions in
 * touchPointsArray. trackSwipe moves the animation with the finger and fires connect or disconnect
 * past a threshold, and finishSwipe tells a tap from a swipe by the spread of those positions and
 * plays the switch back to rest. Touches are turned off during scripted segments and turned back
 * on in their completions.
 */
#include "Main/StatusVPNView.h"

#include <algorithm>
#include <cmath>

#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "lottie/LottieAnimationCache.h"
#include "uikit/NibLoader.h"

namespace {
// The finger's travel in points becomes the control's scale (persent), and
// 7 of that scale move the switch by one hundredth of the animation.
constexpr CGFloat pointsPerScale = 50;
// A disabled switch connects once its computed position reaches this value.
constexpr CGFloat connectThreshold = 0.1464;
// An enabled switch disconnects once its computed position passes this value.
constexpr CGFloat disconnectThreshold = 0.71;
// Positions below this count as fully off and snap to offRest.
constexpr CGFloat offFloor = 0.01;
// A touch whose recorded x positions span at most this many points counts as a tap.
constexpr CGFloat tapTravel = 0.1;
// progress is set to this value whenever the switch settles at the on rest, just as it is set to 0
// at the off rest.
constexpr CGFloat onRestProgress = -400;
// Seconds for the cancel view to fade in or out.
constexpr double cancelFade = 0.2;
}  // namespace

std::shared_ptr<StatusVPNView> StatusVPNView::create(const CGRect& frame) {
    auto control = std::make_shared<StatusVPNView>(frame);
    // loadViewFromNib calls shared_from_this, so it can run only after make_shared has finished,
    // not inside the constructor.
    control->contentView = control->loadViewFromNib();
    if (control->contentView) {
        control->addSubview(control->contentView);
        control->contentView->setFrame(CGRect(CGPoint{}, control->bounds().size));
    }
    return control;
}

std::shared_ptr<UIView> StatusVPNView::loadViewFromNib() {
    auto objects = NibLoader::instantiate("StatusVPNView", shared_from_this());
    // The layout's first top-level object is used when it is a view; otherwise the control has no
    // content view.
    if (objects.empty()) return nullptr;
    return std::dynamic_pointer_cast<UIView>(objects.front());
}

std::weak_ptr<StatusVPNView> StatusVPNView::weakSelf() { return std::static_pointer_cast<StatusVPNView>(shared_from_this()); }

void StatusVPNView::layoutSubviews() {
    super::layoutSubviews();
    // The content view is resized to the bounds on every layout.
    if (contentView) contentView->setFrame(CGRect(CGPoint{}, bounds().size));
    // Set up once: a second subscription would play every state twice.
    if (!setUp_) setupView();
}

void StatusVPNView::setupView() {
    // The guard also covers a direct call made before the first layout.
    if (setUp_) return;
    setUp_ = true;
    // For the app language "fa" the cancel view is mirrored horizontally.
    if (auto cancel = cancelView.lock(); cancel && UserDefaultsHelper::shared().appLanguage() == "fa")
        cancel->setTransform(CGAffineTransform::makeScale(-1, 1));
    if (auto animation = animationView.lock()) {
        animation->setAnimation(LottieAnimation::named("app_switch_2", Bundle::main(), &LottieAnimationCache::shared()));
        animation->contentMode = UIViewContentMode::scaleAspectFit;
    }
    auto weak = weakSelf();
    statusAnimation
        .subscribe([weak](const StatusVPN& status) {
            if (auto self = weak.lock()) self->applyStatusAnimation(status);
        })
        .disposed(disposeBag);
}

void StatusVPNView::applyStatusAnimation(StatusVPN status) {
    auto animation = animationView.lock();
    auto cancel = cancelView.lock();
    auto button = cancelButton.lock();
    auto weak = weakSelf();
    // Only loading shows and enables the cancel button; every other state fades it out and
    // disables it below.
    if (status == StatusVPN::loading) {
        if (button) button->isUserInteractionEnabled = true;
        // The cancel button lies inside the control, so the control takes
        // touches too, also after a tap's lead-in turned them off.
        isUserInteractionEnabled = true;
        if (cancel) UIView::animate(cancelFade, [cancel] { cancel->setAlpha(1); });
        // The loading segment loops until another status arrives.
        if (animation) animation->player().play(loadingStart, loadingEnd, LottieLoopMode::loop());
        return;
    }
    if (button) button->isUserInteractionEnabled = false;
    if (cancel) UIView::animate(cancelFade, [cancel] { cancel->setAlpha(0); });
    switch (status) {
        case StatusVPN::enabled:
            isUserInteractionEnabled = false;
            if (animation)
                animation->player().play(loadingEnd, onRest, LottieLoopMode::playOnce(), [weak](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->isUserInteractionEnabled = true;
                    self->progress = onRestProgress;
                    self->statusChanged.accept(StatusVPN::enabled);
                });
            break;
        case StatusVPN::disabled:
            // At the off rest the finger's travel counts from 0, also after
            // the system turned a connected switch off.
            progress = 0;
            // This jumps straight to the off rest without playing any segment.
            if (animation) animation->player().setCurrentProgress(offRest);
            break;
        case StatusVPN::endConnection:
            isUserInteractionEnabled = false;
            if (animation)
                animation->player().play(onRest, offRest, LottieLoopMode::playOnce(), [weak](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    // Posting disabled re-enters this method, which snaps the switch to offRest
                    // and sets progress to 0.
                    self->statusAnimation.accept(StatusVPN::disabled);
                    self->progress = 0;
                    self->isUserInteractionEnabled = true;
                });
            break;
        case StatusVPN::failConnected:
            // This plays back to the lead-in start and then settles as disabled.
            resumeAnimation();
            break;
        case StatusVPN::disconnect:
            // Touches are enabled at once; disabled is posted when the segment ends.
            progressAnimation(onRest, offRest, LottieLoopMode::playOnce(), StatusVPN::disabled);
            break;
        case StatusVPN::tapLoading:
            isUserInteractionEnabled = false;
            if (animation)
                animation->player().play(leadInStart, loadingStart, LottieLoopMode::playOnce(), [weak](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->statusAnimation.accept(StatusVPN::loading);
                    self->statusChanged.accept(StatusVPN::loading);
                });
            break;
        case StatusVPN::cancel:
            statusChanged.accept(StatusVPN::endConnection);
            // Nothing else brings the switch back when no tunnel had started
            // yet, so it plays back to off by itself.
            resumeAnimation();
            break;
        default:
            break;
    }
}

void StatusVPNView::progressAnimation(CGFloat fromProgress, CGFloat toProgress, LottieLoopMode loopMode, std::optional<StatusVPN> status) {
    isUserInteractionEnabled = true;
    auto animation = animationView.lock();
    if (!animation) return;
    auto weak = weakSelf();
    // At the end the optional status is posted, and a position left below offFloor is snapped to
    // offRest with progress cleared.
    animation->player().play(fromProgress, toProgress, loopMode, [weak, status](bool) {
        auto self = weak.lock();
        if (!self) return;
        if (status) self->statusAnimation.accept(*status);
        auto animation = self->animationView.lock();
        if (animation && animation->player().currentProgress() < offFloor) {
            self->progress = 0;
            animation->player().setCurrentProgress(offRest);
        }
    });
}

void StatusVPNView::resumeAnimation() {
    isUserInteractionEnabled = false;
    auto animation = animationView.lock();
    auto weak = weakSelf();
    // Shared by both paths below, so the switch settles as disabled with or without an animation
    // view.
    auto settle = [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->statusAnimation.accept(StatusVPN::disabled);
        self->progress = 0;
        self->isUserInteractionEnabled = true;
    };
    if (!animation) {
        // Without an animation view there is nothing to play, so the switch settles at once.
        settle(true);
        return;
    }
    animation->player().play(std::nullopt, leadInStart, LottieLoopMode::playOnce(), settle);
}

void StatusVPNView::cancelTap(const NSObjectPtr&) {
    AnalyticsClient::shared().logEvent("main.vpn.btn.cancel");
    // The cancel status is handled in applyStatusAnimation, which requests endConnection and plays
    // back to off.
    statusAnimation.accept(StatusVPN::cancel);
}

namespace {
// Only the first touch of a set is followed.
const UITouch* firstTouch(const UITouchSet& touches) { return touches.empty() ? nullptr : touches.front().get(); }
}  // namespace

void StatusVPNView::touchesBegan(const UITouchSet& touches, const UIEvent&) {
    auto touch = firstTouch(touches);
    if (!touch) return;
    touchPointsArray.push_back(std::abs(touch->location(this).x));
}

void StatusVPNView::touchesMoved(const UITouchSet& touches, const UIEvent& event) { trackSwipe(touches, event); }

void StatusVPNView::touchesEnded(const UITouchSet& touches, const UIEvent& event) { finishSwipe(touches, event); }

void StatusVPNView::touchesCancelled(const UITouchSet&, const UIEvent&) {
    // The next touch starts a fresh sequence: stale points would turn a tap into a swipe.
    touchPointsArray.clear();
}

void StatusVPNView::trackSwipe(const UITouchSet& touches, const UIEvent& event) {
    auto touch = firstTouch(touches);
    if (!touch) return;
    CGFloat x = touch->location(this).x;
    CGFloat previous = touch->previousLocation(this).x;
    touchPointsArray.push_back(std::abs(x));
    // progress sums the finger's horizontal moves over the whole drag.
    progress += x - previous;
    persent = progress / pointsPerScale * 100;
    direction = previous < x ? SwipeDirection::right : SwipeDirection::left;
    // Example: 10 points to the right from 0 gives progress 10, persent 20 and step 1.4.
    CGFloat step = persent * 7 / 100;

    auto animation = animationView.lock();
    if (!animation) return;
    auto& player = animation->player();
    // Only the disabled and enabled states move the switch; in other states the finger only
    // updates progress.
    StatusVPN shown = statusAnimation.value();
    if (shown == StatusVPN::disabled) {
        // Example: with step 1.4 and a current position of 0, v is 0.014, which stays below
        // connectThreshold, so the switch just moves.
        CGFloat v = (step + player.currentProgress()) / 100;
        // A drag below the floor snaps back only while the finger moves left.
        if (v < offFloor && direction == SwipeDirection::left) {
            progress = 0;
            player.setCurrentProgress(offRest);
        } else if (v >= connectThreshold) {
            statusAnimation.accept(StatusVPN::loading);
            statusChanged.accept(StatusVPN::loading);
            // finishSwipe clears the recorded points, so the rest of this touch sequence starts
            // over from nothing.
            finishSwipe(touches, event);
            isUserInteractionEnabled = true;
        } else {
            player.setCurrentProgress(v);
        }
    } else if (shown == StatusVPN::enabled) {
        // The step counts the other way here: a leftward move, which makes the step negative,
        // raises v towards disconnectThreshold.
        CGFloat v = (player.currentProgress() - step) / 100;
        if (v > disconnectThreshold) {
            statusAnimation.accept(StatusVPN::endConnection);
            statusChanged.accept(StatusVPN::endConnection);
            finishSwipe(touches, event);
        } else if (v < onRest) {
            player.setCurrentProgress(onRest);
            progress = onRestProgress;
        } else {
            player.setCurrentProgress(v);
        }
    }
}

void StatusVPNView::finishSwipe(const UITouchSet& touches, const UIEvent&) {
    auto touch = firstTouch(touches);
    if (!touch) return;
    touchPointsArray.push_back(std::abs(touch->location(this).x));
    // The point pushed just above keeps the array non-empty, so both iterators can be
    // dereferenced. Example: positions 100 and 100.05 span 0.05 points, which counts as a tap.
    auto [smallest, largest] = std::minmax_element(touchPointsArray.begin(), touchPointsArray.end());
    CGFloat travel = *largest - *smallest;
    touchPointsArray.clear();

    auto animation = animationView.lock();
    StatusVPN shown = statusAnimation.value();
    if (shown == StatusVPN::disabled) {
        if (travel <= tapTravel) {
            // A tap on an off switch plays the lead-in through tapLoading.
            statusAnimation.accept(StatusVPN::tapLoading);
        } else if (animation && animation->player().currentProgress() < loadingStart) {
            // A swipe released before the loading segment plays back to the lead-in start.
            progressAnimation(animation->player().currentProgress(), leadInStart);
        }
    } else if (shown == StatusVPN::enabled) {
        if (travel <= tapTravel) {
            // A tap on an on switch only reports the request; the shown state stays enabled until
            // a new statusAnimation value arrives.
            statusChanged.accept(StatusVPN::tapDisconnect);
            progress = 0;
        } else if (animation && animation->player().currentProgress() > onRest) {
            // A swipe released partway plays back to the on rest.
            progressAnimation(animation->player().currentProgress(), onRest);
            progress = onRestProgress;
        }
    }
}

void StatusVPNView::describe(DumpFields& fields) const {
    UIView::describe(fields);
    fields.emplace_back("status", std::string(statusVPNName(statusAnimation.value())));
    // The position is added only when the animation view is connected.
    if (auto animation = animationView.lock()) fields.emplace_back("position", numberText(animation->player().currentProgress()));
}

void StatusVPNView::declareConnections(Connections& c) {
    super::declareConnections(c);
    c.outlet("animationView", animationView);
    c.outlet("cancelView", cancelView);
    c.outlet("cancelButton", cancelButton);
    // This action name must match the one wired in layout file "StatusVPNView".
    c.action("cancelTap:", [this](const NSObjectPtr& sender) { cancelTap(sender); });
}
