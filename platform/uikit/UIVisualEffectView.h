#pragma once

#include <memory>
#include <optional>

#include "uikit/UIView.h"

// Blur styles by the platform's raw values.
enum class UIBlurEffectStyle {
    extraLight = 0,
    light = 1,
    dark = 2,
    regular = 4,
    prominent = 5,
    systemUltraThinMaterial = 6,
    systemThinMaterial = 7,
    systemMaterial = 8,
    systemThickMaterial = 9,
    systemChromeMaterial = 10,
};

struct UIBlurEffect {
    UIBlurEffectStyle style = UIBlurEffectStyle::regular;
};

// A view that blurs what lies behind it; its content goes into contentView.
class UIVisualEffectView : public UIView {
public:
    using super = UIView;
    explicit UIVisualEffectView(std::optional<UIBlurEffect> effect = std::nullopt) : effect(effect) {}

    std::optional<UIBlurEffect> effect;
    // Subviews of the effect view go here.
    const std::shared_ptr<UIView>& contentView() {
        if (!contentView_) {
            contentView_ = std::make_shared<UIView>(CGRect(bounds().origin, bounds().size));
            addSubview(contentView_);
        }
        return contentView_;
    }
    void layoutSubviews() override {
        UIView::layoutSubviews();
        if (contentView_) contentView_->setFrame(CGRect(0, 0, bounds().size.width, bounds().size.height));
    }
    void describe(DumpFields& fields) const override {
        UIView::describe(fields);
        if (effect) fields.emplace_back("blur", std::to_string(int(effect->style)));
    }

private:
    std::shared_ptr<UIView> contentView_;
};
