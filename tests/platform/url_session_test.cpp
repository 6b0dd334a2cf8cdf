// The HTTP client on its own: against a plain HTTP server in this process and against the
// configuration server (parlivo-config serve, real TLS on loopback).
#include "platform/system/URLSession.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/ClosedPort.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/URLTask.h"

namespace URLErrorCode = platform::URLErrorCode;
using platform::URLRequest;
using platform::URLSession;
using testsupport::runTask;

namespace {

// Only url and timeout are set here; every other field keeps URLRequest's defaults, which the
// method and header cases override one at a time.
URLRequest get(std::string url, double timeout = 10) {
    URLRequest request;
    request.url = std::move(url);
    request.timeoutSeconds = timeout;
    return request;
}

// A plain HTTP server on loopback, on a thread of its own, that records what it was sent.
class PlainServer {
public:
    // Routes are registered before binding, and bind_to_any_port picks a free loopback port. The
    // spin on is_running keeps a test's first request from racing the listener thread's start.
    PlainServer() {
        server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(10000, 'x'), "application/octet-stream");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // port_ is read when the route runs, after the constructor has bound, so the redirect
        // names this server's own port.
        server_.Get("/to-plain-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(port_) + "/hello");
        });
        // The handler reads httpsTarget_ on the server thread without the lock, so redirectToHttps
        // has to be called before any request to this path.
        server_.Get("/to-https", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(httpsTarget_);
        });
        // The handler runs on the server's thread and lastHeaders runs on the test's, so both go
        // through mutex_.
        server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            lastHeaders_ = req.headers;
            res.set_content(req.body, "application/octet-stream");
        });
        // The logger runs once per handled request, which makes requests_ the count of requests
        // that reached this server; the header-smuggling test relies on it staying 0.
        server_.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // stop has to come first: listen_after_bind only returns once the server is stopped, so
    // joining first would block forever.
    ~PlainServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void redirectToHttps(std::string target) { httpsTarget_ = std::move(target); }
    int requests() const { return requests_; }
    httplib::Headers lastHeaders() {
        std::lock_guard lock(mutex_);
        return lastHeaders_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string httpsTarget_;
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    httplib::Headers lastHeaders_;
};

// Built on first use and never deleted, so every test shares this one session. Its first field
// names the build's loopback authority file, which lets it reach the configuration server over
// TLS, and no destructor of it runs at exit.
URLSession& trustingSession() {
    static URLSession* session = new URLSession({PARLIVO_BUILD_DIR "/config-tls/ca.pem", "test.trusting"});
    return *session;
}

}  // namespace

TEST(URLSessionTest, AnyHTTPAnswerIsABodyAndTheRequestCarriesNoHeaderOfItsOwn) {
    PlainServer server;
    auto hello = runTask(trustingSession(), get(server.url("/hello")));
    ASSERT_FALSE(hello.error) << hello.error->description();
    EXPECT_EQ(hello.text(), "hello");
    EXPECT_EQ(hello.response->statusCode, 200);

    // A 404 still arrives as a response carrying its body, not as an error.
    auto missing = runTask(trustingSession(), get(server.url("/missing")));
    ASSERT_FALSE(missing.error);
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(missing.text(), "not here");

    // The echo route hands the body back and records the headers, so the checks below see exactly
    // what the session put on the wire.
    URLRequest post = get(server.url("/echo"));
    post.method = "POST";
    const std::string json = R"({"receipt-data":""})";
    post.body.assign(json.begin(), json.end());
    auto echoed = runTask(trustingSession(), post);
    ASSERT_FALSE(echoed.error);
    EXPECT_EQ(echoed.text(), json);
    const auto headers = server.lastHeaders();
    EXPECT_EQ(headers.count("Content-Type"), 0u) << "no form type the caller did not ask for";
    EXPECT_EQ(headers.count("Expect"), 0u);
}

