#include "foundation/JSONReading.h"

#include <fstream>
#include <sstream>

namespace {
// Builds the value like the library's own parser, but gives up at the first
// container past the depth limit, before the reader descends into it.
template <class Json>
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(Json& result) : builder_(result, /*allow_exceptions=*/false) {}

    std::string error;

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(typename Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(typename Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(typename Json::number_float_t value, const typename Json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(typename Json::string_t& value) { return builder_.string(value); }
    bool binary(typename Json::binary_t& value) { return builder_.binary(value); }
    bool key(typename Json::string_t& value) { return builder_.key(value); }
    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& exception) {
        error = exception.what();
        return false;
    }

private:
    bool enter() {
        if (++depth_ <= JSONReading::maxDepth) return true;
        error = "nested deeper than " + std::to_string(JSONReading::maxDepth) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::size_t depth_ = 0;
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
