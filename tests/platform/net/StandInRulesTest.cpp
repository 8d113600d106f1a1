// The stand-in refuses what the service refuses, so a client fault fails a
// test: raw requests, each breaking one rule.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>

#include "ServiceFixture.h"
#include "net/FormEncoding.h"

namespace {
using Fields = std::map<std::string, std::string>;

const std::string deviceId = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// A status of 0 means no HTTP reply came back at all, so that row's status check fails and shows
// the rule.
struct Reply {
    long status = 0;
    std::string body;
};

// Every value goes onto the wire as a string, unlike the fixture's accepted form, whose
// only_social is a Boolean.
std::string encode(const Fields& fields) {
    net::FormParameters form;
    for (const auto& [key, value] : fields) form[key] = value;
    return net::FormEncoding::encode(form);
}

struct Row {
    const char* rule;
    std::string path;      // below the service's address
    Fields fields;         // signed before sending unless signedAs says otherwise
    long status;
    // Runs on the encoded body after signing, so it can break the wire form without the signature
    // covering the change.
    std::function<void(std::string& body, std::string& contentType)> tamper = nullptr;
    enum class Key { api, reserve, wrong } signedAs = Key::api;
};
}  // namespace

class StandInRulesTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // Every case here sends refused requests on purpose, so the fixture's teardown check for
        // an empty refusal list is turned off.
        sendsRefusedRequests = true;
    }

    Reply post(const std::string& path, const std::string& body, const std::string& contentType) {
        Reply reply;
        CURL* curl = curl_easy_init();
        const std::string url = service()->baseURL() + path;
        const std::string header = "Content-Type: " + contentType;
        curl_slist* headers = curl_slist_append(nullptr, header.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, service()->caFile().c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl reads the body through this pointer during the transfer, so body must outlive
        // curl_easy_perform; here it is the caller's string.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // curl_easy_setopt's variadic interface needs. Returning size * count tells curl every
        // byte was taken.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
        // The status is read only after a transfer that completed, so a connection failure leaves
        // it at 0.
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return reply;
    }

    Reply send(const Row& row) {
        Fields fields = row.fields;
        if (row.signedAs == Row::Key::wrong)
            fields["request_sign"] = std::string(43, 'A');
        else
            fields = service()->signedForm(fields, row.signedAs == Row::Key::reserve);
        std::string body = encode(fields);
        std::string contentType = net::FormEncoding::contentType;
        // For example, the duplicate-key row appends "&device_id=…" here, after signing, so the
        // signed field set still has one device_id.
        if (row.tamper) row.tamper(body, contentType);
        return post(row.path, body, contentType);
    }
};

