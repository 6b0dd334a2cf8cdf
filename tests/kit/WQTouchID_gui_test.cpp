/*
 * Tests WQTouchID against a fake fprintd on a private session bus. The tests cover whether
 * fingerprint support is reported, how a verification claims a reader, verifies any finger and
 * releases the reader, and how its single answer reaches the handler on the main thread. Support
 * is asked of fprintd in the background, kept, and announced to observers, and the tests wait on
 * those announcements rather than on fixed delays. Verifications that fprintd never decides let
 * the tests drive cancel, destruction, fprintd leaving the bus, a forged verdict and a change of
 * default reader while a verification is under way.
 */
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakeFprintd.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunLoop.h"
#include "kit/WQTouchID.h"
#include "platform/foundation/MainQueue.h"
#include "platform/system/LocalAuthentication.h"
#include "platform/system/SessionBus.h"

using platform::LocalAuthentication;
using tovak::WQTouchID;

namespace {

using testsupport::FakeFprintd;
// The object paths and interface the fake serves; the forgery test emits on them by hand to pose
// as fprintd.
constexpr const char* kDevicePath = FakeFprintd::devicePath;
constexpr const char* kSecondDevicePath = FakeFprintd::secondDevicePath;
constexpr const char* kDeviceInterface = FakeFprintd::deviceInterface;

class TouchIDTest : public ::testing::Test {
protected:
    // Set once for the suite, with overwrite on, so the program looks for fprintd on the session
    // bus, where the fake registers.
    static void SetUpTestSuite() { setenv("PARLIVO_FPRINT_BUS", "session", 1); }

    // results gets one entry per handler call; onMainThread stays true only if every call ran on
    // the main thread.
    struct Answers {
        std::vector<bool> results;
        bool onMainThread = true;
    };
    // The handler captures answers by reference, so answers must outlive any verification that can
    // still call it.
    std::function<void(bool)> recordInto(Answers& answers) {
        return [&answers](bool ok) {
            answers.results.push_back(ok);
            answers.onMainThread = answers.onMainThread && platform::MainQueue::isMainThread();
        };
    }
    // Waits for the first answer. A second one would come from the same main-loop work that
    // gave the first, so everything queued after it is let run before the check.
    bool answered(Answers& answers) {
        // Waits up to five seconds for a first answer; the drain runs whether or not one came, and
        // both must succeed.
        const bool any = testsupport::runLoopUntil([&] { return !answers.results.empty(); }, 5.0);
        return testsupport::drainMainQueue() && any;
    }
    // Asks fprintd again and waits for its answer: supported() then tells what it says now.
    bool fprintdAnswered(WQTouchID& touchID) {
        bool heard = false;
        // The observer is added before supported() sends the new query, so the announcement of its
        // answer cannot be missed.
        auto token = WQTouchID::addSupportObserver([&] { heard = true; });
        (void)touchID.supported();
        return testsupport::runLoopUntil([&] { return heard; });
    }

    // Starts a verification that fprintd never decides, and waits until it is under way.
    bool startUndecidedVerification(WQTouchID& touchID, Answers& answers) {
        // With verdict never, fprintd starts verifying but sends no result, so the verification
        // stays open until the test ends it.
        fprintd.with([](auto& s) { s.verdict = FakeFprintd::Verdict::never; });
        // The order matters: the fake must be up and support known first, since authenticate
        // refuses while unsupported (first test). Then the test waits until the fake has counted
        // one verify start, so the reader is really claimed before the test acts on it.
        return fprintd.start() && fprintdAnswered(touchID) && touchID.authenticate("Unlock", recordInto(answers)) &&
               testsupport::runLoopUntil([&] { return fprintd.snapshot().verifyStarts == 1; });
    }

    // The fixture's fake is configured through with() and then started; the first test never
    // starts it, so no fprintd is on the bus there.
    FakeFprintd fprintd;
};

}  // namespace

