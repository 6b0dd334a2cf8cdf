// Chat links from a browser or another program, end to end: a second start of the real program
// with a link hands it to the first, which loads the page at the configuration's address for that
// chat, with the number and the text in it; a link that carries anything else loads nothing (a
// good link after it is the next page the stand-in sees).
#include <gtest/gtest.h>

#include "tests/e2e/WebHostRun.h"

using namespace e2e;

namespace {

class ChatLinksEndToEnd : public ::testing::Test {
protected:
    // Starts the program again with `link`; the running one takes it and the second ends.
    void handOver(const std::string& link) {
        auto second = HostedProgram::parlivo(run.server, run.home.options({{"-de", link}, {}, {}}));
        EXPECT_TRUE(second->process().waitForExit(60)) << second->output();
        EXPECT_EQ(second->process().exitStatus(), 0) << second->output();
    }

    WebHostRun run;
};

}  // namespace

TEST_F(ChatLinksEndToEnd, ALinkToASecondStartOpensItsChatInTheFirstAndAHostileOneNothing) {
    ASSERT_TRUE(run.start());
    const size_t mark = run.server.mark();
    handOver("https://wa.me/491701234567?text=Hi&next=https%3A%2F%2Fevil.example");
    handOver("javascript:alert(1)");
    handOver("whatsapp://send?phone=%2B49%20170%201234567&text=Hello%20there%0Asecond%20line%20%3Cb%3E");
    auto ready = run.server.waitForReady(60, mark);
    ASSERT_TRUE(ready) << run.program->output();
    EXPECT_EQ(ready->value["url"].stringOr(),
              run.server.origin() + "/?chat=send&phone=491701234567&text=Hello%20there%0Asecond%20line%20%3Cb%3E");
    EXPECT_TRUE(run.server.waitForEvent("didStartup", 60, ready->index));

    // The short form too, while the page has started up.
    const size_t again = run.server.mark();
    handOver("https://api.whatsapp.com/send?phone=15551234567");
    auto next = run.server.waitForReady(60, again);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value["url"].stringOr(), run.server.origin() + "/?chat=send&phone=15551234567&text=");
}
