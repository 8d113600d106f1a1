/*
 * Tests how MainItem and its nested models decode from a JSON reply, encode back to text and go
 * into and out of UserDefaults. fullReply fills every field with its proper type. The table test
 * writes one value at a JSON pointer and expects a single mistyped field anywhere to refuse the
 * whole reply, with exactly one printed line. Other cases check that null and unknown keys are
 * dropped on storing and that text which is not UTF-8 is refused. They also check that
 * loadSharedCodable keeps its decoded object until the stored value changes, and that a reply the
 * store refuses is still read in this run. Printed lines are captured in every case.
 */
#include <gtest/gtest.h>

#include "API/Models/DecodeModel.h"
#include "API/Models/MainItem.h"
#include "API/Models/ModelCoding.h"
#include "API/Models/UserDefaultsCodable.h"
#include "foundation/StandardOutput.h"
#include "foundation/UserDefaults.h"
#include "support/TestEnvironment.h"

using nlohmann::json;

namespace {
// A model's stored text, read back as JSON.
template <class Model>
json encodedJSON(const Model& model) {
    // A model that cannot be encoded gives no text. That becomes a null JSON value here, which no
    // expected object equals.
    const auto text = ModelCoding::encoded(model);
    return text ? json::parse(*text) : json();
}

// Every field is present with its right type, so in the table the one mutation is the only
// possible cause of a refused decode.
json fullReply() {
    return json::parse(R"({
        "faq_link": "https://example.test/faq",
        "terms_of_use_link": "https://example.test/terms",
        "privacy_policy_link": "https://example.test/privacy",
        "device_token": "dev-token",
        "user": {"is_auth": true, "email": "a@b.test", "user_hash_id": "h1"},
        "language": {"lang": "en", "last_lang_ver": 3,
                     "available_list": [{"code": "en", "name": "English"}, {"code": "fa", "name": "Farsi"}]},
        "locations_list": [{"id": "1", "country_code": "de", "city_code": "fra", "icon_name": "de",
                            "type_location": "free"}],
        "banners": [{"id": 7, "code": "promo", "icon": "star", "type": "link", "link": "https://example.test"}],
        "settings": {"social_button_active": true, "social_no_change": false, "need_update": false,
                     "need_update_force": false, "show_request_review": true,
                     "protocols": {"ovpn_tcp_x": true, "vless": false}}
    })");
}

class ReplyModelsTest : public CorvelTest {
protected:
    void SetUp() override { StandardOutput::beginCapture(); }
    void TearDown() override { StandardOutput::endCapture(); }
};
}  // namespace

struct DecodeCase {
    const char* name;
    // Assigning through a JSON pointer replaces the value there, or adds the key when the object
    // lacks it, as the UnknownKey case does.
    const char* pointer;  // where in the full reply the value goes
    json value;
    bool decodes;
};
// Lets gtest print a parameter by its case name instead of dumping the struct's bytes.
inline void PrintTo(const DecodeCase& value, std::ostream* os) { *os << value.name; }


class ReplyDecodingTable : public ReplyModelsTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(ReplyDecodingTable, OneMistypedFieldFailsTheWholeReply) {
    const auto& param = GetParam();
    auto reply = fullReply();
    reply[json::json_pointer(param.pointer)] = param.value;

    auto item = decodeModel<MainItem>(reply);

