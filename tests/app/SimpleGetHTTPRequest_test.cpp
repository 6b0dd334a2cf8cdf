/*
 * Tests SimpleGetHTTPRequest against a loopback server. Each test creates a request for a URL,
 * sets a completion handler, starts it, and runs the main loop until the handler has been called.
 * Outcome captures every completion under a mutex, because the handler may run on another thread,
 * and it records whether any call ran on the main thread. The cases cover a full 200 body sent
 * plain or chunked, other statuses and cut-off bodies, a body size cap, unsupported or malformed
 * URLs, a refused connection, and cancelling before start, mid-transfer and from another thread,
 * checking that the handler fires only once.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/ClosedPort.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/RunLoop.h"
#include "platform/foundation/MainQueue.h"
#include "app/web/SimpleGetHTTPRequest.h"

using namespace parlivo;

namespace {

using TinyServer = testsupport::LoopbackHTTPServer;

// Shorthand for the server's canned reply builder; extraHeaders defaults to none.
std::string response(const std::string& status, const std::string& body, const std::string& extraHeaders = "") {
    return TinyServer::response(status, body, extraHeaders);
}

// What a completion saw: every call, and whether it ran on the main thread.
struct Outcome {
    // Guards every field: the handler may write from a worker thread while the test thread polls
    // count.
    std::mutex mutex;
    int calls = 0;
    bool onMainThread = false;
    std::optional<SimpleGetHTTPRequest::Result> result;

    std::function<void(SimpleGetHTTPRequest::Result)> handler() {
        return [this](SimpleGetHTTPRequest::Result value) {
            std::lock_guard lock(mutex);
            ++calls;
            // Sticky: once any call ran on the main thread this stays true, even if later calls do
            // not.
            onMainThread = onMainThread || platform::MainQueue::isMainThread();
            // Only the latest result is kept; calls counts how many arrived.
            result = std::move(value);
        };
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool waitForCall() {
        // Runs the run loop until a call arrives or the limit of 20 passes; false means the
        // handler never ran.
        return testsupport::runLoopUntil([this] { return count() > 0; }, 20);
    }
    std::optional<platform::Error> error() {
        std::lock_guard lock(mutex);
        // Alternative 0 of Result is the error; nothing is returned while no result has arrived or
        // when the result holds a body.
        if (!result || result->index() != 0) return std::nullopt;
        return std::get<platform::Error>(*result);
    }
    std::optional<std::string> body() {
        std::lock_guard lock(mutex);
        // Alternative 1 holds the body bytes, copied into a string for comparison.
        if (!result || result->index() != 1) return std::nullopt;
        const auto& bytes = std::get<1>(*result);
        return std::string(bytes.begin(), bytes.end());
    }
};

}  // namespace

TEST(SimpleGetHTTPRequestTest, DeliversACompleteOkBodyOnceOffTheMainThread) {
    // Both routes decode to "zip bytes": "/chunked" sends a 4-byte chunk "zip " and a 5-byte chunk
    // "bytes", then the zero-length terminator.
    TinyServer server({{"/file.zip", {response("200 OK", "zip bytes")}},
                       {"/chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                     "4\r\nzip \r\n5\r\nbytes\r\n0\r\n\r\n"}}});
    for (const std::string path : {"/file.zip", "/chunked"}) {
        SCOPED_TRACE(path);
        Outcome outcome;
        {
            auto request = SimpleGetHTTPRequest::create(server.url(path));
            request->setCompletionHandler(outcome.handler());
            request->start();
            // Started from the test's thread, the request is executing at once; the worker-thread
            // case below behaves differently.
            EXPECT_TRUE(request->isExecuting());
        }  // the caller lets go: the running request keeps itself
        // The request handle has already gone out of scope, so a completion here shows the running
        // request kept itself alive.
        ASSERT_TRUE(outcome.waitForCall());
        EXPECT_EQ(outcome.body(), "zip bytes");
        EXPECT_FALSE(outcome.onMainThread);
        // Draining the main queue first makes sure no second delivery is still pending before the
        // count is checked.
        ASSERT_TRUE(testsupport::drainMainQueue());
        EXPECT_EQ(outcome.count(), 1);
    }
}

TEST(SimpleGetHTTPRequestTest, AnythingButACompleteStatus200IsAnError) {
    struct Case {
        std::string path;
        TinyServer::Reply reply;
        std::string domain;
        long code;
        std::string message;  // empty: not checked
    };
    // Non-200 statuses fail in the request's own domain with code -4 and a message naming the
    // status; 206 fails even though it carries a body. The last two cases end early and surface as
    // a lost connection.
    const std::vector<Case> cases = {
        {"/partial", {response("206 Partial Content", "part")}, SimpleGetHTTPRequest::errorDomain, -4,
         "connection failed with response 206 (partial content)"},
        {"/empty", {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"}, SimpleGetHTTPRequest::errorDomain, -4,
         "connection failed with response 204 (no content)"},
        {"/missing", {response("404 Not Found", "<html>gone</html>")}, SimpleGetHTTPRequest::errorDomain, -4,
         "connection failed with response 404 (not found)"},
        // The server closes after half the announced length: a cut-off file is never "saved".
        {"/short",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly fifty bytes........................."},
         platform::URLErrorDomain, platform::URLErrorCode::networkConnectionLost, ""},
        {"/broken-chunks",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n10\r\nshort"},
         platform::URLErrorDomain, platform::URLErrorCode::networkConnectionLost, ""},
    };
    // All cases are served from one server, keyed by path.
    std::map<std::string, TinyServer::Reply> replies;
    for (const auto& c : cases) replies[c.path] = c.reply;
    TinyServer server(replies);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome outcome;
        auto request = SimpleGetHTTPRequest::create(server.url(c.path));
        request->setCompletionHandler(outcome.handler());
        request->start();
        ASSERT_TRUE(outcome.waitForCall());
        const auto error = outcome.error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, c.domain);
        EXPECT_EQ(error->code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(error->message, c.message);
        }
        // After a failure the request reports finished and no longer executing.
        EXPECT_TRUE(request->isFinished());
        EXPECT_FALSE(request->isExecuting());
    }
}

TEST(SimpleGetHTTPRequestTest, ABodyPastTheCapFails) {
    // 64 * 1024 = 65536 bytes of body against a cap of 1000 set before start; only the error
    // domain is checked.
    TinyServer server({{"/big", {response("200 OK", std::string(64 * 1024, 'x'))}}});
    Outcome outcome;
    auto request = SimpleGetHTTPRequest::create(server.url("/big"));
    request->setMaximumBodySize(1000);
    request->setCompletionHandler(outcome.handler());
    request->start();
    ASSERT_TRUE(outcome.waitForCall());
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->domain, platform::URLErrorDomain);
}

TEST(SimpleGetHTTPRequestTest, OnlyHttpAndHttpsAreFetched) {
    struct Case {
        std::string url;
        long code;
    };
    // Schemes other than http and https give unsupportedURL; a string that does not parse, or an
    // http URL with an empty host, gives badURL.
    for (const auto& c : std::vector<Case>{{"file:///etc/passwd", platform::URLErrorCode::unsupportedURL},
                                           {"ftp://127.0.0.1/file.zip", platform::URLErrorCode::unsupportedURL},
                                           {"blob:https://web.example/1234", platform::URLErrorCode::unsupportedURL},
                                           {"not a url at all", platform::URLErrorCode::badURL},
                                           {"http:///no-host", platform::URLErrorCode::badURL}}) {
        SCOPED_TRACE(c.url);
        Outcome outcome;
        auto request = SimpleGetHTTPRequest::create(c.url);
        request->setCompletionHandler(outcome.handler());
        request->start();
        ASSERT_TRUE(outcome.waitForCall());
        ASSERT_TRUE(outcome.error());
        EXPECT_EQ(outcome.error()->domain, platform::URLErrorDomain);
        EXPECT_EQ(outcome.error()->code, c.code);
    }
}

TEST(SimpleGetHTTPRequestTest, ATransportFailureIsPassedOn) {
    // A host and port with nothing listening, so the connection itself is refused.
    const testsupport::ClosedPort closed;
    Outcome outcome;
    auto request = SimpleGetHTTPRequest::create("http://" + closed.host() + "/file.zip");
    request->setCompletionHandler(outcome.handler());
    request->start();
    ASSERT_TRUE(outcome.waitForCall());
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->domain, platform::URLErrorDomain);
    EXPECT_EQ(outcome.error()->code, platform::URLErrorCode::cannotConnectToHost);
}

TEST(SimpleGetHTTPRequestTest, CancelEndsOnceAndStopsTheTransfer) {
    // Headers and part of the body, then nothing: only a cancel ends this download.
    TinyServer server({{"/slow", {"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst bytes", true}}});
    Outcome outcome;
    auto request = SimpleGetHTTPRequest::create(server.url("/slow"));
    request->setCompletionHandler(outcome.handler());
    request->start();
    // Waits until the partial reply has gone out, so the cancel lands mid-transfer rather than
    // before the request connects.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.repliesSent() == 1; }));
    // Cancel from another thread, as a download's owner may.
    std::thread([request] { request->cancel(); }).join();
    ASSERT_TRUE(outcome.waitForCall());
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->domain, SimpleGetHTTPRequest::errorDomain);
    // A cancel reports the request's own domain, code -1 and the message "cancelled".
    EXPECT_EQ(outcome.error()->code, -1);
    EXPECT_EQ(outcome.error()->message, "cancelled");
    EXPECT_TRUE(request->isFinished());
    // The connection is really dropped, not left running in the background.
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return server.clientsGone() == 1; }, 20));

    request->cancel();  // a finished request stays as it is
    // Starting a finished request neither restarts it nor calls the handler again, as the count of
    // 1 after draining shows.
    request->start();
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(outcome.count(), 1);
}

TEST(SimpleGetHTTPRequestTest, CancelBeforeStartEndsItWithoutFetching) {
    TinyServer server({{"/file.zip", {response("200 OK", "zip bytes")}}});
    Outcome outcome;
    auto request = SimpleGetHTTPRequest::create(server.url("/file.zip"));
    request->setCompletionHandler(outcome.handler());
    // Cancelled before start: the later start delivers only that cancel error, once, and never
    // fetches.
    request->cancel();
    request->start();
    ASSERT_TRUE(outcome.waitForCall());
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->code, -1);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(outcome.count(), 1);
}

TEST(SimpleGetHTTPRequestTest, StartFromAWorkerHopsToTheMainThread) {
    TinyServer server({{"/file.zip", {response("200 OK", "zip bytes")}}});
    Outcome outcome;
    auto request = SimpleGetHTTPRequest::create(server.url("/file.zip"));
    request->setCompletionHandler(outcome.handler());
    // The worker is joined right after start, so any work passed to the main queue has not run
    // yet; it only happens once waitForCall runs the loop.
    std::thread([request] { request->start(); }).join();
    EXPECT_FALSE(request->isExecuting());  // nothing has happened off the main thread
    ASSERT_TRUE(outcome.waitForCall());
    EXPECT_EQ(outcome.body(), "zip bytes");
}
