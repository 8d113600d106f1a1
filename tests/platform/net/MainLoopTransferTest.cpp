#include <gtest/gtest.h>

#include <any>
#include <atomic>

#include "ServiceFixture.h"
#include "foundation/DispatchQueue.h"
#include "foundation/LiveScheduler.h"
#include "net/HTTPSession.h"
#include "net/TransferEngine.h"

using net::DataResponse;
using net::HTTPRequest;
using net::HTTPSession;

class MainLoopTransferTest : public ServiceFixture {
protected:
    static HTTPRequest post() {
        HTTPRequest request;
        request.url = service()->apiURL();
        request.parameters = acceptedForm();
        request.timeoutInterval = 30;
        return request;
    }
};

// The app's loop waits on the engine's sockets itself: transfers started on
// the loop's thread or on a pool thread while the loop sleeps both complete on
// it; once the loop is gone the engine's own thread carries transfers again.
TEST_F(MainLoopTransferTest, TheLoopCarriesTransfersFromAnyThreadAndHandsThemBackWhenItGoes) {
    // Outlive the loop: a transfer the stall guard left behind completes later.
    int completed = 0;
    bool allOnMain = true;
    {
        auto live = std::make_shared<LiveScheduler>(2);
        auto previous = Scheduler::install(live);
        live->addSource(net::TransferEngine::shared().mainLoopSource());
        auto complete = [&completed, &allOnMain, loop = std::weak_ptr<LiveScheduler>(live)](const DataResponse& response) {
            EXPECT_FALSE(response.error) << response.error->description();
            allOnMain = allOnMain && isMainThread();
            if (auto live = loop.lock(); live && ++completed == 2) live->stop();
        };
        HTTPSession::shared()->dataTask(post(), complete);
        DispatchQueue::global().asyncAfter(0.05, [complete] { HTTPSession::shared()->dataTask(post(), complete); });
        // A stalled transfer ends the test; generous, as a sanitizer on a busy machine is slow.
        DispatchQueue::main().asyncAfter(60, [&] { live->stop(); });
        live->run();
        EXPECT_EQ(completed, 2);
        EXPECT_TRUE(allOnMain);
        Scheduler::install(previous);
    }

    std::optional<DataResponse> result;
    HTTPSession::shared()->dataTask(post(), [&](const DataResponse& response) { result = response; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->error);
}

// The loop reads the reply itself, so a body parser must not run there: it
// runs on a pool thread before the completion is posted, and its value reaches
// the completion on the loop. A transfer that failed is not parsed.
TEST_F(MainLoopTransferTest, TheBodyIsParsedOffTheLoopBeforeTheCompletion) {
    auto live = std::make_shared<LiveScheduler>(2);
    auto previous = Scheduler::install(live);
    live->addSource(net::TransferEngine::shared().mainLoopSource());
    std::atomic<int> parses{0};
    std::atomic<bool> parsedOnMain{false};
    auto request = post();
    request.parseBody = [&](std::string_view body) -> std::any {
        ++parses;
        if (isMainThread()) parsedOnMain = true;
        return body.size();
    };
    std::optional<DataResponse> accepted, refused;
    HTTPSession::shared()->dataTask(request, [&](DataResponse response) {
        accepted = std::move(response);
        service()->fail("server.get.no_auth", ServiceStandIn::Failure::httpStatus(503));
        HTTPSession::shared()->dataTask(request, [&](DataResponse response) {
            refused = std::move(response);
            live->stop();
        });
    });
    DispatchQueue::main().asyncAfter(60, [&] { live->stop(); });  // a stalled transfer ends the test
    live->run();
    Scheduler::install(previous);

    ASSERT_TRUE(accepted && refused);
    ASSERT_FALSE(accepted->error) << accepted->error->description();
    const auto* size = std::any_cast<std::size_t>(&accepted->parsed);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, accepted->data->size());
    EXPECT_FALSE(parsedOnMain);
    ASSERT_TRUE(refused->error);
    EXPECT_FALSE(refused->parsed.has_value());
    EXPECT_EQ(parses, 1);
}