TEST_F(TouchIDTest, NotSupportedWithoutFprintdADeviceOrAnEnrolledFinger) {
    // The fixture's fake is never started in this test, so nothing answers the support query and
    // the answer is no.
    WQTouchID noService;
    Answers answers;
    ASSERT_TRUE(fprintdAnswered(noService));
    EXPECT_FALSE(noService.supported());
    EXPECT_FALSE(noService.authenticate("Unlock", recordInto(answers)));

    struct Case {
        const char* what;
        bool hasDevice;
        std::vector<std::string> fingers;
    } cases[] = {{"no device", false, {"left-thumb"}}, {"no enrolled finger", true, {}}};
    for (const auto& c : cases) {
        FakeFprintd fake;
        fake.with([&](auto& s) {
            s.hasDevice = c.hasDevice;
            s.fingers = c.fingers;
        });
        ASSERT_TRUE(fake.start());
        WQTouchID touchID;
        ASSERT_TRUE(fprintdAnswered(touchID)) << c.what;
        EXPECT_FALSE(touchID.supported()) << c.what;
        EXPECT_FALSE(touchID.authenticate("Unlock", recordInto(answers))) << c.what;
        // An unsupported authenticate refuses before claiming any reader.
        EXPECT_EQ(fake.snapshot().claims, 0) << c.what;
    }
    // Drains the main queue so any late handler call would show; answers is shared by all three
    // refusals, so one empty check covers them all.
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(answers.results.empty()) << "the handler is never called when nothing started";
}

TEST_F(TouchIDTest, VerifiesAndAnswersOnceOnTheMainThread) {
    struct Case {
        const char* what;
        FakeFprintd::Verdict verdict;
        bool expected;
    } cases[] = {
        {"match", FakeFprintd::Verdict::match, true},
        {"no match", FakeFprintd::Verdict::noMatch, false},
        {"a retry is not the end", FakeFprintd::Verdict::retryThenMatch, true},
    };
    // A retry status in the middle does not end the verification: only the final match answers,
    // giving exactly one true.
    for (const auto& c : cases) {
        FakeFprintd fake;
        fake.with([&](auto& s) { s.verdict = c.verdict; });
        ASSERT_TRUE(fake.start());
        WQTouchID touchID;
        ASSERT_TRUE(fprintdAnswered(touchID)) << c.what;
        EXPECT_TRUE(touchID.supported()) << c.what;
        Answers answers;
        ASSERT_TRUE(touchID.authenticate("Unlock the window", recordInto(answers))) << c.what;
        // authenticate returns before the answer; the handler runs later from the main loop.
        EXPECT_TRUE(answers.results.empty()) << "the answer comes later";
        ASSERT_TRUE(answered(answers)) << c.what;
        EXPECT_EQ(answers.results, std::vector<bool>{c.expected}) << c.what;
        EXPECT_TRUE(answers.onMainThread);
        // The release can come after the answer, so the test waits for it instead of checking at
        // once.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return fake.snapshot().releases == 1; })) << c.what;
        const auto state = fake.snapshot();
        // The claim is made with an empty user name, which the expectation takes as the current
        // user; "any" lets whichever enrolled finger is presented count.
        EXPECT_EQ(state.claimedUser, "") << "the current user";
        EXPECT_EQ(state.verifiedFinger, "any");
        EXPECT_EQ(state.claims, 1);
    }
}

