/*
 * Converts a language pack's JSON sections to and from stored CBOR bytes. fromPack picks each
 * section out of the reply and hands it to the constructor, which sends every section through its
 * setter and so through encodeSection. The getters run the bytes back through decoded: as
 * sorted-key json for lookups, or as ordered_json where the order matters.
 */
#include "Storage/LangModel.h"

#include "foundation/JSONReading.h"

LangModel::LangModel(std::string key, double version, const nlohmann::ordered_json& contents,
                     const nlohmann::ordered_json& banner, const nlohmann::ordered_json& ticket_topic,
                     const nlohmann::ordered_json& locations, const nlohmann::ordered_json& errors)
    : key(std::move(key)), version(version) {
    setContents(contents);
    setBanner(banner);
    setTicket_topic(ticket_topic);
    setLocations(locations);
    setErrors(errors);
}

namespace {
// Absent bytes, a parse reported as discarded, and a top-level value that is not a dictionary all
// decode to the empty dictionary, so callers never see null.
template <class Json>
Json decoded(const std::optional<Data>& bytes) {
    if (!bytes) return Json::object();
    auto value = JSONReading::parseCBOR<Json>(*bytes);
    if (value.is_discarded() || !value.is_object()) return Json::object();
    return value;
}
}  // namespace

nlohmann::json LangModel::decodeSection(const std::optional<Data>& bytes) { return decoded<nlohmann::json>(bytes); }

nlohmann::ordered_json LangModel::decodeOrderedSection(const std::optional<Data>& bytes) {
    return decoded<nlohmann::ordered_json>(bytes);
}

std::optional<Data> LangModel::encodeSection(const nlohmann::ordered_json& dictionary) {
    // A non-dictionary and any library exception during encoding both leave the bytes absent, so a
    // stored section is either a dictionary or nothing.
    if (!dictionary.is_object()) return std::nullopt;
    try {
        return nlohmann::ordered_json::to_cbor(dictionary);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

nlohmann::json LangModel::contents() const { return decodeSection(contentsData); }
void LangModel::setContents(const nlohmann::ordered_json& value) { contentsData = encodeSection(value); }
nlohmann::ordered_json LangModel::banner() const { return decodeOrderedSection(bannerData); }
void LangModel::setBanner(const nlohmann::ordered_json& value) { bannerData = encodeSection(value); }
LangModel LangModel::fromPack(std::string key, const nlohmann::ordered_json& data) {
    // A missing or non-dictionary section becomes an empty dictionary, which encodes to real bytes
    // rather than to absent ones.
    auto section = [&data](const char* name) {
        auto it = data.find(name);
        return it != data.end() && it->is_object() ? *it : nlohmann::ordered_json::object();
    };
    // A "ver" that is absent or not a number gives 1.0; a number keeps its fraction, e.g. 2.5.
    auto version = data.find("ver");
    return LangModel(std::move(key), version != data.end() && version->is_number() ? version->get<double>() : 1.0,
                     section("contents"), section("banners"), section("ticket_topic"), section("locations"),
                     section("errors"));
}

nlohmann::ordered_json LangModel::ticket_topic() const { return decodeOrderedSection(ticket_topicData); }
void LangModel::setTicket_topic(const nlohmann::ordered_json& value) { ticket_topicData = encodeSection(value); }
nlohmann::json LangModel::locations() const { return decodeSection(locationsData); }
void LangModel::setLocations(const nlohmann::ordered_json& value) { locationsData = encodeSection(value); }
nlohmann::json LangModel::errors() const { return decodeSection(errorsData); }
void LangModel::setErrors(const nlohmann::ordered_json& value) { errorsData = encodeSection(value); }
