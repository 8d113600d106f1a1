#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

// The user's account state in the start-up reply and the sign-in replies.
class MainUser {
public:
    std::optional<bool> is_auth;
    std::optional<std::string> email;
    std::optional<std::string> user_hash_id;

    void encode(ModelCoding::Writer& out) const;
    // Throws ModelDecodingError; decodeModel is the entry that never throws.
    static std::shared_ptr<MainUser> decode(const nlohmann::ordered_json& json, const std::string& path = "");
};
