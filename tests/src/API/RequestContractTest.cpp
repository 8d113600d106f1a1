// Every request record, built as its callers build it and sent through the
// engine, is one the service takes: the stand-in checks each method's fields
// and formats, where it is sent and how it is signed.
#include <gtest/gtest.h>

#include "APIFixture.h"
#include "RequestRecords.h"
#include "Storage/KeychainService.h"

namespace {
// One record of every method, and the variants callers also send.
std::vector<Built> everyRecord() {
    const std::string device = KeychainService().getDeviceId();
    auto all = everyMethod(device);
    auto add = [&](std::string name, auto request) { all.push_back({std::move(name), std::make_unique<decltype(request)>(std::move(request))}); };
    add("auth.social", API::Auth::AuthWithSocial("", "ap", "apple-user", "apple-code"));
    API::Banner::BannerTap closed;
    closed.deviceId = device;
    closed.action = "close";
    add("banner.info", closed);
    API::Main::SendRequest ticket;
    ticket.subjectId = "billing";
    ticket.message = "It is true: nothing & everything = broken";
    ticket.userEmail = "someone@corvel.test";
    ticket.techInfo = "the connection log";
    add("ticket.send", ticket);
    return all;
}
}  // namespace

class RequestContractTest : public APITest {
protected:
    void sendEveryRecord(const std::string& state) {
        for (const auto& sent : everyRecord()) {
            service()->clearRequests();
            // The failure report is sent as the reporter sends it, from attempt 2.
            ASSERT_TRUE(call(*sent.request, sent.name == "connect.back.error" ? 2 : 0)) << state << ": " << sent.name;
            const auto received = service()->requests();
            ASSERT_FALSE(received.empty()) << state << ": " << sent.name;
            EXPECT_EQ(received[0].method, sent.name) << state;
            EXPECT_EQ(received[0].refusal, "") << state << ": " << sent.name;
            EXPECT_TRUE(received[0].signatureValid) << state << ": " << sent.name;
            EXPECT_EQ(received[0].reserve, sent.name == "connect.back.error") << state << ": " << sent.name;
        }
    }
};

TEST_F(RequestContractTest, TheServiceTakesEveryRecordSignedOutAndSignedIn) {
    sendEveryRecord("nothing stored");

    storeOptionalValues(true);
    ProxyManager::shared().setServer("10.0.0.1");
    sendEveryRecord("everything stored");
}
