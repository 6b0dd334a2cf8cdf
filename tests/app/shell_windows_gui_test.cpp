// The real GTK windows of the shell: main window and its controller, menu bar, preferences
// and about windows.
#include <gtest/gtest.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/main.h>

#include "tests/support/FakeStatusNotifierWatcher.h"
#include "tests/support/KeyPress.h"
#include "tests/support/RunLoop.h"
#include "tests/app/ShellFakes.h"
#include "app/controls/InfoButton.h"
#include "app/controls/WQChooseImageView.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/preferences/PreferencePanes.h"
#include "app/shell/MenuBarView.h"
#include "app/shell/PreferencesWindowController.h"
#include "app/shell/ShortcutRecorder.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/VEXAboutWindowController.h"
#include "app/shell/WQWindow.h"
#include "app/shell/WQWindowController.h"
#include "app/shell/WQShortcut.h"

#include <gtkmm/messagedialog.h>

using namespace parlivo;

namespace {

// Whether a tray host shows the program's item, which can bring a hidden main window back.
bool trayCanBringBack() {
    auto* item = connectedSettingsModel().trellik.statusItem();
    return item && item->isShownInTray();
}

// Escape and Ctrl+W close a dialog-like window, as GTK's dialogs do; other keys do not.
void expectClosesWithEscapeAndControlW(Gtk::Window& window, const std::function<void()>& show) {
    const struct {
        const char* what;
        guint keyval, state;
        bool closes;
    } keys[] = {
        {"w alone", GDK_KEY_w, 0, false},
        {"Shift+Escape", GDK_KEY_Escape, GDK_SHIFT_MASK, false},
        {"Escape", GDK_KEY_Escape, 0, true},
        {"Ctrl+W", GDK_KEY_w, GDK_CONTROL_MASK, true},
        {"Ctrl+W with Caps Lock", GDK_KEY_W, GDK_CONTROL_MASK | GDK_LOCK_MASK, true},
    };
    for (const auto& key : keys) {
        show();
        ASSERT_TRUE(window.get_visible()) << key.what;
        testsupport::pressKey(GTK_WIDGET(window.gobj()), key.keyval, key.state);
        ASSERT_TRUE(testsupport::drainIdleWork()) << key.what;  // a close is carried out at idle time
        EXPECT_EQ(!window.get_visible(), key.closes) << key.what;
    }
}

// The dialogs on screen whose secondary text holds `text`.
std::vector<Gtk::MessageDialog*> dialogsSaying(const std::string& text) {
    std::vector<Gtk::MessageDialog*> found;
    for (auto* window : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible())
            if (dialog->property_secondary_text().get_value().find(text) != Glib::ustring::npos) found.push_back(dialog);
    return found;
}

// Every widget of type T in the tree under `root`, showing or not.
template <class T>
void collect(Gtk::Widget& root, std::vector<T*>& found) {
    if (auto* match = dynamic_cast<T*>(&root)) found.push_back(match);
    if (auto* container = dynamic_cast<Gtk::Container*>(&root))
        for (auto* child : container->get_children()) collect(*child, found);
}

// The pointer entering or leaving `widget`, as the X server reports it.
void cross(Gtk::Widget& widget, GdkEventType type) {
    // Left for (or entered from) a place far from the window and anything on it.
    GdkEvent* event = testsupport::crossingEvent(GTK_WIDGET(widget.gobj()), type, -1000, -1000);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The warnings and criticals GTK, GDK and GObject log while it lives (a cast of a freed object,
// a reference dropped once too often).
class ToolkitComplaints {
public:
    ToolkitComplaints() {
        for (const char* domain : kDomains)
            handlers_.push_back(g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                                  &ToolkitComplaints::record, &lines_));
    }
    ~ToolkitComplaints() {
        for (std::size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib-GObject", "GLib"};
    static void record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer lines) {
        static_cast<std::vector<std::string>*>(lines)->push_back(std::string(domain) + ": " + message);
    }
    std::vector<std::string> lines_;
    std::vector<guint> handlers_;
};

// The preferences window as the application delegate keeps it: made with the program's panes,
// and let go on the turn after its window closed.
std::shared_ptr<PreferencesWindowController> openPreferences() {
    registerPreferencePanes(connectedSettingsModel().trellik, connectedSettingsModel().privacyLock,
                            connectedSettingsModel().wallpaper);
    std::vector<std::unique_ptr<PreferencesPane>> panes;
    for (const char* id : {"General", "Privacy", "Sounds and Appearance"}) panes.push_back(makePreferencesPane(id));
    auto controller = std::make_shared<PreferencesWindowController>(std::move(panes), "Preferences");
    controller->showWindow();
    return controller;
}

class ShellWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
        // The windows follow the program's settings model, with the tray item the shell gives it.
        connectedSettingsModel();
    }
};

}  // namespace

