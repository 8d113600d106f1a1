#include <pthread.h>

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ServiceFixture.h"
#include "foundation/DispatchQueue.h"
#include "foundation/LiveScheduler.h"
#include "net/HTTPSession.h"
#include "net/Transfer.h"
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

// The loop reads the reply itself. A small body is parsed right there: a hop
// to a pool thread and back would cost more than the parse. A large one is
// parsed on a pool thread, so it never holds the loop, and the thread says
// so by its name while it parses. Either way its value
// reaches the completion on the loop; a transfer that failed is not parsed.
TEST_F(MainLoopTransferTest, ASmallBodyIsParsedOnTheLoopALargeOneOffItBeforeTheCompletion) {
    auto live = std::make_shared<LiveScheduler>(2);
    auto previous = Scheduler::install(live);
    live->addSource(net::TransferEngine::shared().mainLoopSource());
    std::mutex mutex;
    std::vector<std::tuple<std::size_t, bool, std::string>> parses;  // body size, parsed on the loop, the thread's name
    auto request = post();
    request.parseBody = [&](std::string_view body) -> std::any {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex);
        parses.emplace_back(body.size(), isMainThread(), name);
        return body.size();
    };
    std::vector<DataResponse> responses;
    std::function<void()> next = [&] {
        if (responses.size() == 3) return live->stop();
        if (responses.size() == 1) {
            nlohmann::json large = {{"status", "ok"}, {"response", {{"padding", std::string(net::Transfer::parsedInPlaceBelow, 'p')}}}};
            service()->fail("server.get.no_auth", ServiceStandIn::Failure::json(large));
        }
        if (responses.size() == 2) service()->fail("server.get.no_auth", ServiceStandIn::Failure::httpStatus(503));
        HTTPSession::shared()->dataTask(request, [&](DataResponse response) {
            EXPECT_TRUE(isMainThread());
            responses.push_back(std::move(response));
            next();
        });
    };
    next();
    DispatchQueue::main().asyncAfter(60, [&] { live->stop(); });  // a stalled transfer ends the test
    live->run();
    Scheduler::install(previous);

    ASSERT_EQ(responses.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(responses[i].error) << responses[i].error->description();
        const auto* size = std::any_cast<std::size_t>(&responses[i].parsed);
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, responses[i].data->size());
    }
    EXPECT_LT(responses[0].data->size(), net::Transfer::parsedInPlaceBelow);
    EXPECT_GE(responses[1].data->size(), net::Transfer::parsedInPlaceBelow);
    ASSERT_EQ(parses.size(), 2u);
    EXPECT_EQ(std::get<0>(parses[0]), responses[0].data->size());
    EXPECT_TRUE(std::get<1>(parses[0]));
    EXPECT_NE(std::get<2>(parses[0]), net::Transfer::parsingThreadName);
    EXPECT_EQ(std::get<0>(parses[1]), responses[1].data->size());
    EXPECT_FALSE(std::get<1>(parses[1]));
    EXPECT_EQ(std::get<2>(parses[1]), net::Transfer::parsingThreadName);
    ASSERT_TRUE(responses[2].error);
    EXPECT_FALSE(responses[2].parsed.has_value());
}