// The capability is kept and followed: fprintd is asked in the background, its answer reaches
// observers without anyone asking again, and an enrolment it announces is heard.
TEST_F(TouchIDTest, SupportFollowsFprintdWithoutWaitingForIt) {
    // Starts with no enrolled fingers, so the first answer is no.
    fprintd.with([](auto& s) { s.fingers.clear(); });
    ASSERT_TRUE(fprintd.start());
    WQTouchID touchID;
    ASSERT_TRUE(fprintdAnswered(touchID));
    EXPECT_FALSE(touchID.supported());

    bool heard = false;
    auto token = WQTouchID::addSupportObserver([&] { heard = true; });
    fprintd.with([](auto& s) { s.fingers = {"left-index-finger"}; });
    fprintd.emitEnrollCompleted();  // nobody asks: the signal is enough
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return heard; }));
    // The platform's biometry status follows the same refreshed answer as supported().
    EXPECT_EQ(LocalAuthentication::biometry(), LocalAuthentication::Biometry::available);
    EXPECT_TRUE(touchID.supported());
}

TEST_F(TouchIDTest, CancelWithdrawsTheVerificationAndTheNextCallStartsFresh) {
    WQTouchID touchID;
    Answers first;
    ASSERT_TRUE(startUndecidedVerification(touchID, first));
    // cancel ends the undecided verification, and canceled() reports it right away.
    touchID.cancel();
    EXPECT_TRUE(touchID.canceled());
    // The handler still gets exactly one answer, false, and the fake then sees one verify stop and
    // one release.
    ASSERT_TRUE(answered(first));
    EXPECT_EQ(first.results, std::vector<bool>{false});
    EXPECT_TRUE(first.onMainThread);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return fprintd.snapshot().releases == 1; }));
    EXPECT_EQ(fprintd.snapshot().verifyStops, 1);

    // After the cancelled run has answered, canceled() reads false again, so the next authenticate
    // starts clean and can succeed.
    EXPECT_TRUE(touchID.supported());
    EXPECT_FALSE(touchID.canceled());
    fprintd.with([](auto& s) { s.verdict = FakeFprintd::Verdict::match; });
    Answers second;
    ASSERT_TRUE(touchID.authenticate("Unlock", recordInto(second)));
    ASSERT_TRUE(answered(second));
    EXPECT_EQ(second.results, std::vector<bool>{true});
}

// The lock screen that made the request is gone: the reader must not stay claimed and the
// handler must not reach what is left of it.
TEST_F(TouchIDTest, DestroyingItStopsTheVerificationReleasesTheReaderAndCallsNothing) {
    Answers answers;
    {
        // The object is destroyed at the end of this block, with its verification still undecided.
        WQTouchID touchID;
        ASSERT_TRUE(startUndecidedVerification(touchID, answers));
    }
    // Destruction alone stops the verification and releases the reader, as the fake's counts show.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return fprintd.snapshot().releases == 1; }));
    EXPECT_EQ(fprintd.snapshot().verifyStops, 1);
    ASSERT_TRUE(testsupport::drainMainQueue());
    // The handler is never called, even though the answers it refers to are still alive.
    EXPECT_TRUE(answers.results.empty());
}

TEST_F(TouchIDTest, FprintdGoingAwayEndsTheVerificationWithFailure) {
    WQTouchID touchID;
    Answers answers;
    ASSERT_TRUE(startUndecidedVerification(touchID, answers));
    // fprintd leaving the bus mid-verification ends it with a single false.
    fprintd.stop();
    ASSERT_TRUE(answered(answers));
    EXPECT_EQ(answers.results, std::vector<bool>{false});
}