// Redirects are followed only to https: a plain-http hop would undo the certificate check.
TEST(URLSessionTest, RedirectsAreFollowedOnlyToHttps) {
    // The configuration server runs as a child process with TLS on loopback; host() supplies the
    // part of its https URLs after the scheme.
    ServeProcess serve({"--payload", PARLIVO_BUILD_DIR "/config/default.payload"});
    ASSERT_GT(serve.port(), 0);
    PlainServer server;
    const std::string https = "https://" + serve.host() + "/anything";
    server.redirectToHttps(https);

    auto toHttps = runTask(trustingSession(), get(server.url("/to-https")));
    ASSERT_FALSE(toHttps.error) << toHttps.error->description();
    // The response carries the URL it finally came from, so a match with the https target shows
    // the hop was followed.
    EXPECT_EQ(toHttps.response->url, https);
    EXPECT_EQ(toHttps.response->statusCode, 404) << "the configuration server's answer to another path";

    // A hop to plain http is refused as unsupportedURL, with no body from either server.
    auto toHttp = runTask(trustingSession(), get(server.url("/to-plain-http")));
    ASSERT_TRUE(toHttp.error);
    EXPECT_EQ(toHttp.error->code, URLErrorCode::unsupportedURL);
    EXPECT_FALSE(toHttp.data);
}

TEST(URLSessionTest, AnAnswerAboveTheSizeCapIsALostConnection) {
    PlainServer server;
    URLRequest exact = get(server.url("/big"));
    // The cap is inclusive: a body of exactly 10000 bytes fits. A cap one byte lower turns the
    // same answer into networkConnectionLost with no partial data.
    exact.maximumBodySize = 10000;
    auto fits = runTask(trustingSession(), exact);
    ASSERT_FALSE(fits.error);
    EXPECT_EQ(fits.data->size(), 10000u);

    URLRequest small = get(server.url("/big"));
    small.maximumBodySize = 9999;
    auto cut = runTask(trustingSession(), small);
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->code, URLErrorCode::networkConnectionLost);
    EXPECT_FALSE(cut.data) << "no partial body";
}

// A line break in a header would start a header of the sender's choosing: nothing is sent.
TEST(URLSessionTest, RequestsThatWouldSmuggleHeadersAreRefusedUnsent) {
    PlainServer server;
    const struct {
        const char* what;
        std::string method, name, value;
    } cases[] = {
        {"CR LF in a value", "GET", "X-Note", "a\r\nInjected: yes"},
        {"LF alone", "GET", "X-Note", "a\nInjected: yes"},
        {"NUL", "GET", "X-Note", std::string("a\0b", 3)},
        {"a name with a space", "GET", "X Note", "a"},
        {"a name with a colon", "GET", "X-Note:", "a"},
        {"a method with a line break", "GET\r\nX-Injected: yes", "X-Note", "a"},
    };
    // Each case must be refused with badURL before anything is sent, which the zero request count
    // after the loop confirms.
    for (const auto& c : cases) {
        URLRequest request = get(server.url("/hello"));
        request.method = c.method;
        request.headers = {{c.name, c.value}};
        auto refused = runTask(trustingSession(), request);
        ASSERT_TRUE(refused.error) << c.what;
        EXPECT_EQ(refused.error->code, URLErrorCode::badURL) << c.what;
    }
    EXPECT_EQ(server.requests(), 0);
    URLRequest fine = get(server.url("/hello"));
    // Colons, semicolons and quotes inside a value are ordinary header text, and such a request
    // must still go out.
    fine.headers = {{"X-Note", "a: b; c=\"d\""}};
    EXPECT_FALSE(runTask(trustingSession(), fine).error);
}

