// The account bar on its own: shown with two accounts or more, one button per account in the
// store's order that follows every change of the list; the shown account marked (also for an
// accessibility client); a click or Ctrl+1...9 asks for an account, and the mark follows the store,
// not the click; the unread badge and its accessible description.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/accounts/AccountBar.h"
#include "app/accounts/AccountStore.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/KeyPress.h"
#include "tests/support/RunLoop.h"

namespace fs = std::filesystem;
using parlivo::AccountBar;
using parlivo::AccountStore;

namespace {

// Reads the checked state as an accessibility client would, through the widget's ATK object; the
// state set returned is a new reference, released here.
bool isChecked(Gtk::Widget& widget) {
    AtkStateSet* set = atk_object_ref_state_set(gtk_widget_get_accessible(widget.gobj()));
    const bool checked = atk_state_set_contains_state(set, ATK_STATE_CHECKED);
    g_object_unref(set);
    return checked;
}
// Gives an empty string when ATK has no name, so comparisons never touch a null pointer.
std::string accessibleName(Gtk::Widget& widget) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget.gobj()));
    return name ? name : "";
}
std::string accessibleDescription(Gtk::Widget& widget) {
    const char* text = atk_object_get_description(gtk_widget_get_accessible(widget.gobj()));
    return text ? text : "";
}

class AccountBarTest : public ::testing::Test {
protected:
    // gtk_init exits the process when no display can be opened, unlike the check variant.
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }
    void SetUp() override {
        // Uses one directory per test, named after the test and wiped first, so files left by an
        // earlier run never seed the store.
        root = platform::FileManager::temporaryDirectory() /
               ("account-bar-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        store = std::make_unique<AccountStore>(AccountStore::Locations{
            root / "Accounts.plist", root, root / "cache", {root / "WebsiteData", root / "cache" / "WebKit"}});
        // Records every id the bar asks for; as long as ownerShowsChoice is set, it also shows
        // that account in the store, as a real owner would.
        bar = std::make_unique<AccountBar>(*store, [this](const std::string& id) {
            chosen.push_back(id);
            if (ownerShowsChoice) {
                EXPECT_TRUE(store->show(id));
            }
        });
        box.pack_start(field, Gtk::PACK_SHRINK);
        box.pack_start(*bar, Gtk::PACK_SHRINK);
        window.add(box);
        window.show_all();
    }
    void TearDown() override {
        // The bar was built on a reference to the store, so it is unpacked and destroyed before
        // the store, and only then is the directory removed.
        box.remove(*bar);
        bar.reset();
        store.reset();
        fs::remove_all(root);
    }

    std::vector<std::string> barIds() const {
        std::vector<std::string> ids;
        for (const auto& entry : bar->entries()) ids.push_back(entry.accountId);
        return ids;
    }
    std::vector<std::string> storeIds() const {
        std::vector<std::string> ids;
        for (const auto& account : store->accounts()) ids.push_back(account.id);
        return ids;
    }
    // On a missing id it records a failure and returns the first entry, so the caller's following
    // checks still have an entry to read.
    const AccountBar::Entry& entryOf(const std::string& id) const {
        for (const auto& entry : bar->entries())
            if (entry.accountId == id) return entry;
        ADD_FAILURE() << "no button for " << id;
        return bar->entries().front();
    }
    // Which buttons are marked, by account.
    std::vector<std::string> marked() const {
        std::vector<std::string> ids;
        for (const auto& entry : bar->entries())
            if (entry.button->get_active() && isChecked(*entry.button)) ids.push_back(entry.accountId);
        return ids;
    }
    std::string add(const std::string& name) {
        auto account = store->add(name);
        EXPECT_TRUE(account);
        return account ? account->id : "";
    }

    fs::path root;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<AccountBar> bar;
    std::vector<std::string> chosen;
    bool ownerShowsChoice = true;
    Gtk::Window window;
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Entry field;  // a widget with the focus, as the page has it
};

}  // namespace

TEST_F(AccountBarTest, ShownWithTwoAccountsOrMoreWithOneNamedButtonEachInTheStoresOrder) {
    // A fresh store holds just one account, the "main" account that marked() reports later.
    EXPECT_FALSE(bar->get_visible()) << "one account: the window looks as it always did";
    EXPECT_EQ(barIds(), storeIds());

    const std::string work = add("Work");
    const std::string family = add("family");
    // Showing the bar is waited for through the main loop rather than expected at once.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return bar->get_mapped(); }));
    EXPECT_EQ(barIds(), storeIds());
    const auto& workEntry = entryOf(work);
    EXPECT_EQ(accessibleName(*workEntry.button), "Work");
    EXPECT_EQ(workEntry.initial->get_text(), "W");
    // The initial is the name's first letter in upper case: "family" gives "F".
    EXPECT_EQ(entryOf(family).initial->get_text(), "F");

    ASSERT_TRUE(store->move(family, 0));
    EXPECT_EQ(barIds(), storeIds());
    ASSERT_TRUE(store->rename(work, "Office"));
    EXPECT_EQ(accessibleName(*entryOf(work).button), "Office");
    EXPECT_EQ(entryOf(work).initial->get_text(), "O");

    for (const std::string& id : {work, family}) {
        // Removal takes two steps, prepareRemoval and then remove; the bar follows each removal
        // and hides again once a single account is left.
        auto removal = store->prepareRemoval(id);
        ASSERT_TRUE(removal);
        ASSERT_TRUE(store->remove(*removal));
    }
    EXPECT_EQ(barIds(), storeIds());
    EXPECT_FALSE(bar->get_visible());
}