TEST_F(ShellWindowsTest, MainWindowFollowsStealthAndWindowModeAndClosingOnlyHides) {
    auto menu = std::make_shared<MainMenu>();
    auto controller = WQWindowController::instantiate(menu->bar, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
    ASSERT_TRUE(controller);
    WQWindow& window = *controller->window();
    EXPECT_EQ(Trellik::shared().windowDelegate().get(), static_cast<TrellikWindowDelegate*>(&window));
    EXPECT_EQ(window.frameAutosaveName(), "mainWindow");
    EXPECT_FALSE(window.get_title().empty());

    auto& trellik = Trellik::shared();
    trellik.setPrivacyStealthModeAlpha(0.5);  // switches stealth on
    EXPECT_NEAR(window.alphaValue(), 0.6, 1e-6);
    trellik.setPrivacyStealthModeActive(false);
    EXPECT_NEAR(window.alphaValue(), 1.0, 1e-6);

    trellik.setWindowMode(WindowMode::alwaysOnTop);
    EXPECT_EQ(window.level(), floatingWindowLevel);
    EXPECT_EQ(controller->windowLevel(), floatingWindowLevel);
    trellik.setWindowMode(WindowMode::defaultMode);
    EXPECT_EQ(window.level(), normalWindowLevel);

    // Closed while a tray host shows the item: hidden (the tray brings it back). The first time,
    // the user is told that the program runs on in the tray and how to quit it; only then.
    platform::UserDefaults::standard().remove(std::string(keys::closedToTrayExplained));
    auto trayHost = testsupport::FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(trayHost);
    ASSERT_TRUE(testsupport::runLoopUntil([] { return trayCanBringBack(); }));
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "first close" : "second close");
        controller->makeKeyAndOrderFront();
        EXPECT_TRUE(controller->isWindowVisible());
        GdkEventAny event{};
        event.type = GDK_DELETE;
        window.event(reinterpret_cast<GdkEvent*>(&event));
        EXPECT_FALSE(controller->isWindowVisible());
        EXPECT_TRUE(controller->hasWindow());
        Gtk::MessageDialog* message = window.closedToTrayMessage();
        ASSERT_EQ(message != nullptr, first);
        if (!first) break;
        EXPECT_TRUE(message->get_visible());
        const std::string text = message->property_secondary_text().get_value();
        EXPECT_NE(text.find("tray"), std::string::npos) << text;
        EXPECT_NE(text.find("Ctrl+Q"), std::string::npos) << text;
        EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(std::string(keys::closedToTrayExplained)));
        message->response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(testsupport::drainIdleWork());
        EXPECT_FALSE(window.closedToTrayMessage());
    }

    // Quit state: frame, full-screen and on-screen flags.
    controller->storeWindowState();
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_FALSE(defaults.boolForKey("mainWindow.isOnScreen"));
    EXPECT_FALSE(defaults.boolForKey("mainWindow.fullScreen"));
    EXPECT_TRUE(defaults.stringForKey("NSWindow Frame mainWindow.frame"));

    window.shake();
    EXPECT_TRUE(window.isShaking());
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return !window.isShaking(); }, 3.0));
    controller->destroyWindow();
    EXPECT_FALSE(Trellik::shared().windowDelegate());
}

