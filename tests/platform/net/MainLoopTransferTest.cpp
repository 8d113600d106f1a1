#include <gtest/gtest.h>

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
        request.timeoutInterval = 5;
        return request;
    }
};

// The app's loop waits on the engine's sockets itself: transfers started on
// the loop's thread or on a pool thread while the loop sleeps both complete on
// it; once the loop is gone the engine's own thread carries transfers again.
TEST_F(MainLoopTransferTest, TheLoopCarriesTransfersFromAnyThreadAndHandsThemBackWhenItGoes) {
    {
        auto live = std::make_shared<LiveScheduler>(2);
        auto previous = Scheduler::install(live);
        live->addSource(net::TransferEngine::shared().mainLoopSource());
        int completed = 0;
        bool allOnMain = true;
        auto complete = [&](const DataResponse& response) {
            EXPECT_FALSE(response.error) << response.error->description();
            allOnMain = allOnMain && isMainThread();
            if (++completed == 2) live->stop();
        };
        HTTPSession::shared()->dataTask(post(), complete);
        DispatchQueue::global().asyncAfter(0.05, [&] { HTTPSession::shared()->dataTask(post(), complete); });
        DispatchQueue::main().asyncAfter(3, [&] { live->stop(); });  // a stalled transfer ends the test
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
