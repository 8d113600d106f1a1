#include <functional>

#include <gtest/gtest.h>

#include "foundation/JSONReading.h"
#include "foundation/JSONRecord.h"

namespace {
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"k":)";
    return text + "0" + std::string(depth, '}');
}
}  // namespace

TEST(JSONReading, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
    const auto limit = JSONReading::maxDepth;
    for (const auto& make : {nestedArrays, nestedObjects}) {
        EXPECT_FALSE(JSONReading::parse(make(limit)).is_discarded());
        std::string error;
        EXPECT_TRUE(JSONReading::parse(make(limit + 1), &error).is_discarded());
        EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
        EXPECT_TRUE(JSONReading::parse(make(1000000)).is_discarded()) << "refused before it is built";
    }
    // Brackets inside texts are no nesting.
    EXPECT_EQ(JSONReading::parse(R"({"a":")" + std::string(1000, '[') + R"("})")["a"].get<std::string>().size(), 1000u);
}

TEST(JSONReading, MalformedTextIsDiscardedWithAReason) {
    for (const char* text : {"", "{", R"({"a":1} trailing)", "[1,]", "\xFF"}) {
        std::string error;
        EXPECT_TRUE(JSONReading::parse(text, &error).is_discarded()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    EXPECT_EQ(JSONReading::parse(R"( {"a":[1,"x",null]} )"), nlohmann::json::parse(R"({"a":[1,"x",null]})"));
}

// What is read is what the library's own parser reads, key order and
// repeated keys included, for both kinds of value and from CBOR.
TEST(JSONReading, ValuesAreThoseTheLibraryReads) {
    for (const char* text : {
             R"({"b":1,"a":2,"c":{"z":[],"y":{}},"d":[{"k":"v"},[1,[2,[3]]],null,true,false]})",
             R"({"k":1,"j":2,"k":3})",  // a repeated key keeps its place and takes the last value
             // the same past the few keys that are looked for one by one
             R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"a":10,"j":11,"c":{"c":1,"c":2},"j":12})",
             R"({"outer":{"k":[1],"k":{"x":1}},"n":[-1,18446744073709551615,1.5e300,-0.0]})",
             R"(["caf\u00e9","\ud83d\ude00","\u0000x",{"":""}])",
             R"([])", R"({})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(JSONReading::parse<nlohmann::ordered_json>(text).dump(), nlohmann::ordered_json::parse(text).dump());
        EXPECT_EQ(JSONReading::parse(text).dump(), nlohmann::json::parse(text).dump());
        const auto cbor = nlohmann::ordered_json::to_cbor(nlohmann::ordered_json::parse(text));
        EXPECT_EQ(JSONReading::parseCBOR<nlohmann::ordered_json>(cbor).dump(), nlohmann::ordered_json::parse(text).dump());
    }
}

// The reader keeps an object's keys in their order without looking for each
// new key among all before it: an object of tens of thousands of keys is
// read as any other, repeated keys and all.
TEST(JSONReading, ALargeObjectKeepsItsOrderAndItsRepeatedKeysLastValues) {
    constexpr int keys = 20000;
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(keys - 1 - i) + "\":" + std::to_string(i) + ",";
    // Every tenth key again, further on: its place stays, its value is the new one.
    for (int i = 0; i < keys; i += 10) text += "\"k" + std::to_string(keys - 1 - i) + "\":\"again\",";
    text.back() = '}';

    const auto ordered = JSONReading::parse<nlohmann::ordered_json>(text);
    ASSERT_TRUE(ordered.is_object());
    ASSERT_EQ(ordered.size(), std::size_t(keys));
    int i = 0;
    for (const auto& [key, value] : ordered.items()) {
        ASSERT_EQ(key, "k" + std::to_string(keys - 1 - i)) << "place " << i;
        if (i % 10 == 0)
            ASSERT_EQ(value, "again") << key;
        else
            ASSERT_EQ(value, i) << key;
        ++i;
    }
    const auto sorted = JSONReading::parse(text);
    ASSERT_EQ(sorted.size(), std::size_t(keys));
    EXPECT_EQ(sorted["k19999"], "again");
    EXPECT_EQ(sorted["k0"], keys - 1);
}

TEST(JSONReading, CBORHasTheSameLimit) {
    const auto limit = JSONReading::maxDepth;
    EXPECT_EQ(JSONReading::parseCBOR(nlohmann::json::to_cbor(nlohmann::json::parse(nestedObjects(limit)))),
              nlohmann::json::parse(nestedObjects(limit)));
    // One-element arrays, a million deep: a few bytes each.
    Data deep(1000000, 0x81);
    deep.push_back(0x00);
    EXPECT_TRUE(JSONReading::parseCBOR(deep).is_discarded());
    EXPECT_TRUE(JSONReading::parseCBOR(Data{0xff, 0x00}).is_discarded());
}

TEST(JSONRecord, AFieldOfAnotherTypeMarksTheRecordBad) {
    const auto record = nlohmann::json::parse(
        R"({"name":"n","enabled":true,"count":3,"big":18446744073709551615,"when":1.5,"wrong":"yes"})");
    JSONRecord good(record);
    EXPECT_EQ(good.string("name"), "n");
    EXPECT_TRUE(good.boolean("enabled"));
    EXPECT_EQ(good.integer("count", 0, 0, 3), 3);
    EXPECT_EQ(good.optionalNumber("when"), 1.5);
    EXPECT_EQ(good.string("absent", "fallback"), "fallback");
    EXPECT_TRUE(good.ok());

    struct Row {
        const char* what;
        std::function<void(JSONRecord&)> read;
    };
    const std::vector<Row> rows{
        {"text as boolean", [](JSONRecord& r) { r.boolean("wrong"); }},
        {"number as text", [](JSONRecord& r) { r.string("count"); }},
        {"out of range", [](JSONRecord& r) { r.integer("count", 0, 0, 2); }},
        {"past the signed range", [](JSONRecord& r) { r.integer("big", 0); }},
        {"float as whole number", [](JSONRecord& r) { r.integer("when", 0); }},
        {"text as number", [](JSONRecord& r) { r.optionalNumber("name"); }},
    };
    for (const auto& row : rows) {
        JSONRecord bad(record);
        row.read(bad);
        EXPECT_FALSE(bad.ok()) << row.what;
        EXPECT_FALSE(bad.problem().empty()) << row.what;
    }
    EXPECT_FALSE(JSONRecord(nlohmann::json::array()).ok());
}