// Without a tray host to show the item, closing only minimizes the window (nothing else could
// bring it back), and the window keeps its taskbar entry even in tray-only mode.
TEST_F(ShellWindowsTest, WithoutATrayHostClosingMinimizesAndTheTaskbarEntryStays) {
    ASSERT_TRUE(testsupport::runLoopUntil([] { return !trayCanBringBack(); }));
    ApplicationActivation::setPolicy(ActivationPolicy::accessory);
    auto controller = WQWindowController::instantiate(nullptr, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
    ASSERT_TRUE(controller);
    WQWindow& window = *controller->window();
    EXPECT_FALSE(window.get_skip_taskbar_hint());
    controller->makeKeyAndOrderFront();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return window.get_mapped(); }));
    GdkEventAny event{};
    event.type = GDK_DELETE;
    window.event(reinterpret_cast<GdkEvent*>(&event));
    EXPECT_TRUE(controller->isWindowVisible()) << "minimized, not hidden";

    // A host comes and shows the item: tray-only mode takes the window off the taskbar.
    auto trayHost = testsupport::FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(trayHost);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return window.get_skip_taskbar_hint(); }));
    EXPECT_TRUE(window.get_skip_pager_hint());
    // It goes: back on the taskbar.
    trayHost.reset();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !window.get_skip_taskbar_hint(); }));
    ApplicationActivation::setPolicy(ActivationPolicy::regular);
    controller->destroyWindow();
}

