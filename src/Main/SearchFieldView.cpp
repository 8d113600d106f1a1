/*
 * Builds the location list's search header. make loads layout file "SearchFieldView" with the view
 * as owner, embeds the first top-level view as content, then sets the field's placeholder and
 * font. Each layout pass refits the content and repeats that setup.
 */
#include "Main/SearchFieldView.h"

#include "Storage/LangManager.h"
#include "uikit/NibLoader.h"

std::shared_ptr<SearchFieldView> SearchFieldView::make(const CGRect& frame) {
    auto view = std::make_shared<SearchFieldView>(frame);
    // loadViewFromNib needs shared_from_this, so it runs after make_shared, not in the
    // constructor.
    view->contentView = view->loadViewFromNib();
    if (view->contentView) {
        view->addSubview(view->contentView);
        view->contentView->setFrame(view->bounds());
    }
    view->setupView();
    return view;
}

std::shared_ptr<UIView> SearchFieldView::loadViewFromNib() {
    auto objects = NibLoader::instantiate("SearchFieldView", shared_from_this());
    return objects.empty() ? nullptr : std::dynamic_pointer_cast<UIView>(objects.front());
}

void SearchFieldView::setupView() {
    auto field = searchField.lock();
    if (!field) return;
    field->placeholder = LangManager::shared().localized("locations_search_input_hint");
    if (auto font = UIFont::named("Roboto-Medium", 17)) field->font = *font;
}

void SearchFieldView::layoutSubviews() {
    UIView::layoutSubviews();
    if (contentView) contentView->setFrame(bounds());
    setupView();
}

void SearchFieldView::declareConnections(Connections& c) {
    UIView::declareConnections(c);
    c.outlet("searchField", searchField);
}
