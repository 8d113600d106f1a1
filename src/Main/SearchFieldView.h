#pragma once

#include <memory>

#include "App/BorderTextField.h"
#include "uikit/UIView.h"

// The search header of the location list: the content of layout file
// "SearchFieldView" holding the search field. Each layout pass fits the
// content to the view and gives the field the current language's
// placeholder.
class SearchFieldView : public UIView {
public:
    using super = UIView;
    SearchFieldView() = default;
    explicit SearchFieldView(const CGRect& frame) : UIView(frame) {}
    // A header with its content loaded (loading needs the view shared).
    static std::shared_ptr<SearchFieldView> make(const CGRect& frame);

    std::shared_ptr<UIView> contentView;
    std::weak_ptr<BorderTextField> searchField;

    // The first top-level object of the layout file when it is a view, with this view as owner.
    virtual std::shared_ptr<UIView> loadViewFromNib();
    virtual void setupView();

    void layoutSubviews() override;

protected:
    void declareConnections(Connections& c) override;
};