    EXPECT_EQ(item.has_value(), param.decodes);
    auto lines = StandardOutput::captured();
    // Capture started in SetUp, so these are only the lines this decode printed.
    EXPECT_EQ(lines.size(), param.decodes ? 0u : 1u) << "a failure prints exactly one line";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReplyDecodingTable,
    ::testing::Values(
        DecodeCase{"BoolAsNumberOne", "/settings/need_update", 1, false},
        DecodeCase{"BoolAsNumberZero", "/settings/need_update_force", 0, false},
        DecodeCase{"BoolAsString", "/user/is_auth", "true", false},
        DecodeCase{"TextAsNumber", "/locations_list/0/id", 12, false},
        DecodeCase{"TextAsBool", "/faq_link", true, false},
        DecodeCase{"WholeNumberAsString", "/language/last_lang_ver", "3", false},
        DecodeCase{"WholeNumberAsFraction", "/banners/0/id", 7.5, false},
        DecodeCase{"WholeNumberAsIntegralFloat", "/banners/0/id", 7.0, true},
        DecodeCase{"NestedModelAsText", "/settings/protocols", "vless", false},
        DecodeCase{"ListAsObject", "/banners", json::object(), false},
        DecodeCase{"NullListElement", "/locations_list/0", nullptr, false},
        DecodeCase{"DeepListElementMistyped", "/language/available_list/1/code", 5, false},
        DecodeCase{"NullUser", "/user", nullptr, true},
        DecodeCase{"NullNestedField", "/settings/protocols/vless", nullptr, true},
        DecodeCase{"EmptyList", "/locations_list", json::array(), true},
        DecodeCase{"UnknownKey", "/settings/brand_new_switch", "x", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyModelsTest, DecodesEveryFieldAndNullMeansAbsent) {
    auto reply = fullReply();
    // Null for user is read as an absent user rather than a type error, so the decode succeeds
    // with an empty pointer.
    reply["user"] = nullptr;
    auto item = decodeModel<MainItem>(reply);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->faq_link, "https://example.test/faq");
    EXPECT_EQ(item->device_token, "dev-token");
    EXPECT_EQ(item->user, nullptr);
    ASSERT_TRUE(item->language);
    EXPECT_EQ(item->language->last_lang_ver, 3);
    ASSERT_TRUE(item->language->available_list);
    // available_list and banners hold shared pointers, hence the arrow; locations_list holds
    // MainLocation values.
    EXPECT_EQ(item->language->available_list->at(1)->code, "fa");
    ASSERT_TRUE(item->locations_list);
    EXPECT_EQ(item->locations_list->at(0).city_code, "fra");
    ASSERT_TRUE(item->banners);
    EXPECT_EQ(item->banners->at(0)->id, 7);
    ASSERT_TRUE(item->settings && item->settings->protocols);
    EXPECT_EQ(item->settings->need_update, false);
    EXPECT_EQ(item->settings->protocols->ovpn_tcp_x, true);
}

TEST_F(ReplyModelsTest, NonDictionariesAreRefused) {
    EXPECT_FALSE(decodeModel<MainItem>(json::array()));
    EXPECT_FALSE(decodeModel<MainItem>(json("text")));
    // MainUser decodes to a shared pointer, so its failure is nullptr rather than an empty
    // optional.
    EXPECT_EQ(decodeModel<MainUser>(json(3)), nullptr);
    // Text that is not UTF-8 cannot be serialised, so the dictionary is refused.
    EXPECT_FALSE(decodeModel<MainItem>(json{{"faq_link", std::string("\xff\xfe")}}));
    // The same holds for a key: an unknown key that is not UTF-8 refuses the whole reply, although
    // unknown keys are otherwise ignored.
    EXPECT_FALSE(decodeModel<MainItem>(json{{"locations_list", json::array({json{{std::string("unknown \xff"), 1}}})}}));
}

TEST_F(ReplyModelsTest, UserDecodesOnItsOwn) {
    auto user = decodeModel<MainUser>(json{{"is_auth", true}, {"email", "x@y.test"}, {"extra", 1}});
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->is_auth, true);
    EXPECT_EQ(user->email, "x@y.test");
    // The key extra is ignored, and user_hash_id, absent from the input, stays empty.
    EXPECT_FALSE(user->user_hash_id);
}

TEST_F(ReplyModelsTest, EncodingLeavesAbsentFieldsOut) {
    auto empty = decodeModel<MainItem>(json::object());
    ASSERT_TRUE(empty);
    // Every field of the decoded empty object is absent and absent fields are omitted, so the text
    // is an empty object.
    EXPECT_EQ(encodedJSON(*empty), json::object());

    MainItem item;
    item.user = std::make_shared<MainUser>();
    item.user->email = "only@mail.test";
    item.locations_list = std::vector<MainLocation>{MainLocation{}};
    // A present but empty location still encodes as an empty object, and the user keeps only the
    // one field that was set.
    EXPECT_EQ(encodedJSON(item), json::parse(R"({"user": {"email": "only@mail.test"}, "locations_list": [{}]})"));
}

