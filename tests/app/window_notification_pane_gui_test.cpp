// The in-window notification pane: collapsed at first, one record at a time with its image,
// text, buttons and progress indicator, buttons that reach their actions, collapsing with the
// last record, leaving the queue with its window; and its place in the main window.

#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include "tests/support/GateFollowsLock.h"
#include "tests/support/RunLoop.h"
#include "tests/support/StandardDefaults.h"
#include "app/settings/Keys.h"
#include "app/notifications/WQWindowNotificationSplitViewController.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/WQWindowController.h"

using namespace parlivo;
using testsupport::runLoopUntil;

namespace {

class WindowNotificationPaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    void SetUp() override {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 500);
        // Owned by the window, as the main window's widgets are.
        auto* layout = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
        slot = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
        webContent = Gtk::manage(new Gtk::Label("web content"));
        window->add(*layout);
        layout->pack_start(*slot, Gtk::PACK_SHRINK);
        layout->pack_start(*webContent, Gtk::PACK_EXPAND_WIDGET);
        layout->show();
        slot->show();
        webContent->show();
        pane = WQWindowNotificationSplitViewController::attach(*slot, testsupport::standardGate(), *queue);
        ASSERT_TRUE(pane);
        window->show();
    }

    void TearDown() override { window.reset(); }

    // A record whose buttons log their clicks and end it through its delegate.
    std::shared_ptr<WQWindowNotification> record(const std::string& text, std::int64_t priority, int buttons,
                                                 bool progress = false) {
        auto action = [this](std::string name, bool finish) -> WQWindowNotification::Action {
            return [this, name, finish](WQWindowNotification& n) {
                clicks.push_back(n.text + ": " + name);
                if (auto delegate = n.delegate.lock(); finish && delegate) delegate->windowNotificationDidFinish(n.shared_from_this());
            };
        };
        auto n = WQWindowNotification::create(
            text, "AppIconLarge", "Yes", action("yes", true),
            buttons >= 2 ? std::optional<std::string>("No") : std::nullopt, buttons >= 2 ? action("no", true) : WQWindowNotification::Action(),
            buttons >= 3 ? std::optional<std::string>("Later") : std::nullopt,
            buttons >= 3 ? action("later", false) : WQWindowNotification::Action(), priority);
        n->showProgress = progress;
        return n;
    }

    WQWindowNotificationViewController& view() { return pane->notificationViewController(); }

    // Waits until the pane has opened and laid out its content.
    void waitUntilShown(const std::string& text) {
        ASSERT_TRUE(runLoopUntil([&] {
            return pane->isExpanded() && pane->pane()->get_child_revealed() && view().textField->get_text() == text &&
                   view().button1->get_allocated_width() > 1;
        }));
    }

    // x of a widget in window coordinates.
    int windowX(Gtk::Widget& widget) {
        int x = 0, y = 0;
        widget.translate_coordinates(*window, 0, 0, x, y);
        return x;
    }

    std::shared_ptr<WQWindowNotificationController> queue = std::make_shared<WQWindowNotificationController>();
    std::unique_ptr<Gtk::Window> window;
    Gtk::Box* slot = nullptr;
    Gtk::Label* webContent = nullptr;  // where the main window has its web view
    std::shared_ptr<WQWindowNotificationSplitViewController> pane;
    std::vector<std::string> clicks;
};

}  // namespace

