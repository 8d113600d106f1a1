#include "Storage/LangModel.h"

LangModel::LangModel(std::string key, double version, const nlohmann::json& contents, const nlohmann::json& banner,
                     const nlohmann::json& ticket_topic, const nlohmann::json& locations,
                     const nlohmann::json& errors)
    : key(std::move(key)), version(version) {
    setContents(contents);
    setBanner(banner);
    setTicket_topic(ticket_topic);
    setLocations(locations);
    setErrors(errors);
}

nlohmann::json LangModel::decodeSection(const std::optional<Data>& bytes) {
    if (!bytes) return nlohmann::json::object();
    auto decoded = nlohmann::json::from_cbor(*bytes, true, false);
    if (decoded.is_discarded() || !decoded.is_object()) return nlohmann::json::object();
    return decoded;
}

std::optional<Data> LangModel::encodeSection(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return std::nullopt;
    try {
        return nlohmann::json::to_cbor(dictionary);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

nlohmann::json LangModel::contents() const { return decodeSection(contentsData); }
void LangModel::setContents(const nlohmann::json& value) { contentsData = encodeSection(value); }
nlohmann::json LangModel::banner() const { return decodeSection(bannerData); }
void LangModel::setBanner(const nlohmann::json& value) { bannerData = encodeSection(value); }
nlohmann::json LangModel::ticket_topic() const { return decodeSection(ticket_topicData); }
void LangModel::setTicket_topic(const nlohmann::json& value) { ticket_topicData = encodeSection(value); }
nlohmann::json LangModel::locations() const { return decodeSection(locationsData); }
void LangModel::setLocations(const nlohmann::json& value) { locationsData = encodeSection(value); }
nlohmann::json LangModel::errors() const { return decodeSection(errorsData); }
void LangModel::setErrors(const nlohmann::json& value) { errorsData = encodeSection(value); }
