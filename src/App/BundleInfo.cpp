/*
 * Reads named text values from a bundle's Info. Each getter goes through infoString, so every
 * result is text and a missing value reads as the warning sign.
 */
#include "App/BundleInfo.h"

std::string BundleInfo::infoString(const Bundle& bundle, const std::string& key) {
    return bundle.infoString(key).value_or(missingValue);
}

std::string BundleInfo::appName(const Bundle& bundle) { return infoString(bundle, "CFBundleName"); }

std::string BundleInfo::displayName(const Bundle& bundle) { return infoString(bundle, "CFBundleDisplayName"); }

std::string BundleInfo::developmentRegion(const Bundle& bundle) {
    return infoString(bundle, "CFBundleDevelopmentRegion");
}

std::string BundleInfo::identifierString(const Bundle& bundle) { return infoString(bundle, "CFBundleIdentifier"); }

std::string BundleInfo::copyrightText(const Bundle& bundle) {
    // The literal is three characters: two backslashes, then "n".
    static const std::string escapedBreak = "\\\\n";
    std::string text = infoString(bundle, "NSHumanReadableCopyright");
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    // Copies the text between matches and puts a real newline in place of each match. For example,
    // the characters a, \, \, n, b become "a", a newline, then "b".
    for (size_t at; (at = text.find(escapedBreak, from)) != std::string::npos; from = at + escapedBreak.size()) {
        result.append(text, from, at - from);
        result.push_back('\n');
    }
    // Appends the tail after the last match; text with no match is copied whole.
    result.append(text, from, std::string::npos);
    return result;
}

std::string BundleInfo::buildNumber(const Bundle& bundle) { return infoString(bundle, "CFBundleVersion"); }

std::string BundleInfo::versionNumber(const Bundle& bundle) {
    return infoString(bundle, "CFBundleShortVersionString");
}