TEST_F(WindowNotificationPaneTest, ShowsOneRecordAtATimeAndCollapsesAfterTheLast) {
    EXPECT_FALSE(pane->isExpanded());
    EXPECT_EQ(queue->viewDelegate().get(), pane.get());
    EXPECT_EQ(slot->get_children().front(), pane->pane());

    queue->addNotification(record("Launch at login?", 1000, 3, true));
    queue->addNotification(record("Less urgent", 5, 1, true));
    waitUntilShown("Launch at login?");
    EXPECT_TRUE(view().imageView->get_pixbuf());
    EXPECT_EQ(view().button1->get_label(), "Yes");
    EXPECT_EQ(view().button2->get_label(), "No");
    EXPECT_EQ(view().button3->get_label(), "Later");
    for (auto* button : {view().button1, view().button2, view().button3}) EXPECT_TRUE(button->get_visible());
    EXPECT_TRUE(view().progressIndicator->get_visible());
    EXPECT_TRUE(view().progressIndicator->property_active());
    // The buttons read from the right: the first is rightmost; the indicator sits left of them.
    EXPECT_LT(windowX(*view().button3), windowX(*view().button2));
    EXPECT_LT(windowX(*view().button2), windowX(*view().button1));
    EXPECT_EQ(windowX(*view().progressIndicator), windowX(*view().button3) - 18);

    // A button without an end keeps the record; one that ends it brings up the next.
    view().button3->clicked();
    EXPECT_EQ(view().textField->get_text(), "Launch at login?");
    view().button1->clicked();
    waitUntilShown("Less urgent");
    EXPECT_TRUE(view().button1->get_visible());
    EXPECT_FALSE(view().button2->get_visible());
    EXPECT_FALSE(view().button3->get_visible());
    // Laid out again without the hidden buttons: the indicator moves next to the first.
    EXPECT_TRUE(runLoopUntil([&] { return windowX(*view().progressIndicator) == windowX(*view().button1) - 18; }));

    view().button1->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !pane->isExpanded(); }));
    // Closed, the pane still holds the last record until the next one.
    EXPECT_EQ(view().textField->get_text(), "Less urgent");
    EXPECT_EQ(clicks, (std::vector<std::string>{"Launch at login?: later", "Launch at login?: yes", "Less urgent: yes"}));
}

TEST_F(WindowNotificationPaneTest, EachButtonReachesItsOwnActionAndAMissingOneDoesNothing) {
    auto prompt = record("Choose", 10, 3);
    queue->addNotification(prompt);
    waitUntilShown("Choose");
    view().button3->clicked();
    view().button2->clicked();  // ends it
    ASSERT_TRUE(runLoopUntil([&] { return !pane->isExpanded(); }));
    EXPECT_EQ(clicks, (std::vector<std::string>{"Choose: later", "Choose: no"}));

    // A record without a second action: its button (shown with a title) does nothing.
    auto partial = WQWindowNotification::create("Partial", "AppIconLarge", "OK", [this](WQWindowNotification&) {
        clicks.push_back("partial ok");
    }, std::string("Other"), nullptr, std::nullopt, nullptr, 10);
    queue->addNotification(partial);
    waitUntilShown("Partial");
    view().button2->clicked();
    view().button1->clicked();
    EXPECT_EQ(clicks.back(), "partial ok");
    EXPECT_EQ(clicks.size(), 3u);
}

// The web content below changes size once as the pane opens and once as it closes: WebKit lays
// the page out, and keeps new surfaces, for every size its view is given.
TEST_F(WindowNotificationPaneTest, TheContentBelowChangesSizeOnceEachWay) {
    ASSERT_TRUE(runLoopUntil([&] { return webContent->get_allocated_height() > 1; }));
    const int full = webContent->get_allocated_height();
    std::vector<int> heights;
    webContent->signal_size_allocate().connect([&](Gtk::Allocation& allocation) {
        if (heights.empty() ? allocation.get_height() != full : allocation.get_height() != heights.back())
            heights.push_back(allocation.get_height());
    });
    queue->addNotification(record("Launch at login?", 1000, 3));
    waitUntilShown("Launch at login?");
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_LT(heights[0], full);

    view().button1->clicked();
    ASSERT_TRUE(runLoopUntil(
        [&] { return !pane->pane()->get_visible() && webContent->get_allocated_height() == full; }));
    EXPECT_EQ(heights, (std::vector<int>{heights[0], full}));
}

TEST_F(WindowNotificationPaneTest, APaneThatGoesAwayLeavesTheQueue) {
    queue->addNotification(record("Waiting", 10, 1));
    waitUntilShown("Waiting");
    std::weak_ptr<WQWindowNotificationSplitViewController> weak = pane;
    pane.reset();
    window.reset();  // destroys the pane's widgets
    EXPECT_FALSE(queue->viewDelegate());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(queue->notificationQueue().size(), 1u);  // the record waits for the next window
}