// Transport failures become the platform's URL-loading errors, by which the connection-error
// screen words its text.
TEST(URLSessionTest, TransportFailuresMapToTheirURLErrors) {
    // The server answers the configuration path of version "x" as told.
    ServeProcess slow({"--payload", PARLIVO_BUILD_DIR "/config/default.payload", "--version", "x", "--answers", "slow:600"});
    ServeProcess drop({"--payload", PARLIVO_BUILD_DIR "/config/default.payload", "--version", "x", "--answers", "drop"});
    ASSERT_GT(slow.port(), 0);
    ASSERT_GT(drop.port(), 0);
    // An empty authority path leaves only the system's authorities, so the loopback server's
    // certificate is expected to fail verification.
    URLSession untrusting({"", "test.untrusting"});
    // An authority it was told to trust and cannot read: nothing goes ahead without it.
    URLSession unreadableAuthority({PARLIVO_BUILD_DIR "/config-tls/no-such-ca.pem", "test.unreadable"});
    // Posts to the configuration path for version x, which slow and drop answer as their --answers
    // flag tells them.
    auto configuration = [](const ServeProcess& serve) {
        URLRequest request = get("https://" + serve.host() + "/ParlivoForWhatsApp/" + "x/Data/GetDynamicData.php", 10);
        request.method = "POST";
        return request;
    };
    // ClosedPort provides a loopback port with no listener, for the refused connection.
    const testsupport::ClosedPort closed;
    URLRequest timedOut = configuration(slow);
    // Half a second is the limit for the whole transfer, so the slow server's answer outlasts it.
    timedOut.timeoutSeconds = 0.5;

    const struct {
        const char* what;
        URLSession& session;
        URLRequest request;
        long code;
    } cases[] = {
        {"time-out", trustingSession(), timedOut, URLErrorCode::timedOut},
        {"connection cut after the headers", trustingSession(), configuration(drop), URLErrorCode::networkConnectionLost},
        {"nobody listening", trustingSession(), get("http://" + closed.host() + "/"),
         URLErrorCode::cannotConnectToHost},
        {"untrusted certificate", untrusting, configuration(drop), URLErrorCode::secureConnectionFailed},
        {"unreadable extra authority", unreadableAuthority, configuration(drop), URLErrorCode::secureConnectionFailed},
        {"malformed URL", trustingSession(), get("http://[::1/"), URLErrorCode::badURL},
        {"another scheme", trustingSession(), get("ftp://127.0.0.1/file"), URLErrorCode::unsupportedURL},
        {"a file", trustingSession(), get("file:///etc/hostname"), URLErrorCode::unsupportedURL},
    };
    // Each failure must land in URLErrorDomain with its expected code and carry no data, whichever
    // layer failed.
    for (const auto& c : cases) {
        auto outcome = runTask(c.session, c.request);
        ASSERT_TRUE(outcome.error) << c.what;
        EXPECT_EQ(outcome.error->domain, platform::URLErrorDomain) << c.what;
        EXPECT_EQ(outcome.error->code, c.code) << c.what << ": " << outcome.error->description();
        EXPECT_FALSE(outcome.data) << c.what;
    }
}

// A session told a folder of authorities trusts what the folder holds, in place of the system's
// authorities: the configuration server's own authority there, and nothing in an empty folder.
TEST(URLSessionTest, AuthoritiesComeFromAFolder) {
    ServeProcess serve({"--payload", PARLIVO_BUILD_DIR "/config/default.payload"});
    ASSERT_GT(serve.port(), 0);
    const auto base = std::filesystem::temp_directory_path() / "url-session-authorities";
    const auto withAuthority = base / "with", empty = base / "empty";
    std::filesystem::create_directories(withAuthority);
    std::filesystem::create_directories(empty);
    // overwrite_existing lets the test rerun over a folder left by an earlier run.
    std::filesystem::copy_file(PARLIVO_BUILD_DIR "/config-tls/ca.pem", withAuthority / "loopback-ca.pem",
                               std::filesystem::copy_options::overwrite_existing);

    // The third field names a folder of authorities used in place of the system's. The folder
    // holding the loopback authority connects, while the empty one trusts nothing and fails with
    // secureConnectionFailed.
    URLSession trusting({"", "test.folder", withAuthority.string()});
    URLSession untrusting({"", "test.empty-folder", empty.string()});
    const URLRequest request = get("https://" + serve.host() + "/", 10);
    auto trusted = runTask(trusting, request);
    EXPECT_FALSE(trusted.error) << trusted.error->description();
    auto refused = runTask(untrusting, request);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, URLErrorCode::secureConnectionFailed) << refused.error->description();
}