TEST_F(AccountBarTest, TheShownAccountIsMarkedAndAClickAsksForItsAccount) {
    const std::string work = add("Work");
    const std::string family = add("Family");
    // Adding accounts does not change which one is shown: the original "main" account keeps the
    // mark.
    EXPECT_EQ(marked(), std::vector<std::string>{"main"});

    // The mark moves only because the callback calls store->show; the bar follows the store.
    entryOf(family).button->clicked();
    EXPECT_EQ(chosen, std::vector<std::string>{family});
    EXPECT_EQ(marked(), std::vector<std::string>{family});

    // The owner turns the choice down (the window is locked): the mark stays with the store.
    ownerShowsChoice = false;
    // The callback still records the request but no longer shows the account, so the mark stays
    // where the store has it.
    entryOf(work).button->clicked();
    EXPECT_EQ(chosen, (std::vector<std::string>{family, work}));
    EXPECT_EQ(marked(), std::vector<std::string>{family});

    // Shown by someone else (the View menu, a notification's click): the mark follows.
    ASSERT_TRUE(store->show(work));
    EXPECT_EQ(marked(), std::vector<std::string>{work});
    EXPECT_EQ(chosen.size(), 2u) << "marking is no choice";
}

TEST_F(AccountBarTest, TheUnreadCountIsABadgeAndTheButtonsDescription) {
    const std::string work = add("Work");
    const struct {
        long count;
        const char* badge;
        const char* description;
    } cases[] = {{1, "1", "1 unread message"}, {7, "7", "7 unread messages"}, {150, "99+", "150 unread messages"},
                 {0, "", ""}, {-3, "", ""}};
    for (const auto& c : cases) {
        bar->setUnreadCount(work, c.count);
        const auto& entry = entryOf(work);
        EXPECT_EQ(entry.badge->get_visible(), c.count > 0) << c.count;
        EXPECT_EQ(entry.badge->get_text(), c.badge) << c.count;
        EXPECT_EQ(accessibleDescription(*entry.button), c.description) << c.count;
    }
    bar->setUnreadCount(work, 4);
    bar->setUnreadCount("0123456789abcdef", 9);  // no such account: nothing
    ASSERT_TRUE(store->rename(work, "Office"));
    EXPECT_EQ(entryOf(work).badge->get_text(), "4") << "the count outlives a change of the list";
    // An account that never received a count shows no badge.
    EXPECT_FALSE(entryOf("main").badge->get_visible());
}

TEST_F(AccountBarTest, CtrlAndADigitAskForThatAccountWhereverTheFocusIs) {
    bar->attachShortcuts(window);
    GtkWidget* target = GTK_WIDGET(window.gobj());
    // pressKey returns whether the key was handled; with a single account the shortcut is not
    // taken.
    EXPECT_FALSE(testsupport::pressKey(target, GDK_KEY_1, GDK_CONTROL_MASK)) << "one account: the key is the page's";

    const std::string work = add("Work");
    const std::string family = add("Family");
    field.grab_focus();
    // The digits follow the store's order, 1 main, 2 Work, 3 Family. A keypad digit with MOD2 also
    // counts, and so does an extra Shift, while the focused entry receives none of these keys.
    EXPECT_TRUE(testsupport::pressKey(target, GDK_KEY_2, GDK_CONTROL_MASK));
    EXPECT_TRUE(testsupport::pressKey(target, GDK_KEY_KP_3, GDK_CONTROL_MASK | GDK_MOD2_MASK));
    EXPECT_TRUE(testsupport::pressKey(target, GDK_KEY_1, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_EQ(chosen, (std::vector<std::string>{work, family, "main"}));
    EXPECT_EQ(field.get_text(), "") << "the focused widget saw none of them";

    // Ctrl+4 with only three accounts, Ctrl+9, Ctrl+0, Ctrl with MOD1 and a bare digit all leave
    // the chosen list unchanged.
    const std::pair<guint, guint> others[] = {{GDK_KEY_4, GDK_CONTROL_MASK},
                                              {GDK_KEY_9, GDK_CONTROL_MASK},
                                              {GDK_KEY_0, GDK_CONTROL_MASK},
                                              {GDK_KEY_2, GDK_CONTROL_MASK | GDK_MOD1_MASK},
                                              {GDK_KEY_2, 0}};
    for (const auto& [keyval, state] : others) testsupport::pressKey(target, keyval, state);
    EXPECT_EQ(chosen.size(), 3u) << "no fourth account, no tenth, and no other keys";
}