// Text goes into the stored JSON as it is, quotes, backslashes and control
// characters escaped; text that is not UTF-8 cannot be stored, and the stored
// reply stays as it was.
TEST_F(ReplyModelsTest, EncodingEscapesTextAndRefusesWhatIsNotUTF8) {
    MainItem item;
    // Holds quotes, a backslash, a newline, a tab, control bytes, DEL and non-ASCII letters;
    // parsing the encoded text must give every one back unchanged.
    const std::string awkward = "\"quoted\" back\\slash\n\t\x01\x1f\x7f فارسی";
    item.faq_link = awkward;
    item.banners = std::vector<std::shared_ptr<BannerItem>>{std::make_shared<BannerItem>()};
    item.banners->front()->id = -7;
    EXPECT_EQ(encodedJSON(item), (json{{"faq_link", awkward}, {"banners", json::array({json{{"id", -7}}})}}));

    auto& defaults = UserDefaults::standard();
    saveCodable(defaults, item, "kUserSettings");
    const auto stored = defaults.data("kUserSettings");
    item.faq_link = std::string("\xff\xfe");
    EXPECT_FALSE(ModelCoding::encoded(item));
    // Encoding fails here, so this save leaves the earlier stored bytes in place rather than
    // clearing them.
    saveCodable(defaults, item, "kUserSettings");
    EXPECT_EQ(defaults.data("kUserSettings"), stored);
    // The shared read still gives the earlier text because the stored value did not change.
    EXPECT_EQ(loadSharedCodable(defaults, "kUserSettings")->faq_link, awkward);
}

TEST_F(ReplyModelsTest, StoredReplyRoundTripsWithoutUnknownKeysOrNulls) {
    auto reply = fullReply();
    // Adds an unknown top-level key, an unknown key in a list element and a null field; none of
    // them may reach the stored text.
    reply["surprise"] = {{"nested", 1}};
    reply["banners"][0]["colour"] = "red";
    reply["settings"]["need_update_force"] = nullptr;
    auto item = decodeModel<MainItem>(reply);
    ASSERT_TRUE(item);

    auto& defaults = UserDefaults::standard();
    saveCodable(defaults, *item, "kUserSettings");

    auto data = defaults.data("kUserSettings");
    ASSERT_TRUE(data);
    std::string stored(data->begin(), data->end());
    // Searching the raw text for null works because no value in fullReply contains that word.
    EXPECT_EQ(stored.find("null"), std::string::npos);
    EXPECT_EQ(stored.find("surprise"), std::string::npos);
    EXPECT_EQ(stored.find("colour"), std::string::npos);
    EXPECT_EQ(stored.find('\n'), std::string::npos) << "compact text";

    auto expected = fullReply();
    // The nulled field is dropped rather than stored as null, so the expected reply lacks it.
    expected["settings"].erase("need_update_force");
    EXPECT_EQ(json::parse(stored), expected);

    auto loaded = loadCodable(defaults, "kUserSettings");
    ASSERT_TRUE(loaded);
    // Loading and encoding again gives the same JSON, so the round trip loses nothing beyond what
    // decoding dropped.
    EXPECT_EQ(encodedJSON(*loaded), expected);
}

TEST_F(ReplyModelsTest, LoadReportsMissingAndUndecodableData) {
    auto& defaults = UserDefaults::standard();
    EXPECT_FALSE(loadCodable(defaults, "kUserSettings"));

    std::string mistyped = R"({"settings":{"need_update":1}})";
    defaults.set("kUserSettings", Data(mistyped.begin(), mistyped.end()));
    // A mistyped field in valid JSON and bytes that are not JSON both print Couldnt decode object,
    // after the missing key printed Couldnt find key.
    EXPECT_FALSE(loadCodable(defaults, "kUserSettings"));
    defaults.set("kUserSettings", Data{'{', 'x'});
    EXPECT_FALSE(loadCodable(defaults, "kUserSettings"));

    EXPECT_EQ(StandardOutput::captured(),
              (std::vector<std::string>{"Couldnt find key", "Couldnt decode object", "Couldnt decode object"}));
    EXPECT_TRUE(defaults.data("kUserSettings")) << "undecodable bytes stay until the next store";
}

