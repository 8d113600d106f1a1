#include "API/Models/MainUser.h"

#include "API/Models/ModelCoding.h"

nlohmann::json MainUser::toJSON() const {
    auto json = nlohmann::json::object();
    ModelCoding::put(json, "is_auth", is_auth);
    ModelCoding::put(json, "email", email);
    ModelCoding::put(json, "user_hash_id", user_hash_id);
    return json;
}

std::shared_ptr<MainUser> MainUser::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto user = std::make_shared<MainUser>();
    user->is_auth = ModelCoding::boolean(json, "is_auth", path);
    user->email = ModelCoding::text(json, "email", path);
    user->user_hash_id = ModelCoding::text(json, "user_hash_id", path);
    return user;
}
