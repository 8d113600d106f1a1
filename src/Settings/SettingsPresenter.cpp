/*
 * Looks up rows by index path in the page's stored sections, returning none for any path outside
 * them, and finds the proxy-authentication rows of the first section so the screen can reload only
 * those.
 */
#include "Settings/SettingsPresenter.h"

std::shared_ptr<const SettingsModelProtocol> SettingsPresenter::model(const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= int(sections_.size())) return nullptr;
    const auto& cells = sections_[size_t(indexPath.section)].cells;
    if (indexPath.row < 0 || indexPath.row >= int(cells.size())) return nullptr;
    return cells[size_t(indexPath.row)];
}

std::vector<IndexPath> SettingsPresenter::authRowIndexPaths() const {
    if (sections_.empty()) return {};
    const auto& cells = sections_.front().cells;
    int first = -1, last = -1;
    for (int i = 0; i < int(cells.size()); ++i) {
        if (!cells[size_t(i)] || !cells[size_t(i)]->authItem()) continue;
        if (first < 0) first = i;
        last = i;
    }
    // No auth row gives an empty list, and a single auth row gives one path instead of the same
    // path twice.
    if (first < 0) return {};
    if (first == last) return {IndexPath{0, first}};
    return {IndexPath{0, first}, IndexPath{0, last}};
}
