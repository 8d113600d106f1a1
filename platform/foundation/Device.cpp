/*
 * Builds a DeviceInfo from the host's uname record and locale variables, and keeps the current one
 * behind an atomic pointer. Every value ever made is appended to a deque that never shrinks, so a
 * reference from current() stays valid after later changes. Appends are serialised by one mutex,
 * while readers only load the pointer. current() builds the host's value lazily on its first call;
 * setCurrent and reset each append a new value and point at it.
 */
#include "foundation/Device.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include <sys/utsname.h>

namespace {

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct LocaleParts {
    std::string language;  // "fa"
    std::string region;    // "IR", may be empty
};

// "fa_IR.UTF-8@calendar" -> {"fa", "IR"}; "C" and "POSIX" name no language.
std::optional<LocaleParts> parseLocale(std::string text) {
    // Encoding and modifier go first: "fa_IR.UTF-8@calendar" becomes "fa_IR".
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text == "C" || text == "POSIX") return std::nullopt;
    LocaleParts parts;
    // Either separator is accepted, so "en_GB" and "en-GB" give the same parts.
    const auto separator = text.find_first_of("_-");
    parts.language = text.substr(0, separator);
    if (separator != std::string::npos) parts.region = text.substr(separator + 1);
    if (parts.language.empty()) return std::nullopt;
    // One character outside ASCII letters and digits rejects the whole locale rather than being
    // skipped.
    for (char c : parts.language + parts.region)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return std::nullopt;
    std::transform(parts.language.begin(), parts.language.end(), parts.language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(parts.region.begin(), parts.region.end(), parts.region.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return parts;
}

// Empty pieces are kept: "a::b" gives {"a", "", "b"}, and parseLocale later drops the empty one.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

DeviceInfo hostInfo() {
    DeviceInfo info;
    if (utsname host{}; uname(&host) == 0) {
        info.systemName = host.sysname;
        info.systemVersion = host.release;
        info.machineModel = host.machine;
    }
    // Preferred languages: $LANGUAGE (a colon-separated list), else $LC_ALL, else $LANG.
    std::vector<std::string> candidates;
    // With $LANGUAGE set to "fa_IR:en", the candidates are {"fa_IR", "en"} and the languages
    // become {"fa-IR", "en"}.
    if (auto list = environmentText("LANGUAGE"); !list.empty())
        candidates = split(list, ':');
    else if (auto all = environmentText("LC_ALL"); !all.empty())
        candidates = {all};
    else
        candidates = {environmentText("LANG")};
    std::vector<std::string> languages;
    for (const auto& candidate : candidates) {
        auto parts = parseLocale(candidate);
        if (!parts) continue;
        std::string code = parts->region.empty() ? parts->language : parts->language + "-" + parts->region;
        // A repeated code keeps only its first place.
        if (std::find(languages.begin(), languages.end(), code) == languages.end()) languages.push_back(code);
    }
    info.preferredLanguages = languages.empty() ? std::vector<std::string>{"en"} : languages;

    // Region: the territory of the locale ($LC_ALL, else $LANG), else of the
    // first preferred language that has one; else the default.
    for (const auto& candidate : {environmentText("LC_ALL"), environmentText("LANG")}) {
        if (candidate.empty()) continue;
        if (auto parts = parseLocale(candidate); parts && !parts->region.empty()) {
            info.regionCode = parts->region;
            return info;
        }
        // Only the first non-empty one of $LC_ALL and $LANG is tried: with LC_ALL="C" and
        // LANG="fa_IR", the loop stops at "C" and $LANG is never read here.
        break;
    }
    // Falls back to the preferred-language candidates; when none has a region, regionCode keeps
    // its default "US".
    for (const auto& candidate : candidates)
        if (auto parts = parseLocale(candidate); parts && !parts->region.empty()) {
            info.regionCode = parts->region;
            break;
        }
    return info;
}

std::mutex& deviceMutex() {
    static std::mutex mutex;
    return mutex;
}
// Every value ever current is kept, so a reference from current() never dangles.
std::deque<DeviceInfo>& values() {
    static std::deque<DeviceInfo> kept;
    return kept;
}
std::atomic<const DeviceInfo*>& currentValue() {
    static std::atomic<const DeviceInfo*> value{nullptr};
    return value;
}

void make(DeviceInfo info) {
    std::lock_guard lock(deviceMutex());
    values().push_back(std::move(info));
    // push_back on a deque never moves the elements already held, so the pointers to older values
    // stay valid.
    currentValue().store(&values().back());
}

}  // namespace

namespace Device {

const DeviceInfo& current() {
    // Fast path without the lock once some value exists.
    if (const DeviceInfo* value = currentValue().load()) return *value;
    {
        std::lock_guard lock(deviceMutex());
        // Checked again under the lock, so two first callers racing here build the host's value
        // only once.
        if (const DeviceInfo* value = currentValue().load()) return *value;
        values().push_back(hostInfo());
        currentValue().store(&values().back());
    }
    return *currentValue().load();
}

void setCurrent(DeviceInfo info) { make(std::move(info)); }

void reset() { make(hostInfo()); }

}  // namespace Device