TEST_F(ShellWindowsTest, MainWindowStaysOffTheTaskbarWhenTrayOnlyModeWasSetBeforeIt) {
    auto trayHost = testsupport::FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(trayHost);
    ASSERT_TRUE(testsupport::runLoopUntil([] { return trayCanBringBack(); }));
    ApplicationActivation::setPolicy(ActivationPolicy::accessory);  // the settings model's start
    auto controller = WQWindowController::instantiate(nullptr, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->window()->get_skip_taskbar_hint());
    EXPECT_TRUE(controller->window()->get_skip_pager_hint());
    ApplicationActivation::setPolicy(ActivationPolicy::regular);
    controller->destroyWindow();
    controller = WQWindowController::instantiate(nullptr, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
    EXPECT_FALSE(controller->window()->get_skip_taskbar_hint());
    controller->destroyWindow();
}

TEST_F(ShellWindowsTest, MenuBarFollowsItsModel) {
    auto menu = std::make_shared<Menu>();
    auto item = std::make_shared<MenuItem>("Do Not Disturb");
    item->setCheckable(true);
    int runs = 0;
    item->setAction([&](MenuItem& sender) {
        ++runs;
        sender.setState(tovak::buttonState(sender.state() != tovak::ButtonState::on));
    });
    auto top = std::make_shared<MenuItem>("File");
    top->setSubmenu(std::make_shared<Menu>("File"));
    top->submenu()->addItem(item);
    menu->addItem(top);
    MenuBarView view(menu);

    auto* fileWidget = dynamic_cast<Gtk::MenuItem*>(view.widget().get_children().at(0));
    ASSERT_TRUE(fileWidget);
    auto* check = dynamic_cast<Gtk::CheckMenuItem*>(fileWidget->get_submenu()->get_children().at(0));
    ASSERT_TRUE(check);
    check->activate();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(check->get_active());
    item->setState(tovak::ButtonState::off);  // a notification changed the setting
    EXPECT_FALSE(check->get_active());
    EXPECT_EQ(runs, 1);  // showing the state does not run the action
    item->setTitle("Renamed");
    item->setHidden(true);
    EXPECT_EQ(check->get_label(), "Renamed");
    EXPECT_FALSE(check->get_visible());
    // Items added later (the visual styles) appear too.
    top->submenu()->addItem(std::make_shared<MenuItem>("Dark"));
    EXPECT_EQ(fileWidget->get_submenu()->get_children().size(), 2u);
}

// Exclusive choices (the visual styles) are radio items: a choice runs its own action once, the
// one it replaces runs none, and the marks follow the model, also when it refuses a choice.
TEST_F(ShellWindowsTest, ExclusiveChoicesAreRadioItemsThatFollowTheirModel) {
    auto menu = std::make_shared<Menu>();
    auto top = std::make_shared<MenuItem>("Visual Style");
    top->setSubmenu(std::make_shared<Menu>("Visual Style"));
    menu->addItem(top);
    MenuBarView view(menu);
    std::vector<std::shared_ptr<MenuItem>> styles;
    std::vector<std::string> chosen;
    bool refuse = false;
    // As the menu controller does: the model marks the chosen one and unmarks the rest.
    auto choose = [&](MenuItem& sender) {
        chosen.push_back(sender.title());
        if (refuse) return;
        for (auto& style : styles) style->setState(tovak::buttonState(style.get() == &sender));
    };
    for (const char* title : {"Auto", "Light", "Dark"}) {  // added after the view, as the styles are
        auto style = std::make_shared<MenuItem>(title);
        style->setRadio(true);
        style->setAction(choose);
        if (styles.empty()) style->setState(tovak::ButtonState::on);
        styles.push_back(style);
        top->submenu()->addItem(style);
    }
    EXPECT_TRUE(styles[0]->isCheckable());
    std::vector<Gtk::RadioMenuItem*> radios;
    for (auto* child : dynamic_cast<Gtk::MenuItem*>(view.widget().get_children().at(0))->get_submenu()->get_children())
        radios.push_back(dynamic_cast<Gtk::RadioMenuItem*>(child));
    ASSERT_EQ(radios.size(), 3u);
    for (auto* radio : radios) ASSERT_TRUE(radio);
    auto marks = [&] {
        std::string on;
        for (auto* radio : radios) on += radio->get_active() ? "x" : "-";
        return on;
    };
    EXPECT_EQ(marks(), "x--");

    radios[2]->activate();  // the user chooses Dark
    EXPECT_EQ(chosen, std::vector<std::string>{"Dark"});
    EXPECT_EQ(marks(), "--x");
    radios[2]->activate();  // again: still Dark
    EXPECT_EQ(marks(), "--x");

    styles[2]->setState(tovak::ButtonState::off);  // chosen elsewhere (the preferences): Light
    styles[1]->setState(tovak::ButtonState::on);
    EXPECT_EQ(marks(), "-x-");
    EXPECT_EQ(chosen.size(), 2u) << "showing the model's choice chooses nothing";

    refuse = true;  // a choice the model refuses leaves the mark where it was
    radios[0]->activate();
    EXPECT_EQ(chosen.back(), "Auto");
    EXPECT_EQ(marks(), "-x-");

    // The model touches the old choice again (a new title) before it turns it off, as the View
    // menu's accounts do: the mark still ends on the model's choice.
    styles[0]->setState(tovak::ButtonState::on);
    styles[1]->setTitle("Light");
    styles[1]->setState(tovak::ButtonState::off);
    EXPECT_EQ(marks(), "x--");
}

TEST_F(ShellWindowsTest, PreferencesWindowHoldsThePanesInOrderAndTellsWhenItCloses) {
    std::vector<std::unique_ptr<PreferencesPane>> panes;
    for (const char* id : {"General", "Privacy", "Sounds and Appearance"}) panes.push_back(makePreferencesPane(id));
    PreferencesWindowController controller(std::move(panes), "Preferences");
    ASSERT_TRUE(controller.hasWindow());
    EXPECT_EQ(controller.panes().size(), 3u);
    EXPECT_EQ(controller.panes()[0]->toolbarItemLabel(), "General");
    EXPECT_EQ(controller.panes()[2]->paneIdentifier(), "Sounds and Appearance");
    EXPECT_EQ(controller.selectedPaneIdentifier(), "General");
    controller.selectPane("Privacy");
    EXPECT_EQ(controller.selectedPaneIdentifier(), "Privacy");
    EXPECT_EQ(controller.windowTitle(), "Preferences");
    controller.setLevel(floatingWindowLevel);
    EXPECT_EQ(controller.level(), floatingWindowLevel);

    int closes = 0;
    controller.setWillCloseHandler([&] { ++closes; });
    controller.showWindow();
    EXPECT_TRUE(controller.window()->get_visible());
    GdkEventAny event{};
    event.type = GDK_DELETE;
    controller.window()->event(reinterpret_cast<GdkEvent*>(&event));
    EXPECT_FALSE(controller.window()->get_visible());
    EXPECT_EQ(closes, 1);

    expectClosesWithEscapeAndControlW(*controller.window(), [&] { controller.showWindow(); });
}

// The window takes the size of the pane it shows: no pane has empty room under its content (a
// pane with pages of its own, such as Privacy's password entry, is judged by the page it shows),
// and the window cannot be resized around it.
TEST_F(ShellWindowsTest, PreferencesWindowFitsEachPane) {
    registerPreferencePanes(connectedSettingsModel().trellik, connectedSettingsModel().privacyLock,
                            connectedSettingsModel().wallpaper);
    std::vector<std::unique_ptr<PreferencesPane>> panes;
    for (const char* id : {"General", "Privacy", "Sounds and Appearance"}) panes.push_back(makePreferencesPane(id));
    PreferencesWindowController controller(std::move(panes), "Preferences");
    controller.showWindow();
    EXPECT_FALSE(controller.window()->get_resizable());
    for (const auto& pane : controller.panes()) {
        SCOPED_TRACE(pane->paneIdentifier());
        controller.selectPane(pane->paneIdentifier());
        Gtk::Widget* content = &pane->view();
        if (auto* pages = dynamic_cast<Gtk::Stack*>(content)) content = pages->get_visible_child();
        ASSERT_TRUE(content);
        // Its natural height at the width it was given, margins aside (an allocation has none).
        auto natural = [&] {
            int minimum = 0, height = 0;
            content->get_preferred_height_for_width(
                content->get_allocated_width() + content->get_margin_start() + content->get_margin_end(), minimum, height);
            return height - content->get_margin_top() - content->get_margin_bottom();
        };
        // The window is resized to the pane once the X server has answered.
        EXPECT_TRUE(testsupport::runLoopUntil(
            [&] { return content->get_mapped() && content->get_allocated_height() == natural(); }))
            << content->get_allocated_height() << " for a content of " << natural();
    }
    controller.close();
}

// Every help button's and image well's popover opened (by the pointer, by a click) and closed,
// then the window closed with Escape and the panes destroyed with it: no popover outlives the
// widget it points at or is let go twice (the sanitizer pass, with GLib's allocator off, reports
// a use after free; a plain run shows it as GTK's and GObject's complaints).
TEST_F(ShellWindowsTest, PreferencesCloseCleanlyAfterEveryPopoverOpened) {
    ToolkitComplaints complaints;
    auto controller = openPreferences();
    std::weak_ptr<PreferencesWindowController> weak = controller;
    int helpButtons = 0, wells = 0;
    for (const auto& pane : controller->panes()) {
        SCOPED_TRACE(pane->paneIdentifier());
        controller->selectPane(pane->paneIdentifier());
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return pane->view().get_mapped(); }));
        std::vector<InfoButton*> helps;
        collect(pane->view(), helps);
        for (InfoButton* help : helps) {
            ++helpButtons;
            cross(*help, GDK_ENTER_NOTIFY);
            ASSERT_TRUE(help->popover() && help->popover()->get_visible());
            cross(*help, GDK_LEAVE_NOTIFY);
            EXPECT_TRUE(testsupport::runLoopUntil([&] { return !help->logic().popoverShown(); }));
            help->click();
            EXPECT_TRUE(help->popover()->get_visible());
            // Escape closes the clicked popover, not the window.
            testsupport::pressKey(GTK_WIDGET(controller->window()->gobj()), GDK_KEY_Escape);
            ASSERT_TRUE(testsupport::drainIdleWork());
            EXPECT_TRUE(controller->window()->get_visible());
            // Pointed at again as the window goes.
            cross(*help, GDK_ENTER_NOTIFY);
        }
        std::vector<WQChooseImageView*> imageWells;
        collect(pane->view(), imageWells);
        for (WQChooseImageView* well : imageWells) {
            ++wells;
            well->showOptions();
            ASSERT_TRUE(well->optionsController());
            well->optionsController()->closeButton()->clicked();
            well->showOptions();  // left open as the window goes
        }
    }
    EXPECT_GE(helpButtons, 1);
    EXPECT_GE(wells, 1);

    // Ctrl+W, as the user closes the window over the popovers still open; the delegate lets the
    // controller go a turn later.
    testsupport::pressKey(GTK_WIDGET(controller->window()->gobj()), GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(testsupport::drainIdleWork());
    EXPECT_FALSE(controller->window()->get_visible());
    platform::MainQueue::async([owned = std::move(controller)] {});
    ASSERT_TRUE(testsupport::drainIdleWork());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(complaints.lines(), std::vector<std::string>{});
}

