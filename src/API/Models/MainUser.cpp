/*
 * Converts the account state: one strict boolean and two optional texts.
 */
#include "API/Models/MainUser.h"

#include "API/Models/ModelCoding.h"

void MainUser::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "is_auth", is_auth);
    ModelCoding::put(out, "email", email);
    ModelCoding::put(out, "user_hash_id", user_hash_id);
    out.endObject();
}

std::shared_ptr<MainUser> MainUser::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto user = std::make_shared<MainUser>();
    // Requires a JSON boolean; 0 or 1 throws instead of converting.
    user->is_auth = ModelCoding::boolean(json, "is_auth", path);
    user->email = ModelCoding::text(json, "email", path);
    user->user_hash_id = ModelCoding::text(json, "user_hash_id", path);
    return user;
}
