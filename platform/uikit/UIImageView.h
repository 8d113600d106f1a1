#pragma once

#include <optional>

#include "uikit/UIImage.h"
#include "uikit/UIView.h"

// An image; touches pass through it unless it is told to take them.
class UIImageView : public UIView {
public:
    using super = UIView;
    UIImageView() { isUserInteractionEnabled = false; }
    explicit UIImageView(const CGRect& frame) : UIView(frame) { isUserInteractionEnabled = false; }
    explicit UIImageView(std::optional<UIImage> image) : image(std::move(image)) { isUserInteractionEnabled = false; }

    std::optional<UIImage> image;
    std::optional<UIImage> highlightedImage;

    CGSize sizeThatFits(const CGSize&) const override { return image ? image->size() : CGSize{}; }
    // Its image's size (after setting image, invalidateIntrinsicContentSize lays it out again).
    CGSize intrinsicContentSize() const override { return image ? image->size() : CGSize{noIntrinsicMetric, noIntrinsicMetric}; }
    void describe(DumpFields& fields) const override {
        UIView::describe(fields);
        fields.emplace_back("image", image ? image->description() : "none");
    }
};
