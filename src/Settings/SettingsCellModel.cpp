/*
 * Takes the first non-empty dot-separated part of indent as the reuse identifier: ".A.B" gives
 * "A"; "" or "..." gives empty.
 */
#include "Settings/SettingsCellModel.h"

std::string SettingsCellModel::cellIdentifier() const {
    size_t start = 0;
    while (start < indent.size()) {
        auto end = indent.find('.', start);
        if (end == std::string::npos) end = indent.size();
        if (end > start) return indent.substr(start, end - start);
        start = end + 1;
    }
    return "";
}