TEST_F(StandInRulesTest, RefusesEachBrokenRule) {
    const Fields remove{{"method", "user.delete"}, {"device_id", deviceId}};
    const Fields report{{"method", "connect.back.error"}, {"device_id", deviceId}, {"os_type", "ios"}, {"os_version", "17.0"},
                        {"device_lang", "en"}, {"setting_lang", "en"}, {"user_country", "de"}, {"error_info", "x"},
                        {"app_version", "1.0"}};
    // Both helpers take the fields by value, so remove and report stay unchanged for the rows
    // after them.
    auto with = [](Fields fields, const Fields& changes) {
        for (const auto& [key, value] : changes) fields[key] = value;
        return fields;
    };
    auto without = [](Fields fields, const std::string& key) {
        fields.erase(key);
        return fields;
    };
    // The first two rows are controls: well-formed requests answered with 200, at the API address
    // and at the reserve address.
    const std::vector<Row> rows{
        {"a well-formed request", "/v1/", remove, 200},
        {"the report at the reserve address", "/reserve/v1/", report, 200, nullptr, Row::Key::reserve},
        {"no version path", "/", remove, 404},
        {"the version path without its slash", "/v1", remove, 404},
        {"another version", "/v2/", remove, 404},
        {"a field in the address", "/v1/?user_id=1", remove, 400},
        {"a duplicate key", "/v1/", remove, 400, [](std::string& body, std::string&) { body += "&device_id=" + deviceId; }},
        {"a body that is no form", "/v1/", remove, 400, [](std::string&, std::string& type) { type = "application/json"; }},
        {"an empty body", "/v1/", remove, 400, [](std::string& body, std::string&) { body.clear(); }},
        {"no method", "/v1/", without(remove, "method"), 400},
        {"an unknown method", "/v1/", with(remove, {{"method", "user.remove"}}), 400},
        {"a missing always-present field", "/v1/", without(remove, "device_id"), 400},
        {"a malformed device id", "/v1/", with(remove, {{"device_id", "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"}}), 400},
        {"a field the method does not have", "/v1/", with(remove, {{"need_lang", "en"}}), 400},
        {"a user token without its id", "/v1/", with(remove, {{"user_token", "t"}}), 400},
        {"a user token at sign-in", "/v1/",
         {{"method", "auth.start"}, {"device_id", deviceId}, {"device_token", ""}, {"user_email", "a@b.c"}, {"user_token", "t"}}, 400},
        {"a language file without its device token", "/v1/", {{"method", "get.langfile"}, {"device_id", deviceId}, {"need_lang", "en"}}, 400},
        {"a scale without a fraction", "/v1/",
         with(without(report, "error_info"), {{"method", "load.main"}, {"device_scale", "2"}, {"device_screen", "1170.0x2532.0"},
                                              {"device_model", "arm64"}}),
         400},
        {"a Boolean as a word", "/v1/", {{"method", "server.get.no_auth"}, {"device_id", deviceId}, {"location_id", "1"}, {"only_social", "true"}}, 400},
        {"a banner action of another name", "/v1/",
         {{"method", "banner.info"}, {"device_id", deviceId}, {"device_token", ""}, {"banner_id", "7"}, {"banner_action", "tap"}}, 400},
        {"the report at the API address", "/v1/", report, 400},
        {"another method at the reserve address", "/reserve/v1/", remove, 400, nullptr, Row::Key::reserve},
        {"the report signed with the API key", "/reserve/v1/", report, 403},
        {"a signature that does not match", "/v1/", remove, 403, nullptr, Row::Key::wrong},
    };
    for (const auto& row : rows) {
        // Clearing before each row makes the single recorded request belong to that row alone.
        service()->clearRequests();
        const auto reply = send(row);
        EXPECT_EQ(reply.status, row.status) << row.rule << ": " << reply.body;
        const auto recorded = service()->requests();
        // Even a request refused with 404 for its path is recorded, exactly once.
        ASSERT_EQ(recorded.size(), 1u) << row.rule;
        // Only 400 and 404 leave a refusal text. A 403 for the signature is not counted as a
        // refusal, and neither is a 200.
        EXPECT_EQ(recorded[0].refusal.empty(), row.status == 200 || row.status == 403) << row.rule << ": " << recorded[0].refusal;
        // For 200 and 404 the expected text is empty, and find("") returns 0, so the body check
        // passes without looking.
        const char* type = row.status == 403 ? "bad_sign" : row.status == 400 ? "bad_request" : "";
        EXPECT_NE(reply.body.find(type), std::string::npos) << row.rule << ": " << reply.body;
    }
}

TEST_F(StandInRulesTest, OnlyASupportTicketLeavesItsTechInfoUnsigned) {
    const Fields ticket{{"method", "ticket.send"}, {"device_id", deviceId}, {"subject_id", "1"}, {"message", "m"}, {"user_email", ""}};
    // tech_info is added after signing, so it is outside the signed fields, yet the ticket is
    // accepted.
    auto attached = service()->signedForm(ticket);
    attached["tech_info"] = "the log";
    EXPECT_EQ(post("/v1/", encode(attached), net::FormEncoding::contentType).status, 200);

    Fields other{{"method", "m"}, {"tech_info", "t"}};
    // For any other method, tech_info changes the expected signature: {method m, tech_info t} and
    // {method m} sign differently under the same key.
    EXPECT_NE(ServiceStandIn::expectedSignature(other, "k"), ServiceStandIn::expectedSignature({{"method", "m"}}, "k"));
}
