#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Storage/LangWordModel.h"
#include "foundation/PropertyValue.h"

// One downloaded language pack, keyed by language code. Each section is kept
// as the bytes of a dictionary in a binary encoding (CBOR); the section
// properties decode and encode them. A CBOR map keeps its entries in the order
// they were written, so a section written from an ordered dictionary reads back
// in that order; the banner and the ticket topics are read that way, since
// their order is what the screens show.
class LangModel {
public:
    std::string key;
    double version = 0;
    std::vector<LangWordModel> wordDictionary;
    std::optional<Data> errorsData;
    std::optional<Data> bannerData;
    std::optional<Data> locationsData;
    std::optional<Data> ticket_topicData;
    std::optional<Data> contentsData;

    LangModel() = default;
    // The pack import builds its record here; each section goes through its setter.
    LangModel(std::string key, double version, const nlohmann::ordered_json& contents,
              const nlohmann::ordered_json& banner, const nlohmann::ordered_json& ticket_topic,
              const nlohmann::ordered_json& locations, const nlohmann::ordered_json& errors);

    // The record of a "get.langfile" reply's "data" for language key: its
    // "ver" (1 when missing) and its sections, each in the reply's order.
    static LangModel fromPack(std::string key, const nlohmann::ordered_json& data);

    // Getters give the empty dictionary for absent or undecodable bytes;
    // setters leave the bytes absent for anything that is not a dictionary.
    nlohmann::json contents() const;
    void setContents(const nlohmann::ordered_json& value);
    nlohmann::ordered_json banner() const;
    void setBanner(const nlohmann::ordered_json& value);
    nlohmann::ordered_json ticket_topic() const;
    void setTicket_topic(const nlohmann::ordered_json& value);
    nlohmann::json locations() const;
    void setLocations(const nlohmann::ordered_json& value);
    nlohmann::json errors() const;
    void setErrors(const nlohmann::ordered_json& value);

    // Keyed by lookup (sorted keys).
    static nlohmann::json decodeSection(const std::optional<Data>& bytes);
    // In stored order.
    static nlohmann::ordered_json decodeOrderedSection(const std::optional<Data>& bytes);
    static std::optional<Data> encodeSection(const nlohmann::ordered_json& dictionary);
};