// Escape while the shortcut recorder listens is the recorder's: the recording ends, the shortcut
// stays, and the window stays open. The next Escape closes it.
TEST_F(ShellWindowsTest, EscapeWhileRecordingAShortcutCancelsTheRecordingNotTheWindow) {
    auto controller = openPreferences();
    auto* shortcut = WQShortcut::of(connectedSettingsModel().trellik);
    ASSERT_TRUE(shortcut);
    const auto before = shortcut->currentShortcut();
    ShortcutRecorder& recorder = shortcut->shortcutView();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return recorder.get_mapped(); }));
    recorder.clicked();
    ASSERT_TRUE(recorder.isRecording());
    ASSERT_TRUE(recorder.is_focus());
    EXPECT_EQ(recorder.get_label(), "Type Shortcut");

    testsupport::pressKey(GTK_WIDGET(controller->window()->gobj()), GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::drainIdleWork());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_NE(recorder.get_label(), "Type Shortcut");
    EXPECT_EQ(shortcut->currentShortcut(), before);
    EXPECT_TRUE(controller->window()->get_visible()) << "the recorder took the key";

    testsupport::pressKey(GTK_WIDGET(controller->window()->gobj()), GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::drainIdleWork());
    EXPECT_FALSE(controller->window()->get_visible());
}

