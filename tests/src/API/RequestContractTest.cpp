// Every request record, built as its callers build it and sent through the
// engine, is one the service takes: the stand-in checks each method's fields
// and formats, where it is sent and how it is signed.
#include <gtest/gtest.h>

#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/AuthWithMail.h"
#include "API/Requests/AuthWithSocial.h"
#include "API/Requests/BannerTap.h"
#include "API/Requests/CheckCode.h"
#include "API/Requests/GetLang.h"
#include "API/Requests/GetMain.h"
#include "API/Requests/GetSettings.h"
#include "API/Requests/GetSettingsNoAuth.h"
#include "API/Requests/ProxyEnabled.h"
#include "API/Requests/RemoveUser.h"
#include "API/Requests/SendBackError.h"
#include "API/Requests/SendRequest.h"
#include "APIFixture.h"
#include "Storage/KeychainService.h"

namespace {
struct Sent {
    std::string method;
    std::unique_ptr<APIRequest> request;
    std::int64_t attempt = 0;
};

std::vector<Sent> everyRecord() {
    const std::string device = KeychainService().getDeviceId();
    std::vector<Sent> all;
    auto add = [&](std::string method, auto request, std::int64_t attempt = 0) {
        all.push_back({std::move(method), std::make_unique<decltype(request)>(std::move(request)), attempt});
    };
    API::Auth::AuthWithMail mail;
    mail.deviceId = device;
    mail.email = "someone@corvel.test";
    add("auth.start", mail);
    API::Auth::CheckCode code;
    code.deviceId = device;
    code.email = "someone@corvel.test";
    code.code = "123456";
    add("auth.code", code);
    add("auth.social", API::Auth::AuthWithSocial("someone@corvel.test", "gl", "google-id-token", std::nullopt));
    add("auth.social", API::Auth::AuthWithSocial("", "ap", "apple-user", "apple-code"));
    API::Auth::RemoveUser remove;
    remove.deviceId = device;
    add("user.delete", remove);
    for (const char* action : {"open", "close"}) {
        API::Banner::BannerTap banner;
        banner.deviceId = device;
        banner.bannerId = 7;
        banner.action = action;
        add("banner.info", banner);
    }
    add("load.main", API::Main::GetMain());
    for (const char* log : {"", "the connection log"}) {
        API::Main::SendRequest ticket;
        ticket.subjectId = "billing";
        ticket.message = "It is true: nothing & everything = broken";
        ticket.userEmail = "someone@corvel.test";
        ticket.techInfo = log;
        add("ticket.send", ticket);
    }
    add("connect.back.error", API::Main::SendBackError("the report text"), 2);
    API::Proxy::ProxyEnabled proxy;
    proxy.deviceId = device;
    add("proxy.info", proxy);
    API::Lang::GetLang lang;
    lang.deviceId = device;
    lang.needLang = "en";
    add("get.langfile", lang);
    API::VPN::GetSettings settings;
    settings.serverId = "1";
    add("server.get", settings);
    API::VPN::GetSettingsNoAuth noAuth;
    noAuth.serverId = "1";
    add("server.get.no_auth", noAuth);
    return all;
}
}  // namespace

class RequestContractTest : public APITest {
protected:
    void sendEveryRecord(const std::string& state) {
        for (const auto& sent : everyRecord()) {
            service()->clearRequests();
            ASSERT_TRUE(call(*sent.request, sent.attempt)) << state << ": " << sent.method;
            const auto received = service()->requests();
            ASSERT_FALSE(received.empty()) << state << ": " << sent.method;
            EXPECT_EQ(received[0].method, sent.method) << state;
            EXPECT_EQ(received[0].refusal, "") << state << ": " << sent.method;
            EXPECT_TRUE(received[0].signatureValid) << state << ": " << sent.method;
            EXPECT_EQ(received[0].reserve, sent.method == "connect.back.error") << state << ": " << sent.method;
        }
    }
};

TEST_F(RequestContractTest, TheServiceTakesEveryRecordSignedOutAndSignedIn) {
    sendEveryRecord("nothing stored");

    auto& settings = UserDefaultsHelper::shared();
    settings.setUserToken("user-token");
    settings.setUserId("42");
    settings.setPushFCMToken("push-token");
    settings.setVerificationId("verification-id");
    settings.setVerificationToken("verification-token");
    MainItem item;
    item.device_token = "device-token";
    saveCodable(settings.userDefaults(), item, settings.kUserSettings);
    ProxyManager::shared().setServer("10.0.0.1");
    sendEveryRecord("everything stored");
}