// A connection reset before any answer came back is tried once more, on a new connection, when
// sending the request again cannot do anything twice; a POST the server has read is not.
TEST(URLSessionTest, AResetBeforeTheAnswerIsTriedOnceMoreOnlyWhereThatIsSafe) {
    using testsupport::LoopbackHTTPServer;
    // resets is how often the server drops the connection before answering, and requests is how
    // many requests it must see. A GET is retried once and then succeeds; a second reset gets no
    // further retry; the POST is not retried at all.
    const struct {
        const char* what;
        const char* method;
        int resets;
        bool answered;
        int requests;
    } cases[] = {
        {"GET, reset once", "GET", 1, true, 2},
        {"GET, reset twice", "GET", 2, false, 2},
        {"POST, reset after the server read it", "POST", 1, false, 1},
    };
    for (const auto& c : cases) {
        // A fresh server per case keeps requestCount from adding up across cases.
        LoopbackHTTPServer server({{"/file", {LoopbackHTTPServer::response("200 OK", "ok"), false, c.resets}}});
        URLRequest request = get(server.url("/file"));
        request.method = c.method;
        auto outcome = runTask(trustingSession(), request);
        EXPECT_EQ(server.requestCount(), c.requests) << c.what;
        if (c.answered) {
            ASSERT_TRUE(outcome.data) << c.what << ": " << (outcome.error ? outcome.error->description() : "");
            EXPECT_EQ(std::string(outcome.data->begin(), outcome.data->end()), "ok") << c.what;
        } else {
            ASSERT_TRUE(outcome.error) << c.what;
            EXPECT_EQ(outcome.error->code, URLErrorCode::networkConnectionLost) << c.what << ": " << outcome.error->description();
        }
    }
}

// The failures a loopback server cannot stage, straight through the mapping.
TEST(URLSessionTest, TheRestOfTheCurlResultsMapToo) {
    // errorForCurlCode is fed libcurl result codes and an OS errno directly. In this table the
    // errno decides only CURLE_COULDNT_CONNECT: ENETUNREACH and ENETDOWN give
    // notConnectedToInternet, and ECONNREFUSED gives cannotConnectToHost.
    const struct {
        CURLcode result;
        long osErrno;
        long code;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, URLErrorCode::cannotFindHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, URLErrorCode::notConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ENETDOWN, URLErrorCode::notConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, URLErrorCode::cannotConnectToHost},
        {CURLE_GOT_NOTHING, 0, URLErrorCode::networkConnectionLost},
        {CURLE_RECV_ERROR, 0, URLErrorCode::networkConnectionLost},
        {CURLE_SEND_ERROR, 0, URLErrorCode::networkConnectionLost},
        {CURLE_PARTIAL_FILE, 0, URLErrorCode::networkConnectionLost},
        {CURLE_WRITE_ERROR, 0, URLErrorCode::networkConnectionLost},
        {CURLE_PEER_FAILED_VERIFICATION, 0, URLErrorCode::secureConnectionFailed},
        {CURLE_SSL_CONNECT_ERROR, 0, URLErrorCode::secureConnectionFailed},
        {CURLE_SSL_CACERT_BADFILE, 0, URLErrorCode::secureConnectionFailed},
        {CURLE_OPERATION_TIMEDOUT, 0, URLErrorCode::timedOut},
        {CURLE_URL_MALFORMAT, 0, URLErrorCode::badURL},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, URLErrorCode::unsupportedURL},
        {CURLE_TOO_MANY_REDIRECTS, 0, URLErrorCode::unknown},
        {CURLE_OUT_OF_MEMORY, 0, URLErrorCode::unknown},
    };
    for (const auto& c : cases) {
        // With an empty detail the message is expected to fall back to libcurl's own text; a
        // non-empty detail, as checked last, replaces it.
        const auto error = URLSession::errorForCurlCode(c.result, c.osErrno, "");
        EXPECT_EQ(error.code, c.code) << "libcurl code " << c.result;
        EXPECT_FALSE(error.message.empty()) << "the message falls back to libcurl's own";
    }
    EXPECT_EQ(URLSession::errorForCurlCode(CURLE_RECV_ERROR, 0, "detail").message, "detail");
}
