// The modal progress sheet as a real dialog over a window: its lines, its progress bar, its
// stop button (and Escape) running the stop action while the sheet stays; the window host's
// sheets and messages, which step aside while the privacy lock is on; and a conversion stopped
// with the real button sending nothing.
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <cmath>
#include <limits>

#include "tests/app/MediaFixtures.h"
#include "tests/support/GateFollowsLock.h"
#include "tests/support/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AssetExportSession.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/media/WQMediaConversionChain.h"
#include "app/media/WQModalProgressWindowController.h"

using namespace mediafixtures;
using parlivo::WQMediaConversionWindowHost;
using parlivo::WQModalProgressWindowController;

namespace {

// Fixture for every test here: GTK is set up once per suite, and each test gets a fresh, shown
// parent window for its sheets and messages to sit over.
class ModalProgressSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // gtk_init must run before any widget is made; the gtkmm call lets the C++ wrappers, such
        // as the Gtk::Dialog behind each sheet, be made for GTK objects.
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }
    void SetUp() override {
        parent.set_title("Parlivo");
        // The parent is shown first so that a sheet made transient for it can be mapped over a
        // real window.
        parent.show();
    }
    Gtk::Window parent;
};

// Records the sheets it makes, so the test can press their buttons.
class RecordingConversionHost : public WQMediaConversionWindowHost {
public:
    using WQMediaConversionWindowHost::WQMediaConversionWindowHost;
    // Holding the shared pointers keeps each made sheet alive for the test; an entry is null if
    // the base host returned something other than a WQModalProgressWindowController.
    std::vector<std::shared_ptr<WQModalProgressWindowController>> sheets;
    std::shared_ptr<parlivo::WQModalProgressSheet> makeProgressSheet(const std::string& title,
                                                                    const std::optional<std::string>& subTitle,
                                                                    std::function<void()> stopAction) override {
        // The base host does the real work; the override only records the result and hands it back
        // unchanged.
        auto sheet = WQMediaConversionWindowHost::makeProgressSheet(title, subTitle, std::move(stopAction));
        sheets.push_back(std::dynamic_pointer_cast<WQModalProgressWindowController>(sheet));
        return sheet;
    }
};

// Stands in for the web page: it keeps each script it is given and never calls the completion, so
// the test can read exactly what the chain sent.
class CollectingPage : public platform::JavaScriptEvaluator {
public:
    std::vector<std::string> scripts;
    void evaluateJavaScript(const std::string& script, Completion) override { scripts.push_back(script); }
};

}  // namespace

TEST_F(ModalProgressSheetTest, LinesAndProgressFollowWhatTheSheetWasGiven) {
    struct Case {
        std::optional<std::string> title, subTitle;
        std::string shownTitle;
        bool subtitleShown;
    };
    // A missing title falls back to "Loading ...", and a missing subtitle hides its line; an empty
    // subtitle is a different case and is still shown.
    const Case cases[] = {
        {"Converting Video", "holiday.mov", "Converting Video", true},
        {"Converting Video", std::nullopt, "Converting Video", false},
        {"Converting Video", "", "Converting Video", true},  // an empty line, not a hidden one
        {std::nullopt, std::nullopt, "Loading ...", false},
    };
    for (const auto& c : cases) {
        // A null stop action is allowed here; these cases only look at the labels.
        auto sheet = WQModalProgressWindowController::create(testsupport::standardGate(), c.title, c.subTitle, nullptr, &parent);
        ASSERT_TRUE(sheet->window());
        sheet->beginSheet();
        EXPECT_EQ(sheet->labelTextField()->get_text(), c.shownTitle);
        EXPECT_EQ(sheet->subtitleTextField()->get_visible(), c.subtitleShown);
        if (c.subtitleShown) {
            EXPECT_EQ(sheet->subtitleTextField()->get_text(), *c.subTitle);
        }
        // Loading the window again gives the same state.
        sheet->windowDidLoad();
        EXPECT_EQ(sheet->labelTextField()->get_text(), c.shownTitle);
        EXPECT_EQ(sheet->subtitleTextField()->get_visible(), c.subtitleShown);
    }

    auto sheet = WQModalProgressWindowController::create(testsupport::standardGate(), "Converting Video", std::nullopt, nullptr, &parent);
    // The bar is held to 0...1: -1 gives 0, 7 gives 1, and NaN gives 0 rather than being passed to
    // GTK.
    for (auto [reported, shown] : {std::pair{0.35, 0.35}, std::pair{1.0, 1.0}, std::pair{-1.0, 0.0},
                                   std::pair{7.0, 1.0}, std::pair{std::nan(""), 0.0}}) {
        sheet->progressDidChange(reported);
        EXPECT_DOUBLE_EQ(sheet->progressIndicator()->get_fraction(), shown) << reported;
    }
}

