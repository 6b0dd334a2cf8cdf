// The main window's arithmetic, the menu model, the input touch-bar handler and the support
// prompt's buttons: no display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/DynamicData.h"
#include "app/config/WQDiagnosis.h"
#include "app/settings/Keys.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/URLSession.h"
#include "app/shell/MainWindowLogic.h"
#include "app/shell/MenuItem.h"
#include "app/shell/SupportAlertResponse.h"
#include "app/web/WQTouchBarHandler.h"

using namespace parlivo;
using namespace parlivo::mainwindow;

TEST(MainWindowLogic, StealthAlphaFollowsStoredAlphaOnlyWhileActive) {
    struct Case { bool active; double stored; double expected; };
    // The active cases lie on 0.2 + 0.8 × stored: 0 gives 0.2, 0.5 gives 0.6 and 1 gives 1, so an
    // active window never goes fully clear; inactive, the stored value is ignored and the alpha
    // stays 1.
    for (const Case& c : {Case{true, 0.0, 0.2}, Case{true, 0.5, 0.6}, Case{true, 1.0, 1.0},
                          Case{false, 0.0, 1.0}, Case{false, 0.5, 1.0}}) {
        EXPECT_DOUBLE_EQ(stealthAlpha(c.active, c.stored), c.expected) << c.active << " " << c.stored;
    }
}

TEST(MainWindowLogic, ShakeGoesFourTimesBetweenBoundsAndEndsWhereItStarted) {
    // For a start at (100, 50) the path holds ten points: x swings 30 px either side, to 70 on odd
    // indices and 130 on even ones, y stays 50, and the last point is the start again.
    auto path = shakePath(100, 50, 1000);
    ASSERT_EQ(path.size(), 10u);  // nine segments: eight swings and the way back
    EXPECT_EQ(path.front(), (WindowPoint{100, 50}));
    EXPECT_EQ(path.back(), (WindowPoint{100, 50}));
    for (std::size_t i = 1; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(path[i].x, i % 2 ? 70.0 : 130.0);
        EXPECT_DOUBLE_EQ(path[i].y, 50.0);
    }
    // Time 0 and time 5.0 both give the start point; at shakeDuration / 18, halfway through the
    // first of nine equal segments, x lies midway between 100 and 70, at 85.
    EXPECT_EQ(shakePosition(path, 0.0, shakeDuration), (WindowPoint{100, 50}));
    EXPECT_EQ(shakePosition(path, 5.0, shakeDuration), (WindowPoint{100, 50}));
    // Halfway through the first segment.
    EXPECT_NEAR(shakePosition(path, shakeDuration / 18, shakeDuration).x, 85.0, 1e-9);
}

TEST(MainWindowLogic, FullScreenIsRestoredOnlyInTrayModeAfterAVisibleFullScreenQuit) {
    struct Case { bool dock, onScreen, fullScreen, restore; std::string_view line; };
    for (const Case& c : {Case{true, true, true, false, "Not restoring manually (0)"},
                          Case{false, false, true, false, "Not restoring manually (1)"},
                          Case{false, true, false, false, "Not restoring manually (2)"},
                          Case{false, true, true, true, "Manually restoring window"}}) {
        // Full screen comes back only with the dock icon off, the window on screen and full screen
        // at quit; a refusal's number tells which condition stopped it: 0 the dock, 1 off screen,
        // 2 not full screen.
        auto decision = restoreDecision(c.dock, c.onScreen, c.fullScreen);
        EXPECT_EQ(decision.restoreFullScreen, c.restore);
        EXPECT_EQ(decision.debugLine, c.line);
    }
}

TEST(MainWindowLogic, FrameStringsRoundTripAndRejectGarbage) {
    WindowFrame frame{-20, 35, 1024, 768};
    // x, y, width and height are joined by single spaces, and parsing that text gives an equal
    // frame, negative origin included.
    EXPECT_EQ(frameString(frame), "-20 35 1024 768");
    EXPECT_EQ(parseFrameString(frameString(frame)), frame);
    // Refused, each with an empty result: too few or too many numbers, words, a zero width, a
    // negative height, a comma decimal and a value too large to accept.
    for (std::string_view bad : {"", "1 2 3", "1 2 3 4 5", "a b c d", "1 2 0 4", "1 2 3 -4", "1,5 2 3 4",
                                 "99999999999 1 2 3"}) {
        EXPECT_FALSE(parseFrameString(bad)) << bad;
    }
    EXPECT_EQ(frameDefaultsKey("mainWindow"), "NSWindow Frame mainWindow");
}

