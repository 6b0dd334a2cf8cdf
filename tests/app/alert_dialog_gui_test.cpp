/*
 * Drives WQAlertCenter with the real GTK dialog presenter and checks the dialogs on screen and the
 * answers sent to a fake page. Each test posts a request, waits in the GTK main loop for a visible
 * Gtk::MessageDialog among the toplevels, checks how it looks and where it sits, then presses a
 * button or emits "close" and waits for the answer script. The helpers poll through
 * testsupport::runLoopUntil, so the checks depend on the loop running between steps. The last test
 * writes the standard settings' privacy flag and posts the change notification, and checks that
 * alerts hide and stay unanswered until the flag is cleared.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <memory>

#include "tests/app/FakeJavaScriptEvaluator.h"
#include "tests/support/GateFollowsLock.h"
#include "tests/support/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "platform/ui/Appearance.h"
#include "app/web/WQAlertCenter.h"
#include "app/web/WQAlertDialog.h"

using namespace parlivo;
using platform::PropertyList;

namespace {

class DialogTestCenter : public WQAlertCenter {
public:
    // Behind the gate over the standard settings' lock: a test locks by writing "privacyLockdown".
    explicit DialogTestCenter(std::string appearance)
        : WQAlertCenter(testsupport::standardGate(), std::move(appearance)) {
        // The presenter is built over the same gate as the center, so both react to the same lock.
        setPresenter(makeAlertDialogPresenter(testsupport::standardGate()));
    }
};

class AlertDialogTest : public testing::Test {
protected:
    // GTK and gtkmm are set up once for the whole suite, before any test creates widgets.
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    std::shared_ptr<FakeJavaScriptEvaluator> page = std::make_shared<FakeJavaScriptEvaluator>();

    void post(WQAlertCenter& center, int64_t id, PropertyList::Array titles) {
        center.didReceiveScriptMessage(platform::ScriptMessage{
            "WQAlertHandler",
            PropertyList(PropertyList::Dictionary{{"id", id},
                                                  {"title", "Leave group?"},
                                                  {"message", "You can <b>rejoin</b> later."},
                                                  {"buttonTitles", PropertyList(std::move(titles))}}),
            page});
    }

    // Scans all toplevel windows and keeps only the message dialogs that are currently visible.
    static std::vector<Gtk::MessageDialog*> visibleAlerts() {
        std::vector<Gtk::MessageDialog*> found;
        for (auto* window : Gtk::Window::list_toplevels())
            if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible())
                found.push_back(dialog);
        return found;
    }
    // The alert on screen, once it is there.
    static Gtk::MessageDialog* openAlert() {
        testsupport::runLoopUntil([&] { return !visibleAlerts().empty(); });
        const auto found = visibleAlerts();
        // Returns null when more than one alert is visible, so a test sees a failure instead of
        // picking one at random.
        return found.size() == 1 ? found[0] : nullptr;
    }
    static bool alertGone() {
        // Returns what runLoopUntil reports, so EXPECT_TRUE fails if an alert is still visible
        // when it stops waiting.
        return testsupport::runLoopUntil([] { return visibleAlerts().empty(); });
    }

    static std::vector<Gtk::Button*> buttons(Gtk::MessageDialog& dialog) {
        std::vector<Gtk::Button*> result;
        // Only Button children of the action area count; other widgets there are skipped.
        for (auto* child : dialog.get_action_area()->get_children())
            if (auto* button = dynamic_cast<Gtk::Button*>(child)) result.push_back(button);
        return result;
    }

    bool answered(const std::string& script) {
        // Waits for the first script, then requires that it is the only one and matches exactly.
        return testsupport::runLoopUntil([&] { return !page->scripts.empty(); }) &&
               page->scripts == std::vector<std::string>{script};
    }
};

}  // namespace

TEST_F(AlertDialogTest, SitsOnTheWindowAndAnswersThePressedButton) {
    auto window = std::make_shared<Gtk::Window>();
    window->show();
    DialogTestCenter center{std::string(platform::Appearance::kVibrantDark)};
    center.setWindow(window);
    // The integer makes no button, so two buttons are shown, for positions 0 and 2.
    post(center, 4, {"Leave_Now", PropertyList(int64_t(0)), "Cancel"});

    Gtk::MessageDialog* dialog = openAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_transient_for(), window.get());
    EXPECT_TRUE(dialog->get_modal());
    EXPECT_EQ(dialog->property_text().get_value(), "Leave group?");
    EXPECT_EQ(dialog->property_secondary_text().get_value(), "You can <b>rejoin</b> later.");
    // The markup tags in the message are shown as literal text.
    EXPECT_FALSE(dialog->property_secondary_use_markup().get_value());
    // The dark appearance shows up as the "parlivo-dark" style class on the dialog.
    EXPECT_TRUE(dialog->get_style_context()->has_class("parlivo-dark"));
    const auto shown = buttons(*dialog);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->get_label(), "Leave_Now");
    EXPECT_FALSE(shown[0]->get_use_underline());  // the page's underscore is no mnemonic
    EXPECT_EQ(shown[1]->get_label(), "Cancel");

    // Cancel is the second shown button but position 2 of the request, hence callback(4, 2).
    shown[1]->clicked();
    EXPECT_TRUE(answered("wqAlertCenter.callback(4, 2);"));
    EXPECT_TRUE(alertGone());
}

TEST_F(AlertDialogTest, EscapeEndsTheAlertWithTheNoButtonAnswer) {
    auto window = std::make_shared<Gtk::Window>();
    window->show();
    DialogTestCenter center{std::string(platform::Appearance::kVibrantLight)};
    center.setWindow(window);
    post(center, 5, {"OK"});
    Gtk::MessageDialog* dialog = openAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->get_style_context()->has_class("parlivo-light"));
    g_signal_emit_by_name(dialog->gobj(), "close");  // what the Escape key does
    // Closing the dialog counts as dismissal and answers -1.
    EXPECT_TRUE(answered("wqAlertCenter.callback(5, -1);"));
    EXPECT_TRUE(alertGone());
}

TEST_F(AlertDialogTest, WithoutAWindowItIsAFreeDialogThatDoesNotHoldTheLoop) {
    DialogTestCenter center{std::string(platform::Appearance::kVibrantLight)};
    post(center, 6, {});  // no titles: the platform's own OK
    Gtk::MessageDialog* dialog = openAlert();  // reached only because present() returned
    ASSERT_NE(dialog, nullptr);
    // Without a window the dialog is neither transient nor modal.
    EXPECT_EQ(dialog->get_transient_for(), nullptr);
    EXPECT_FALSE(dialog->get_modal());
    const auto shown = buttons(*dialog);
    ASSERT_EQ(shown.size(), 1u);
    // The only button is the platform's OK, not a page button, so pressing it answers -1.
    shown[0]->clicked();
    EXPECT_TRUE(answered("wqAlertCenter.callback(6, -1);"));
    EXPECT_TRUE(alertGone());
}

// The privacy lock engages while an alert is open (the user went idle): the alert steps aside,
// unanswered, and one the page asks for meanwhile waits; both come once the lock is released.
TEST_F(AlertDialogTest, BehindThePrivacyLockNoAlertShowsAndNoneIsAnswered) {
    auto setLocked = [](bool locked) {  // as the settings model does it
        platform::UserDefaults::standard().setBool(std::string(keys::privacyLockdown), locked);
        platform::NotificationCenter::defaultCenter().post(names::privacyChanged);
    };
    auto window = std::make_shared<Gtk::Window>();
    window->show();
    DialogTestCenter center{std::string(platform::Appearance::kVibrantLight)};
    center.setWindow(window);
    post(center, 7, {"Stay"});
    Gtk::MessageDialog* first = openAlert();
    ASSERT_NE(first, nullptr);

    // Locking hides the open alert without answering it.
    setLocked(true);
    EXPECT_TRUE(alertGone());
    post(center, 8, {"OK"});
    // Runs pending idle work, so a deferred show would already have happened if the lock did not
    // hold it back.
    ASSERT_TRUE(testsupport::drainIdleWork());
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_TRUE(page->scripts.empty()) << "nothing is answered behind the lock";

    setLocked(false);
    // After unlocking, both the hidden alert and the queued one are on screen.
    ASSERT_TRUE(testsupport::runLoopUntil([] { return visibleAlerts().size() == 2; }));
    buttons(*first)[0]->clicked();
    // "Stay" is position 0 of request 7.
    EXPECT_TRUE(answered("wqAlertCenter.callback(7, 0);"));
    // openAlert returns a dialog only when exactly one is visible, so this finds the second alert
    // once the answered first has left.
    Gtk::MessageDialog* second = openAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    buttons(*second)[0]->clicked();
    // The second answer arrives after the first, so it is at index 1.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return page->scripts.size() == 2; }));
    EXPECT_EQ(page->scripts[1], "wqAlertCenter.callback(8, 0);");
    EXPECT_TRUE(alertGone());
}