// Behind the privacy lock the pane steps aside through the privacy gate: closed, nothing of the
// note left in its widgets (text, record, a sensitive button), a note added meanwhile waits, and
// after the release the pane shows what the queue holds then.
TEST_F(WindowNotificationPaneTest, BehindTheLockTheNoteIsGoneAndComesBackAfter) {
    const std::string lockKey(keys::privacyLockdown);
    queue->addNotification(record("Your reply to Ann could not be sent", 10, 2));
    waitUntilShown("Your reply to Ann could not be sent");

    testsupport::setBool(lockKey, true);
    EXPECT_TRUE(pane->isHiddenForLock());
    EXPECT_FALSE(pane->isExpanded());
    EXPECT_FALSE(pane->pane()->get_visible());
    EXPECT_EQ(view().textField->get_text(), "");
    EXPECT_FALSE(view().notification);
    for (Gtk::Button* button : {view().button1, view().button2, view().button3}) {
        EXPECT_FALSE(button->is_sensitive());
        EXPECT_NE(button->get_label(), "Yes");
    }
    view().button1->clicked();  // as a reader's press would
    EXPECT_TRUE(clicks.empty());
    queue->addNotification(record("Would you like to launch it at login?", 20, 3));
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_FALSE(pane->isExpanded());
    EXPECT_EQ(view().textField->get_text(), "");

    testsupport::setBool(lockKey, false);
    waitUntilShown("Would you like to launch it at login?");
    EXPECT_TRUE(view().button1->is_sensitive());
    view().button1->clicked();
    EXPECT_EQ(clicks, std::vector<std::string>{"Would you like to launch it at login?: yes"});
    waitUntilShown("Your reply to Ann could not be sent");
    testsupport::defaults().remove(lockKey);
}

// The lock screen takes the place of everything below the main window's menu bar: the content
// (the notes' pane and the page) leaves the window, insensitive, until the lock screen goes.
TEST(MainWindowLockScreen, TakesThePlaceOfEverythingBelowTheMenuBar) {
    gtk_init(nullptr, nullptr);
    Gtk::Main::init_gtkmm_internals();
    auto controller = WQWindowController::instantiate(nullptr, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
    ASSERT_TRUE(controller);
    auto* content = controller->contentView();
    auto inWindow = [&](Gtk::Widget& widget) { return widget.get_toplevel() == controller->window(); };
    ASSERT_TRUE(inWindow(*content));
    Gtk::Label lockScreen("locked");
    controller->showLockScreen(lockScreen);
    EXPECT_TRUE(controller->contentIsBehindLock());
    EXPECT_TRUE(inWindow(lockScreen));
    EXPECT_FALSE(inWindow(*content)) << "out of the window, and with it out of its accessibility tree";
    EXPECT_FALSE(content->get_parent()->is_sensitive());
    controller->showLockScreen(lockScreen);  // a second one in the same place changes nothing
    EXPECT_TRUE(inWindow(lockScreen));

    controller->removeLockScreen(lockScreen);
    EXPECT_FALSE(controller->contentIsBehindLock());
    EXPECT_FALSE(lockScreen.get_parent());
    EXPECT_TRUE(inWindow(*content));
    EXPECT_TRUE(content->is_sensitive());
    EXPECT_TRUE(content->get_parent()->get_visible());
    // Closed while locked, the content goes with the window.
    controller->showLockScreen(lockScreen);
    controller->destroyWindow();
}

TEST(MainWindowNotificationPane, SitsAboveTheWebContainerAndShowsTheWindowsQueue) {
    gtk_init(nullptr, nullptr);
    Gtk::Main::init_gtkmm_internals();
    auto controller = WQWindowController::instantiate(nullptr, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
    ASSERT_TRUE(controller);
    auto& queue = *controller->windowNotifications();
    auto display = std::dynamic_pointer_cast<WQWindowNotificationSplitViewController>(queue.viewDelegate());
    ASSERT_TRUE(display);

    auto* content = controller->contentView();
    auto* layout = dynamic_cast<Gtk::Box*>(content->get_parent());
    ASSERT_TRUE(layout);
    const auto children = layout->get_children();
    const auto at = std::find(children.begin(), children.end(), content);
    ASSERT_NE(at, children.begin());
    auto* slot = dynamic_cast<Gtk::Box*>(*(at - 1));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->get_children().front(), display->pane());

    controller->makeKeyAndOrderFront();
    auto prompt = WQWindowNotification::create("Hello", "AppIconLarge", "OK", [](WQWindowNotification& n) {
        n.delegate.lock()->windowNotificationDidFinish(n.shared_from_this());
    }, std::nullopt, nullptr, std::nullopt, nullptr, 1);
    queue.addNotification(prompt);
    ASSERT_TRUE(runLoopUntil([&] { return display->isExpanded(); }));
    display->notificationViewController().button1->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return !display->isExpanded(); }));

    controller->destroyWindow();
    EXPECT_FALSE(queue.viewDelegate());
}