TEST_F(ModalProgressSheetTest, StopRunsTheActionEveryTimeAndTheSheetStaysUntilEnded) {
    int stops = 0;
    auto sheet = WQModalProgressWindowController::create(testsupport::standardGate(), "Converting Video", "a.mov", [&] { ++stops; }, &parent);
    sheet->beginSheet();
    Gtk::Dialog& dialog = *sheet->window();
    // Mapping happens in the main loop, not inside beginSheet, so the loop is run until the dialog
    // is on screen.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return dialog.get_mapped(); }));
    EXPECT_TRUE(dialog.get_modal());
    EXPECT_EQ(dialog.get_transient_for(), &parent);

    // Each click runs the action, so two clicks count 2; stopping only asks, and the dialog stays
    // visible until endSheet.
    sheet->stopButton()->clicked();
    sheet->stopButton()->clicked();
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(dialog.get_visible());

    // Escape (the dialog's close) asks to stop as well; the dialog is not destroyed.
    GdkEventAny event{};
    // A zeroed GdkEventAny with only the type and the dialog's own GdkWindow is enough to go
    // through the dialog's delete handling, as a window-manager close would.
    event.type = GDK_DELETE;
    event.window = dialog.get_window()->gobj();
    dialog.event(reinterpret_cast<GdkEvent*>(&event));
    EXPECT_EQ(stops, 3);
    EXPECT_TRUE(dialog.get_visible());

    // endSheet is what hides the dialog; the stop action never does.
    sheet->endSheet();
    EXPECT_FALSE(dialog.get_visible());
    sheet->endSheet();  // harmless twice

    // Without a stop action the button does nothing.
    auto quiet = WQModalProgressWindowController::create(testsupport::standardGate(), "Converting Video", std::nullopt, nullptr, &parent);
    // With no stop action, a click must be a no-op and must not call an empty std::function.
    quiet->stopButton()->clicked();
}

TEST_F(ModalProgressSheetTest, TheWindowHostShowsSheetsAndMessagesOverItsWindow) {
    WQMediaConversionWindowHost windowless(testsupport::standardGate(), nullptr);
    // A host without a parent window makes no sheet and returns null, so callers must check the
    // result.
    EXPECT_FALSE(windowless.makeProgressSheet("Converting Video", std::nullopt, [] {}));

    WQMediaConversionWindowHost host(testsupport::standardGate(), &parent);
    auto sheet = std::dynamic_pointer_cast<WQModalProgressWindowController>(
        host.makeProgressSheet("Converting Video", "b.mov", [] {}));
    ASSERT_TRUE(sheet && sheet->window());
    EXPECT_EQ(sheet->window()->get_transient_for(), &parent);
    EXPECT_FALSE(sheet->window()->get_visible());  // made, not begun

    host.presentMessage("“big.mov” is too large to send.", "Files sent this way can be up to 100 MB each.");
    ASSERT_EQ(host.messages().size(), 1u);
    Gtk::MessageDialog& message = *host.messages().front();
    EXPECT_TRUE(message.get_visible());
    EXPECT_EQ(message.get_transient_for(), &parent);
    EXPECT_EQ(message.property_text().get_value(), "“big.mov” is too large to send.");
    EXPECT_EQ(message.property_secondary_text().get_value(), "Files sent this way can be up to 100 MB each.");
    // Answering the message takes it out of the host's list, which is how the test sees that it
    // was dismissed.
    message.response(Gtk::RESPONSE_OK);
    EXPECT_TRUE(host.messages().empty());
}

