// Property values: typed reads and the tagged JSON form of stored files.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/PropertyValue.h"

namespace {

using nlohmann::json;

PropertyValue roundTrip(const PropertyValue& value) {
    // The value goes through dumped text and back, so the check covers the written form and not
    // just the json object. A decode failure is recorded, and the placeholder string "<lost>" then
    // fails the caller's equality check.
    const auto text = value.toJSON().dump();
    auto back = PropertyValue::fromJSON(json::parse(text));
    EXPECT_TRUE(back.has_value()) << text;
    return back.value_or(PropertyValue("<lost>"));
}

// Each accessor answers nullopt for every other kind. The one cross-kind read allowed is an
// integer read as a double.
TEST(PropertyValue, TypedReadsAnswerOnlyForTheirType) {
    EXPECT_EQ(PropertyValue(true).asBool(), true);
    EXPECT_EQ(PropertyValue(true).asInteger(), std::nullopt);
    EXPECT_EQ(PropertyValue(3).asInteger(), 3);
    EXPECT_EQ(PropertyValue(3).asBool(), std::nullopt);
    EXPECT_EQ(PropertyValue(3).asDouble(), 3.0);  // integers read as doubles
    EXPECT_EQ(PropertyValue(2.5).asInteger(), std::nullopt);
    EXPECT_EQ(PropertyValue("x").asString(), "x");
    EXPECT_EQ(PropertyValue("x").asData(), std::nullopt);
    EXPECT_EQ(PropertyValue(Data{1, 2}).asData(), (Data{1, 2}));
    EXPECT_EQ(PropertyValue(Data{1, 2}).asString(), std::nullopt);
    EXPECT_EQ(PropertyValue(PropertyArray{1, "a"}).asArray(), (PropertyArray{1, "a"}));
    EXPECT_EQ(PropertyValue(PropertyArray{}).asDictionary(), std::nullopt);
    EXPECT_EQ(PropertyValue(PropertyDictionary{{"k", 1}}).asDictionary(), (PropertyDictionary{{"k", 1}}));
    EXPECT_EQ(PropertyValue(PropertyDictionary{}).asArray(), std::nullopt);
}

TEST(PropertyValue, PlainValuesMapToPlainJSON) {
    EXPECT_EQ(PropertyValue(true).toJSON(), json(true));
    EXPECT_EQ(PropertyValue(-5).toJSON(), json(-5));
    EXPECT_EQ(PropertyValue(0.25).toJSON(), json(0.25));
    EXPECT_EQ(PropertyValue("text").toJSON(), json("text"));
    // Data becomes an object whose single "$data" key holds base64 text. Three bytes encode to
    // four characters with no padding.
    EXPECT_EQ(PropertyValue(Data{'h', 'i', '!'}).toJSON(), json::parse(R"({"$data":"aGkh"})"));
    EXPECT_EQ(PropertyValue(PropertyDictionary{{"a", PropertyArray{1, false}}}).toJSON(),
              json::parse(R"({"a":[1,false]})"));
}

TEST(PropertyValue, EveryKindSurvivesTheJSONForm) {
    const PropertyValue values[] = {
        true,
        false,
        std::int64_t{0},
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        0.1,
        -1e300,
        2.0,  // a float that happens to be whole stays a float
        "",
        "سلام \xF0\x9F\x8C\x8D \"quoted\"\n",
        Data{},
        Data{0},
        Data{0xFF, 0x00, 0x7F, 0x80, 0x01},
        PropertyArray{},
        PropertyArray{1, 2.5, "three", Data{4}, PropertyArray{true}},
        PropertyDictionary{},
        PropertyDictionary{{"nested", PropertyDictionary{{"deeper", PropertyArray{PropertyDictionary{{"x", 1}}}}}}},
        // Dictionaries that look like tagged values stay dictionaries.
        PropertyDictionary{{"$data", "AAAA"}},
        PropertyDictionary{{"$double", "nan"}},
        PropertyDictionary{{"$dict", PropertyDictionary{{"a", 1}}}},
        PropertyDictionary{{"$other", 1}},
    };
    for (const auto& value : values) {
        // Every value must compare equal after the round trip. toJSONText must also match
        // nlohmann's dump exactly.
        EXPECT_EQ(roundTrip(value), value) << value.toJSON().dump();
        // The text the stores write says the same, to the byte.
        EXPECT_EQ(value.toJSONText(), value.toJSON().dump());
    }
    // Lengths 0 through 7 cover every length mod 3, and so every base64 padding case.
    for (size_t size = 0; size < 8; ++size) {
        Data data(size, 0xA5);
        EXPECT_EQ(roundTrip(data), PropertyValue(data)) << size;
    }
    // 2.0 must come back as a double, so reading it as an integer gives nullopt.
    EXPECT_EQ(roundTrip(2.0).asInteger(), std::nullopt);
}

TEST(PropertyValue, FloatsThatJSONCannotHoldAreTagged) {
    // JSON numbers cannot hold NaN or either infinity, yet all three must survive the round trip.
    // NaN is tested with isnan because NaN never compares equal to itself.
    EXPECT_TRUE(std::isnan(*roundTrip(std::numeric_limits<double>::quiet_NaN()).asDouble()));
    EXPECT_EQ(roundTrip(std::numeric_limits<double>::infinity()).asDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(roundTrip(-std::numeric_limits<double>::infinity()).asDouble(), -std::numeric_limits<double>::infinity());
}

TEST(PropertyValue, MalformedJSONIsRejected) {
    const char* bad[] = {
        "null",
        R"([1, null])",
        R"({"a": null})",
        R"({"$data": 5})",
        R"({"$data": "not base64!"})",
        R"({"$data": "abc"})",
        R"({"$data": "a=bc"})",
        R"({"$double": "big"})",
        R"({"$dict": [1]})",
        "18446744073709551615",
    };
    // Every text here is valid JSON but must be refused. The cases are a null anywhere, a "$data"
    // payload that is not a string or not valid base64, an unknown "$double" word, a "$dict" that
    // is not an object, and an integer above the int64 maximum.
    for (const char* text : bad) EXPECT_EQ(PropertyValue::fromJSON(json::parse(text)), std::nullopt) << text;
}

}  // namespace