TEST_F(TouchIDTest, AVerdictFromAnyoneButFprintdIsIgnored) {
    WQTouchID touchID;
    Answers answers;
    ASSERT_TRUE(startUndecidedVerification(touchID, answers));

    // Another program on the bus forges the reader's "match", then sends a marker: the bus keeps
    // its messages in order, so the forgery has been seen when the marker arrives.
    GDBusConnection* impostor = testsupport::newSessionBusConnection();
    ASSERT_TRUE(impostor);
    bool markerSeen = false;
    // The marker is watched on the program's own connection, filtered by the impostor's unique
    // name, so it arrives through the same connection as the forged VerifyStatus.
    GDBusConnection* ours = platform::sessionBus();  // where the program hears fprintd
    const guint marker = g_dbus_connection_signal_subscribe(
        ours, g_dbus_connection_get_unique_name(impostor), "test.Marker", "Marker", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            *static_cast<bool*>(data) = true;
        },
        &markerSeen, nullptr);
    // A round trip, so the bus has the marker's match rule before anything is sent.
    GVariant* pong = g_dbus_connection_call_sync(ours, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // The Ping reply comes after the bus has handled the earlier subscribe, so the marker's match
    // rule is in place before anything is emitted.
    if (pong) g_variant_unref(pong);
    // A forged "verify-match" on the real device path and interface, broadcast with no
    // destination.
    g_dbus_connection_emit_signal(impostor, nullptr, kDevicePath, kDeviceInterface, "VerifyStatus",
                                  g_variant_new("(sb)", "verify-match", TRUE), nullptr);
    g_dbus_connection_emit_signal(impostor, nullptr, "/", "test.Marker", "Marker", nullptr, nullptr);
    // Flushing sends both signals before the wait starts.
    g_dbus_connection_flush_sync(impostor, nullptr, nullptr);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return markerSeen; }));
    // After the marker arrives, draining lets any main-queue work queued in response to the
    // forgery run before the check.
    ASSERT_TRUE(testsupport::drainMainQueue());
    g_dbus_connection_signal_unsubscribe(ours, marker);
    g_dbus_connection_close_sync(impostor, nullptr, nullptr);
    g_object_unref(impostor);
    EXPECT_TRUE(answers.results.empty()) << "a forged verdict was taken";

    // Cancelling still gives exactly one false, which shows the forgery left the verification
    // open.
    touchID.cancel();
    ASSERT_TRUE(answered(answers));
    EXPECT_EQ(answers.results, std::vector<bool>{false});
}

TEST_F(TouchIDTest, TheClaimedDeviceIsTheOneReleasedWhenTheDefaultChangesMeanwhile) {
    WQTouchID touchID;
    Answers answers;
    ASSERT_TRUE(startUndecidedVerification(touchID, answers));
    // The default reader changes while the verification on the first reader is still running.
    fprintd.with([](auto& s) { s.defaultDevice = kSecondDevicePath; });
    ASSERT_TRUE(fprintdAnswered(touchID)) << "asks fprintd again and learns of the other reader";
    EXPECT_TRUE(touchID.supported());
    touchID.cancel();
    ASSERT_TRUE(answered(answers));
    EXPECT_EQ(answers.results, std::vector<bool>{false});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return fprintd.snapshot().releases == 1; }));
    // The release goes to the reader that was claimed, not to the new default.
    EXPECT_EQ(fprintd.snapshot().releasedDevices, std::vector<std::string>{kDevicePath});
}

TEST_F(TouchIDTest, CapabilityIsAskedWithoutWaitingAndKeptForLater) {
    std::vector<bool> answers;
    auto record = [&answers](bool supported) {
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        answers.push_back(supported);
    };
    // No fprintd on the bus: "no", later, never at once.
    WQTouchID::checkSupported(record);
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(answers[0]);
    // The answer is also kept: cachedSupported() now holds false.
    EXPECT_EQ(WQTouchID::cachedSupported(), false);

    // With a reader and a finger: two questions on their way share one answer.
    fprintd.start();
    // Two checks are made while a query is in flight; answers reaches 3, the earlier no plus one
    // answer per pending call.
    WQTouchID::checkSupported(record);
    WQTouchID::checkSupported(record);
    EXPECT_EQ(WQTouchID::cachedSupported(), false) << "the old answer stands until the new one comes";
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return answers.size() == 3; }));
    EXPECT_TRUE(answers[1] && answers[2]);
    EXPECT_EQ(WQTouchID::cachedSupported(), true);
    // Finding out about support claims no reader.
    EXPECT_EQ(fprintd.snapshot().claims, 0) << "asking claims no device";
}
