#include "foundation/JSONReading.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <sstream>

namespace {
// Builds the value as the library's own parser does (a repeated key keeps its
// first place and takes the last value), but gives up at the first container
// past the depth limit, before the reader descends into it, and costs time
// in proportion to the text: the library's ordered object looks for every
// key it adds among those it has, so an object of n keys cost n² there.
// The members of a container are gathered first and moved in once it
// closes, so an object keeping its keys' order never grows (and copies its
// keys) member by member.
template <class Json>
class DepthLimitedBuilder {
public:
    using String = typename Json::string_t;
    using Object = typename Json::object_t;

    explicit DepthLimitedBuilder(Json& result) : result_(result) {}

    std::string error;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(typename Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(typename Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(typename Json::number_float_t value, const String&) { return add(Json(value)); }
    // Texts and keys are copied, not moved out of the reader: it keeps its
    // buffer for the next one, and the copy is made at its size at once.
    bool string(String& value) { return add(Json(value)); }
    bool binary(typename Json::binary_t& value) { return add(Json(std::move(value))); }
    bool key(String& value) {
        frames_[depth_ - 1].members.emplace_back(value, Json());
        return true;
    }
    bool start_object(std::size_t size) { return enter(true, size); }
    bool end_object() {
        Frame& frame = frames_[--depth_];
        Json object(Json::value_t::object);
        gather(frame.members, object.template get_ref<Object&>());
        frame.members.clear();
        return add(std::move(object));
    }
    bool start_array(std::size_t size) { return enter(false, size); }
    bool end_array() {
        Frame& frame = frames_[--depth_];
        Json array(Json::value_t::array);
        array.template get_ref<typename Json::array_t&>().swap(frame.elements);
        return add(std::move(array));
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& exception) {
        error = exception.what();
        return false;
    }

private:
    using Members = std::vector<std::pair<String, Json>>;
    // One open container; kept for reuse by the next container at its depth.
    struct Frame {
        bool isObject = false;
        Members members;
        typename Json::array_t elements;
    };
    // Up to this many keys, a repeated key is looked for among those before
    // it; past it, through an index of the object's keys.
    static constexpr std::size_t searchedKeys = 8;

    bool enter(bool isObject, std::size_t size) {
        if (depth_ >= JSONReading::maxDepth) {
            error = "nested deeper than " + std::to_string(JSONReading::maxDepth) + " levels";
            return false;
        }
        if (frames_.size() == depth_) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.isObject = isObject;
        // A size comes only from binary formats, whose counts are not to be trusted.
        constexpr std::size_t sizeUnknown = static_cast<std::size_t>(-1);
        if (size != sizeUnknown && size <= 1024) isObject ? frame.members.reserve(size) : frame.elements.reserve(size);
        return true;
    }

    bool add(Json&& value) {
        if (depth_ == 0) {
            result_ = std::move(value);
            return true;
        }
        Frame& frame = frames_[depth_ - 1];
        if (frame.isObject)
            frame.members.back().second = std::move(value);
        else
            frame.elements.push_back(std::move(value));
        return true;
    }

    // A sorted object finds a key in logarithmic time itself.
    void gather(Members& members, Object& object) {
        if constexpr (requires { object.reserve(std::size_t()); }) {
            object.reserve(members.size());
            if (members.size() <= searchedKeys) {
                for (auto& member : members) {
                    auto found = std::find_if(object.begin(), object.end(), [&](const auto& held) { return held.first == member.first; });
                    if (found != object.end())
                        found->second = std::move(member.second);
                    else
                        object.emplace_back(std::move(member.first), std::move(member.second));
                }
                return;
            }
            // Past a few keys, an index of the object's keys by their text;
            // the object's room is made above, so the texts stay where they are.
            index_.clear();
            index_.reserve(members.size());
            for (auto& [name, value] : members) {
                if (const auto found = index_.find(name); found != index_.end()) {
                    object.begin()[found->second].second = std::move(value);
                    continue;
                }
                object.emplace_back(std::move(name), std::move(value));
                index_.emplace(object.back().first, object.size() - 1);
            }
        } else {
            for (auto& [name, value] : members) object.insert_or_assign(std::move(name), std::move(value));
        }
    }

    Json& result_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::unordered_map<std::string_view, std::size_t> index_;
};

template <class Json, class Input>
Json read(Input&& input, nlohmann::json::input_format_t format, std::string* error) {
    Json result;
    DepthLimitedBuilder<Json> builder(result);
    if (Json::sax_parse(std::forward<Input>(input), &builder, format, /*strict=*/true)) return result;
    if (error) *error = std::move(builder.error);
    return Json(Json::value_t::discarded);
}
}  // namespace

namespace JSONReading {
template <class Json>
Json parse(std::string_view text, std::string* error) {
    return read<Json>(text, nlohmann::json::input_format_t::json, error);
}

template <class Json>
Json parseFile(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        if (error) *error = "cannot read " + file.string();
        return Json(Json::value_t::discarded);
    }
    return parse<Json>(text.view(), error);
}

template <class Json>
Json parseCBOR(const Data& bytes, std::string* error) {
    return read<Json>(bytes, nlohmann::json::input_format_t::cbor, error);
}

template nlohmann::json parse<nlohmann::json>(std::string_view, std::string*);
template nlohmann::ordered_json parse<nlohmann::ordered_json>(std::string_view, std::string*);
template nlohmann::json parseFile<nlohmann::json>(const std::filesystem::path&, std::string*);
template nlohmann::ordered_json parseFile<nlohmann::ordered_json>(const std::filesystem::path&, std::string*);
template nlohmann::json parseCBOR<nlohmann::json>(const Data&, std::string*);
template nlohmann::ordered_json parseCBOR<nlohmann::ordered_json>(const Data&, std::string*);
}  // namespace JSONReading
