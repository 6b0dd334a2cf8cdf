// libcurl is opened at the first transfer, not with the program's libraries: before main() it
// and the dozen libraries it brings cost every start time. A file of its own, so that no other
// case's transfer has opened it in this process first.
#include <gtest/gtest.h>

#include <string>

#include "platform/system/URLSession.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MappedFiles.h"
#include "tests/support/URLTask.h"

namespace {

bool curlIsLoaded() { return testsupport::mapsFileContaining("/libcurl"); }

TEST(URLSessionLoading, LibcurlIsOpenedAtTheFirstTransferAndServesIt) {
    ASSERT_FALSE(curlIsLoaded()) << "libcurl came with the program's libraries";
    platform::URLSession session({"", "test"});
    EXPECT_FALSE(curlIsLoaded()) << "a session that has transferred nothing opened libcurl";

    testsupport::LoopbackHTTPServer server(
        {{"/", {testsupport::LoopbackHTTPServer::response("200 OK", "the answer", "Content-Type: text/plain\r\n")}}});
    platform::URLRequest request;
    request.url = server.url("/");
    const auto outcome = testsupport::runTask(session, request);
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_EQ(outcome.text(), "the answer");
    EXPECT_TRUE(curlIsLoaded());

    // Its messages for the codes a transfer can end with come from it too, now it is open.
    EXPECT_EQ(platform::URLSession::errorForCurlCode(7, 0, "").message, "Couldn't connect to server");
}

}  // namespace