TEST_F(ReplyModelsTest, TheSharedReplyIsDecodedOncePerChangeOfItsValue) {
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(loadSharedCodable(defaults, "kUserSettings"), nullptr);
    saveCodable(defaults, *decodeModel<MainItem>(fullReply()), "kUserSettings");
    const auto first = loadSharedCodable(defaults, "kUserSettings");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->device_token, "dev-token");
    defaults.set("kServer", "1");
    // The same pointer comes back, so no second decode took place.
    EXPECT_EQ(loadSharedCodable(defaults, "kUserSettings"), first) << "a write of another key keeps it";

    // Whoever writes the value, the next read has it.
    auto reply = fullReply();
    reply["device_token"] = "direct";
    const std::string text = reply.dump();
    // Written straight into the defaults without saveCodable, yet the next shared read still
    // decodes these bytes.
    defaults.set("kUserSettings", Data(text.begin(), text.end()));
    const auto direct = loadSharedCodable(defaults, "kUserSettings");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->device_token, "direct");
    defaults.set("kUserSettings", Data{'{', 'x'});
    // Bytes that do not decode give nullptr, not the object decoded before.
    EXPECT_EQ(loadSharedCodable(defaults, "kUserSettings"), nullptr) << "undecodable";
    saveCodable(defaults, *decodeModel<MainItem>(fullReply()), "kUserSettings");
    const auto saved = loadSharedCodable(defaults, "kUserSettings");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->device_token, "dev-token");
    defaults.removeObject("kUserSettings");
    EXPECT_EQ(loadSharedCodable(defaults, "kUserSettings"), nullptr) << "removed";
}

// A reply the store cannot keep (too large for its file, as here, or a full
// disk) is what this run reads; the store keeps the one it had for the next
// start, until the key changes there.
TEST_F(ReplyModelsTest, AReplyTheStoreRefusesIsUsedInThisRunOnly) {
    auto& defaults = UserDefaults::standard();
    saveCodable(defaults, *decodeModel<MainItem>(fullReply()), "kUserSettings");
    const auto kept = defaults.data("kUserSettings");
    auto large = fullReply();
    // 13 << 20 is 13 × 1,048,576 = 13,631,488 bytes. The checks below show the store keeps the
    // previous bytes, both in memory and in a UserDefaults freshly read from the same file.
    large["faq_link"] = std::string(13 << 20, 'f');
    saveCodable(defaults, *decodeModel<MainItem>(large), "kUserSettings");

    EXPECT_EQ(defaults.data("kUserSettings"), kept);
    EXPECT_EQ(UserDefaults(defaults.file()).data("kUserSettings"), kept);
    const auto loaded = loadCodable(defaults, "kUserSettings");
    const auto shared = loadSharedCodable(defaults, "kUserSettings");
    ASSERT_TRUE(loaded && shared);
    EXPECT_EQ(loaded->faq_link, large["faq_link"].get<std::string>());
    // Both loads in this run still return the large reply that the store refused.
    EXPECT_EQ(shared->faq_link, large["faq_link"].get<std::string>());
    // The same reply as the stored one again: that one is read.
    saveCodable(defaults, *decodeModel<MainItem>(fullReply()), "kUserSettings");
    // Saving a reply equal to the stored one makes that one what is read again, in place of the
    // large one.
    EXPECT_EQ(loadSharedCodable(defaults, "kUserSettings")->faq_link, std::optional<std::string>("https://example.test/faq"));
    saveCodable(defaults, *decodeModel<MainItem>(large), "kUserSettings");
    // Removing the key drops the large in-run reply as well, so both loads come back empty.
    defaults.removeObject("kUserSettings");
    EXPECT_FALSE(loadCodable(defaults, "kUserSettings"));
    EXPECT_EQ(loadSharedCodable(defaults, "kUserSettings"), nullptr);
}

TEST_F(ReplyModelsTest, RejectedReplyLeavesTheCacheAsItWas) {
    auto& defaults = UserDefaults::standard();
    saveCodable(defaults, *decodeModel<MainItem>(fullReply()), "kUserSettings");
    auto before = defaults.data("kUserSettings");

    auto broken = fullReply();
    broken["settings"]["need_update"] = 1;
    // Saves only when the decode succeeds. The mistyped field refuses the decode, so nothing is
    // written.
    if (auto item = decodeModel<MainItem>(broken)) saveCodable(defaults, *item, "kUserSettings");

    EXPECT_EQ(defaults.data("kUserSettings"), before);
}

TEST_F(ReplyModelsTest, CopiesShareTheirParts) {
    auto item = decodeModel<MainItem>(fullReply());
    ASSERT_TRUE(item);
    MainItem copy = *item;
    // user and the banner entries are shared pointers, so a change made through the copy shows in
    // the original; locations are values, so the original keeps id 1.
    copy.user->email = "changed@mail.test";
    copy.banners->at(0)->icon = "moon";
    copy.locations_list->at(0).id = "99";  // value record: the copy's own

    EXPECT_EQ(item->user->email, "changed@mail.test");
    EXPECT_EQ(item->banners->at(0)->icon, "moon");
    EXPECT_EQ(item->locations_list->at(0).id, "1");
}