TEST(MainWindowLogic, DragIsFreeExceptUpwardPastTheScreenTop) {
    // Pressed 30 px right of and 5 px below the window's corner; window 700 high, strip 12.
    WindowPoint initial{30, 5};
    // The origin is the pointer less the press offset: (530, 405) minus (30, 5) is (500, 400), and
    // moves to the left or downward are not limited.
    EXPECT_EQ(dragOrigin({530, 405}, initial, 0, 12, 700), (WindowPoint{500, 400}));
    EXPECT_EQ(dragOrigin({-470, 905}, initial, 0, 12, 700), (WindowPoint{-500, 900}));
    // Upward: at most until a strip's height of the window is left below the top edge.
    EXPECT_EQ(dragOrigin({530, -2000}, initial, 0, 12, 700), (WindowPoint{500, -688}));
    // Upward the origin stops at top − height + strip: with top 0 that is 0 − 700 + 12 = −688, and
    // with top 100 it is −588, so 12 px of the window stay below the edge.
    EXPECT_EQ(dragOrigin({530, -2000}, initial, 100, 12, 700), (WindowPoint{500, -588}));
}

TEST(MenuItemModel, ActivationRespectsEnabledAndHiddenAndChangesReachTheView) {
    int runs = 0;
    MenuItem item("Title", "", [&](MenuItem&) { ++runs; });
    int changes = 0;
    item.addChangeHandler([&](const MenuItem&) { ++changes; });
    item.activate();
    item.setEnabled(false);
    item.activate();
    item.setEnabled(true);
    item.setHidden(true);
    item.activate();
    // Activation runs the action only while the item is enabled and not hidden, so only the first
    // of the three activations counts.
    EXPECT_EQ(runs, 1);
    item.setState(tovak::ButtonState::on);
    item.setTitle("Other");
    // Five changes come from the two setEnabled calls, setHidden, setState and setTitle; activate
    // tells the change handler nothing.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(item.state(), tovak::ButtonState::on);
}

namespace {
struct ShellRecordingDelegate : WQTouchBarHandlerDelegate {
    std::vector<bool> calls;
    // Keeps each flag the handler passes on, in order.
    void updateTouchBarItems(bool show) override { calls.push_back(show); }
};
}  // namespace

TEST(WQTouchBarHandler, OnlyExactShowAndHideOnItsOwnChannelCount) {
    auto delegate = std::make_shared<ShellRecordingDelegate>();
    WQTouchBarHandler handler;
    handler.setDelegate(delegate);
    const std::string show = "show", hide = "hide", upper = "Show", spaced = " show";

    // Only the channel "WQTouchBarHandler" with exactly "show" or "hide" counts; a capitalised or
    // padded word, a null body and another channel are ignored, so only this first hide reaches
    // the delegate.
    handler.didReceiveScriptMessage("WQTouchBarHandler", &hide);  // before any show: still told
    handler.didReceiveScriptMessage("WQTouchBarHandler", &upper);
    handler.didReceiveScriptMessage("WQTouchBarHandler", &spaced);
    handler.didReceiveScriptMessage("WQTouchBarHandler", nullptr);  // a number or a dictionary
    handler.didReceiveScriptMessage("otherHandler", &show);
    EXPECT_FALSE(handler.showTouchBarItems());
    handler.didReceiveScriptMessage("WQTouchBarHandler", &show);
    handler.didReceiveScriptMessage("WQTouchBarHandler", &show);
    EXPECT_TRUE(handler.showTouchBarItems());
    // Each exact message is passed on even when the flag is unchanged, so two shows give two true
    // calls.
    EXPECT_EQ(delegate->calls, (std::vector<bool>{false, true, true}));

    delegate.reset();  // the web view is gone
    // With the delegate released, the handler still takes the hide and updates its own flag.
    handler.didReceiveScriptMessage("WQTouchBarHandler", &hide);
    EXPECT_FALSE(handler.showTouchBarItems());
    EXPECT_TRUE(WQTouchBarHandler::inputTouchBarIdentifier().ends_with(".webViewInputTouchBar"));
}

// Going back does nothing. With no mail program set up (none in the test's own folders),
// "Contact Support" says so, naming the address.
TEST(SupportAlertResponse, GoingBackDoesNothingAndASupportMailWithNoMailProgramNamesTheAddress) {
    std::vector<std::string> notOpened;
    const auto record = [&](const std::string& address) { notOpened.push_back(address); };
    // An empty configuration and a diagnosis built from the standard defaults, the main bundle and
    // default system info are enough for both responses.
    auto configuration = DynamicData::create(platform::URLSession::shared(), {});
    WQDiagnosis diagnosis(platform::UserDefaults::standard(), platform::Bundle::main(), platform::SystemInfo());
    handleSupportAlertResponse(SupportAlertResponse::back, *configuration, diagnosis, record);
    EXPECT_TRUE(notOpened.empty());
    handleSupportAlertResponse(SupportAlertResponse::contactSupport, *configuration, diagnosis, record);
    // With no mail program, contactSupport hands the callback exactly one address, the support
    // address.
    EXPECT_EQ(notOpened, std::vector<std::string>{std::string(constants::supportAddress)});
}