// They name the user's file: while the lock is on they are hidden (the conversion goes on), and
// what is still there after the release comes back; a sheet ended meanwhile stays gone.
TEST_F(ModalProgressSheetTest, SheetsAndMessagesStepAsideWhileTheLockIsOn) {
    // The default is written before the notification is posted, so whatever reacts to the
    // notification reads the new value.
    auto setLocked = [](bool locked) {  // as the settings model does it
        platform::UserDefaults::standard().setBool(std::string(parlivo::keys::privacyLockdown), locked);
        platform::NotificationCenter::defaultCenter().post(parlivo::names::privacyChanged);
    };
    // The standard defaults are shared, so the test first makes sure it starts unlocked.
    setLocked(false);
    WQMediaConversionWindowHost host(testsupport::standardGate(), &parent);
    auto staying = std::dynamic_pointer_cast<WQModalProgressWindowController>(
        host.makeProgressSheet("Converting Video", "a.mov", [] {}));
    auto ending = std::dynamic_pointer_cast<WQModalProgressWindowController>(
        host.makeProgressSheet("Converting Video", "b.mov", [] {}));
    ASSERT_TRUE(staying && staying->window() && ending && ending->window());
    staying->beginSheet();
    ending->beginSheet();
    host.presentMessage("“big.mov” is too large to send.", "Files sent this way can be up to 100 MB each.");
    Gtk::MessageDialog& message = *host.messages().front();
    // All three are on screen before the lock, so the hiding seen next comes from the lock alone.
    ASSERT_TRUE(staying->window()->get_visible() && ending->window()->get_visible() && message.get_visible());

    setLocked(true);
    EXPECT_FALSE(staying->window()->get_visible());
    EXPECT_FALSE(ending->window()->get_visible());
    EXPECT_FALSE(message.get_visible());
    // Hidden, they answer nobody: another program that found their buttons on the accessibility
    // bus before the lock cannot stop the conversion or dismiss the message unseen.
    auto pressThroughTheBus = [](Gtk::Widget* button) {
        // atk_action_do_action returns false when the widget refuses the action; a missing button
        // also counts as false.
        return button && atk_action_do_action(ATK_ACTION(gtk_widget_get_accessible(button->gobj())), 0);
    };
    EXPECT_FALSE(pressThroughTheBus(staying->stopButton()));
    EXPECT_FALSE(pressThroughTheBus(message.get_widget_for_response(Gtk::RESPONSE_OK)));
    // A sheet ended while hidden must not come back on release.
    ending->endSheet();
    // One more message behind the lock waits unseen.
    host.presentMessage("“huge.mov” is too large to send.", "Files sent this way can be up to 100 MB each.");
    // Presenting may be queued on the main queue, so it is drained before counting; the new
    // message exists but stays hidden.
    ASSERT_TRUE(testsupport::drainMainQueue());
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_FALSE(host.messages().back()->get_visible());

    setLocked(false);
    // Showing again after the release is also queued, hence the drain before the checks.
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(staying->window()->get_visible());
    // The sheet that comes back must also take input again, not only be visible.
    EXPECT_TRUE(staying->window()->get_sensitive());
    EXPECT_FALSE(ending->window()->get_visible());
    EXPECT_TRUE(host.messages().front()->get_visible());
    EXPECT_TRUE(host.messages().back()->get_visible());
    staying->endSheet();
    // Each response removes that message from the list, so the back one is answered first and
    // front() still refers to the remaining one.
    host.messages().back()->response(Gtk::RESPONSE_OK);
    host.messages().front()->response(Gtk::RESPONSE_OK);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(ModalProgressSheetTest, TheRealStopButtonEndsAConversionWithNothingSent) {
    const fs::path movie = workDir("progress-sheet") / "long.mov";
    // Twenty seconds of 640x480 video makes the conversion long enough for the stop click to land
    // while it is still running.
    makeWithFFmpeg(movie, {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-t", "20", "-c:v", "libx264",
                           "-preset", "ultrafast"});
    const fs::path note = workDir("progress-sheet") / "note.txt";
    writeFile(note, "after the movie");

    auto host = std::make_shared<RecordingConversionHost>(testsupport::standardGate(), &parent);
    auto page = std::make_shared<CollectingPage>();
    // The chain is given its host and page through setters rather than at creation.
    auto chain = parlivo::WQMediaConversionChain::create(nullptr);
    chain->setHost(host);
    chain->setWebView(page);
    // These settings send the movie through the AssetExportSession conversion path with the
    // highest-quality preset, so a progress sheet is opened.
    chain->movieSettings = [] {
        return parlivo::WQMediaConversionChain::MovieSettings{
            parlivo::MovieFileMode::avFoundation, 1,
            std::vector<std::string>{std::string(platform::AssetExportSession::presetHighestQuality)}};
    };
    // The movie is queued for conversion before the note, so the note is only sent once the
    // movie's turn is over.
    chain->convertNextFile({movie}, std::nullopt);
    chain->sendFiles({note}, std::nullopt);

    // Exactly one sheet is expected: the note needs no conversion and gets none.
    ASSERT_EQ(host->sheets.size(), 1u);
    auto sheet = host->sheets.front();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return sheet->window()->get_mapped(); }));
    // The subtitle carries the file's base name, not its full path.
    EXPECT_EQ(sheet->subtitleTextField()->get_text(), "long.mov");
    // The real button is pressed, so this goes through the same stop action the host wired into
    // the sheet.
    sheet->stopButton()->clicked();

    // Up to sixty seconds are allowed for the stopped export to wind down and the next file to be
    // sent.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !page->scripts.empty(); }, 60));
    // By the time the page gets a call, the sheet has been ended.
    EXPECT_FALSE(sheet->window()->get_visible());
    ASSERT_EQ(page->scripts.size(), 1u);
    const auto call = parsePageCall(page->scripts[0]);
    ASSERT_TRUE(call);
    // Only the note reaches the page; the stopped movie sends nothing.
    EXPECT_EQ(call->names, std::vector<std::string>{"note.txt"});
}