TEST_F(ShellWindowsTest, AboutWindowFillsFromTheBundleAndTogglesItsPages) {
    VEXAboutWindowController about;
    about.setAppVersion("Version 9 (1.0)");
    about.setUseTextViewForAcknowledgments(true);
    about.showWindow();
    ASSERT_TRUE(about.window());
    EXPECT_EQ(about.versionLabel()->get_text(), "Version 9 (1.0)");  // the creator's wins
    EXPECT_TRUE(about.appName);
    EXPECT_EQ(about.activeView(), about.infoView());
    ASSERT_TRUE(about.acknowledgmentsPath());  // the bundle's document
    EXPECT_TRUE(about.acknowledgmentsString());
    EXPECT_FALSE(about.creditsTextView()->get_editable());
    EXPECT_FALSE(about.appCredits.value_or("").empty());
    ASSERT_TRUE(about.acknowledgmentsButton());
    EXPECT_EQ(about.acknowledgmentsButton()->get_label(), "Acknowledgments");

    about.showAcknowledgments();
    EXPECT_EQ(about.activeView(), about.acknowledgmentsView());
    EXPECT_EQ(about.acknowledgmentsButton()->get_label(), "Credits");
    about.showAcknowledgments();
    EXPECT_EQ(about.activeView(), about.infoView());
    EXPECT_EQ(about.acknowledgmentsButton()->get_label(), "Acknowledgments");
    about.showView(about.infoView());  // already shown: nothing added
    EXPECT_EQ(dynamic_cast<Gtk::Container*>(about.infoView()->get_parent())->get_children().size(), 1u);

    // The user closes the window: it only hides, and the controller can show it again.
    GdkEventAny event{};
    event.type = GDK_DELETE;
    about.window()->event(reinterpret_cast<GdkEvent*>(&event));
    ASSERT_TRUE(about.window()->gobj());
    EXPECT_FALSE(about.window()->get_visible());
    about.showWindow();
    EXPECT_TRUE(about.window()->get_visible());
    EXPECT_EQ(about.activeView(), about.infoView());

    expectClosesWithEscapeAndControlW(*about.window(), [&] { about.showWindow(); });

    about.setAcknowledgmentsPath(std::nullopt);  // no document: the button leaves the window
    EXPECT_FALSE(about.acknowledgmentsButton());
}

// An address that no program opens is not only a log line: the user is told, with the address.
TEST_F(ShellWindowsTest, AnAddressNoProgramOpensIsReportedWithTheAddress) {
    VEXAboutWindowController about;
    about.setAppWebsiteURL("x-parlivo-test-nothing-opens-this:page");
    about.showWindow();
    ASSERT_TRUE(about.window());
    about.visitWebsite();
    auto dialogs = dialogsSaying("x-parlivo-test-nothing-opens-this:page");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->get_transient_for(), about.window());
    dialogs[0]->response(Gtk::RESPONSE_OK);
    EXPECT_TRUE(dialogsSaying("x-parlivo-test-nothing-opens-this:page").empty());
    ASSERT_TRUE(testsupport::drainIdleWork());  // the dialog goes on a later turn
}
