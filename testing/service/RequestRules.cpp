/*
 * Validates API requests as the service would: read parses a form-encoded body into a field map,
 * refusing query strings, other content types, pieces without "=" and repeated keys; check finds
 * the "method" field in a static table and applies that method's rules. Each method lists its
 * fields, whether each is required, and a pattern the whole value must match, plus pairs of keys
 * that must come together; any other field except method and request_sign is refused. check
 * returns an empty text on success and a readable reason otherwise.
 */
#include "service/RequestRules.h"

#include <algorithm>
#include <mutex>
#include <regex>
#include <set>

#include <httplib.h>

namespace RequestRules {
namespace {
enum class Presence { always, optional };

// An optional field may be absent, but when present it must still match its pattern.
struct Field {
    const char* key;
    Presence presence;
    const char* pattern;  // the whole value must match; nullptr: any text
};

struct Method {
    std::vector<Field> fields;
    // Keys that are sent together or not at all.
    std::vector<std::pair<const char*, const char*>> together;
};

// Upper-case hexadecimal only, so a lower-case UUID is refused.
constexpr const char* uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
constexpr const char* text = "[\\s\\S]+";  // not empty
constexpr const char* lowerText = "[^A-Z]+";
// E.g. "2.0" matches and "2" does not.
constexpr const char* decimal = "[0-9]+\\.[0-9]+";  // always with a fractional part
// Two decimals joined by "x", e.g. "390.0x844.0".
constexpr const char* screen = "[0-9]+\\.[0-9]+x[0-9]+\\.[0-9]+";
constexpr const char* language = "[a-z]{1,2}";
// May be empty.
constexpr const char* region = "[a-z0-9]*";
constexpr const char* whole = "-?[0-9]+";
constexpr const char* bit = "[01]";
constexpr const char* proxyType = "https|socks5";
constexpr const char* signature = "[A-Za-z0-9_-]{43}";

// Shared fields; the device token comes in two variants, required for some methods and optional
// for others.
const Field deviceId{"device_id", Presence::always, uuid};
const Field deviceTokenAlways{"device_token", Presence::always, nullptr};
const Field deviceTokenIfCached{"device_token", Presence::optional, nullptr};
const Field userToken{"user_token", Presence::optional, text};
const Field userId{"user_id", Presence::optional, text};
// In methods that list this pair, user_token and user_id must both be present or both absent.
const std::pair<const char*, const char*> userPair{"user_token", "user_id"};

// Built once on first use as a function-local static, then only read.
const std::map<std::string, Method>& table() {
    static const std::map<std::string, Method> methods{
        {"load.main",
         {{deviceId, {"os_type", Presence::always, lowerText}, {"os_version", Presence::always, text},
           {"device_scale", Presence::always, decimal}, {"device_screen", Presence::always, screen},
           {"device_model", Presence::always, text}, {"device_lang", Presence::always, language},
           {"setting_lang", Presence::always, text}, {"user_country", Presence::always, region},
           {"app_version", Presence::always, text}, userToken, userId, {"push_token", Presence::optional, text},
           deviceTokenIfCached},
          {}}},
        {"connect.back.error",
         {{deviceId, {"os_type", Presence::always, lowerText}, {"os_version", Presence::always, text},
           {"device_lang", Presence::always, language}, {"setting_lang", Presence::always, text},
           {"user_country", Presence::always, region}, {"error_info", Presence::always, nullptr},
           {"app_version", Presence::always, text}, userToken, userId, deviceTokenIfCached},
          {}}},
        {"banner.info",
         {{deviceId, deviceTokenAlways, {"banner_id", Presence::always, whole},
           {"banner_action", Presence::always, "open|close"}, userToken, userId},
          {userPair}}},
        {"proxy.info",
         {{deviceId, deviceTokenAlways, {"proxy_ip", Presence::always, nullptr}, {"proxy_type", Presence::always, proxyType},
           {"proxy_status", Presence::always, bit}, userToken, userId},
          {userPair}}},
        {"proxy.test",
         {{deviceId, deviceTokenAlways, {"proxy_ip", Presence::always, nullptr}, {"proxy_port", Presence::always, nullptr},
           {"proxy_type", Presence::always, proxyType}, {"proxy_auth", Presence::always, bit},
           {"proxy_status", Presence::always, bit}},
          {}}},
        {"get.langfile", {{deviceId, deviceTokenAlways, {"need_lang", Presence::always, text}, userToken, userId}, {userPair}}},
        {"user.delete", {{deviceId, deviceTokenIfCached, userToken, userId}, {userPair}}},
        {"auth.start", {{deviceId, deviceTokenAlways, {"user_email", Presence::always, text}}, {}}},
        {"auth.social",
         {{deviceId, {"social", Presence::always, "gl|ap"}, {"auth_id", Presence::always, text},
           {"os_type", Presence::always, lowerText}, deviceTokenAlways, {"user_email", Presence::always, nullptr},
           {"auth_code", Presence::optional, text}},
          {}}},
        {"auth.code",
         {{deviceId, deviceTokenAlways, {"user_email", Presence::always, text}, {"verification_code", Presence::always, text},
           {"verification_id", Presence::optional, text}, {"verification_token", Presence::optional, text}},
          {{"verification_id", "verification_token"}}}},
        {"ticket.send",
         {{deviceId, {"subject_id", Presence::always, text}, {"message", Presence::always, nullptr},
           {"user_email", Presence::always, nullptr}, userToken, userId, deviceTokenIfCached,
           {"tech_info", Presence::optional, text}},
          {}}},
        {"server.get",
         {{deviceId, {"location_id", Presence::always, text}, {"only_social", Presence::always, bit}, userToken, userId,
           deviceTokenIfCached},
          {}}},
        {"server.get.no_auth",
         {{deviceId, {"location_id", Presence::always, text}, {"only_social", Presence::always, bit}, deviceTokenIfCached},
          {}}},
    };
    return methods;
}

// A null pattern accepts any value, even an empty one. Patterns are compared by pointer, not by
// text, so only the named constants reach the special cases below and the cache.
bool matches(const char* pattern, const std::string& value) {
    if (!pattern) return true;
    // std::regex recurses once per character: long values (a log of 256 KiB)
    // would overflow the server thread's stack, so the two open-ended forms
    // are checked by hand.
    if (pattern == text) return !value.empty();
    if (pattern == lowerText) return !value.empty() && std::none_of(value.begin(), value.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    // Compiled regexes cached per pattern pointer; the mutex serializes access to the cache and
    // the matching that uses it across server threads.
    static std::map<const char*, std::regex> compiled;  // patterns are the constants above
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto found = compiled.find(pattern);
    if (found == compiled.end()) found = compiled.emplace(pattern, std::regex(pattern)).first;
    return std::regex_match(value, found->second);
}

std::string quoted(const std::string& key) { return "\"" + key + "\""; }
}  // namespace

// E.g. "method=load.main&a=1" gives two fields; an empty body yields one empty piece without "="
// and is refused, and so does a body ending in "&".
Form read(const std::string& target, const std::string& contentType, const std::string& body) {
    Form form;
    if (target.find('?') != std::string::npos) {
        form.refusal = "fields travel in the body, not in the address";
        return form;
    }
    if (contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
        form.refusal = "the body is not form-encoded";
        return form;
    }
    size_t start = 0;
    // <= so the piece after the last "&", or the whole body when there is none, is read; only then
    // does start pass the end.
    while (start <= body.size()) {
        const size_t end = std::min(body.find('&', start), body.size());
        const std::string piece = body.substr(start, end - start);
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            form.refusal = "a form piece without \"=\"";
            return form;
        }
        // The true argument also turns "+" into a space, as form encoding requires.
        const std::string key = httplib::detail::decode_url(piece.substr(0, equals), true);
        // emplace fails on an existing key, so a key repeated after decoding is refused.
        if (!form.fields.emplace(key, httplib::detail::decode_url(piece.substr(equals + 1), true)).second) {
            form.refusal = "the key " + quoted(key) + " comes twice";
            return form;
        }
        start = end + 1;
    }
    return form;
}

std::string check(Endpoint endpoint, const std::map<std::string, std::string>& fields) {
    const auto methodField = fields.find("method");
    if (methodField == fields.end()) return "no \"method\"";
    const std::string& name = methodField->second;
    const auto method = table().find(name);
    if (method == table().end()) return "unknown method " + quoted(name);
    // connect.back.error is taken only at the reserve endpoint and every other method only
    // elsewhere; e.g. proxy.test at the reserve endpoint is refused.
    if ((name == "connect.back.error") != (endpoint == Endpoint::reserve))
        return quoted(name) + (endpoint == Endpoint::reserve ? " is not taken at the reserve address" : " goes to the reserve address");

    // method and request_sign are allowed for every method besides its listed fields.
    std::set<std::string> known{"method", "request_sign"};
    for (const auto& field : method->second.fields) {
        known.insert(field.key);
        const auto value = fields.find(field.key);
        if (value == fields.end()) {
            if (field.presence == Presence::always) return name + ": " + quoted(field.key) + " is missing";
            continue;
        }
        if (!matches(field.pattern, value->second))
            return name + ": " + quoted(field.key) + " is malformed: " + quoted(value->second.substr(0, 80));
    }
    const auto sign = fields.find("request_sign");
    // Required for every method; only its form, 43 base64url characters, is checked.
    if (sign == fields.end() || !matches(signature, sign->second)) return name + ": \"request_sign\" is missing or malformed";
    // Unknown keys are looked for only after all listed fields pass, so a missing or malformed
    // field is reported first.
    for (const auto& [key, value] : fields)
        if (!known.count(key)) return name + ": " + quoted(key) + " is not a field of this method";
    // E.g. user_token without user_id is refused for banner.info but accepted for load.main, which
    // lists no pairs.
    for (const auto& [first, second] : method->second.together)
        if (fields.count(first) != fields.count(second))
            return name + ": " + quoted(first) + " and " + quoted(second) + " go together";
    return {};
}

// ticket.send is also the only method in the table with a tech_info field.
bool techInfoUnsigned(const std::string& method) { return method == "ticket.send"; }

// Names in the map's sorted order.
std::vector<std::string> methods() {
    std::vector<std::string> names;
    for (const auto& [name, method] : table()) names.push_back(name);
    return names;
}
}  // namespace RequestRules
