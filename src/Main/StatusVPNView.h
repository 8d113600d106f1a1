#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "App/LottieAnimationView.h"
#include "Main/StatusVPN.h"
#include "lottie/LottieLoopMode.h"
#include "rx/BehaviorRelay.h"
#include "rx/Disposable.h"
#include "uikit/UIButton.h"
#include "uikit/UIView.h"

// The swipe-to-connect switch. It turns the finger into requests on
// statusChanged and plays whatever state arrives on statusAnimation; it never
// talks to the tunnel itself. Its content comes from the layout file
// "StatusVPNView", owned by the control. Main loop only.
class StatusVPNView : public UIView {
public:
    using super = UIView;
    enum class SwipeDirection { left, right };

    // Positions on the animation "app_switch_2", as fractions of its length.
    static constexpr double leadInStart = 0.0;     // a tap's lead-in starts here; early releases play back here
    static constexpr double loadingStart = 0.145;  // end of the lead-in, start of the connecting loop
    static constexpr double loadingEnd = 0.288;    // end of the loop, start of the connected transition
    static constexpr double onRest = 0.5;
    static constexpr double offRest = 0.88;

    // A control with its layout file installed (also what layout files that
    // name "StatusVPNView" get).
    static std::shared_ptr<StatusVPNView> create(const CGRect& frame = {});

    std::shared_ptr<UIView> contentView;
    std::weak_ptr<LottieAnimationView> animationView;
    // The visible cancel button; shown while a connection is being made.
    std::weak_ptr<UIButton> cancelView;
    // The button whose tap is cancelTap; takes touches only while connecting.
    std::weak_ptr<UIButton> cancelButton;
    rx::DisposeBag disposeBag;
    // The state the control shows; the main screen writes the tunnel's here.
    const rx::BehaviorRelay<StatusVPN> statusAnimation{StatusVPN::disabled};
    // What the user asked for; written by the control only.
    const rx::BehaviorRelay<StatusVPN> statusChanged{StatusVPN::disabled};
    SwipeDirection direction = SwipeDirection::right;
    // Absolute horizontal finger positions of the current touch sequence.
    std::vector<CGFloat> touchPointsArray;
    // Finger travel in points, offset by the state (0 at the off rest, -400 at the on rest).
    CGFloat progress = 0;
    // progress in the control's own scale.
    CGFloat persent = 0;

    // The first top-level view of "StatusVPNView", loaded with this control as owner.
    std::shared_ptr<UIView> loadViewFromNib();
    // Runs once, at the first layout pass: mirrors the cancel view for
    // right-to-left, loads the animation and starts playing statusAnimation.
    void setupView();
    bool isSetUp() const { return setUp_; }
    // Plays a stretch, then settles: status (if any) goes to statusAnimation,
    // and a switch that ended below the lead-in parks at the off rest.
    void progressAnimation(CGFloat fromProgress, CGFloat toProgress, LottieLoopMode loopMode = LottieLoopMode::playOnce(),
                           std::optional<StatusVPN> status = std::nullopt);
    // Plays back from where the switch stands to the start, then rests off.
    void resumeAnimation();
    // The cancel button's action ("cancelTap:").
    void cancelTap(const NSObjectPtr& sender);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;
    void describe(DumpFields& fields) const override;

    StatusVPNView() = default;
    explicit StatusVPNView(const CGRect& frame) : UIView(frame) {}

protected:
    void declareConnections(Connections& c) override;

private:
    std::weak_ptr<StatusVPNView> weakSelf();
    void applyStatusAnimation(StatusVPN status);
    void trackSwipe(const UITouchSet& touches, const UIEvent& event);
    void finishSwipe(const UITouchSet& touches, const UIEvent& event);

    bool setUp_ = false;
};
