#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/menu.h>
#include <gtkmm/stack.h>

#include "app/accounts/AccountBar.h"
#include "app/accounts/AccountStore.h"
#include "app/shell/AccountDialogs.h"
#include "app/shell/MenuItem.h"
#include "app/controls/InterfaceFile.h"
#include "app/settings/Keys.h"
#include "app/shell/AdditionalView.h"
#include "app/shell/MainPage.h"
#include "app/shell/MenuBarView.h"
#include "app/shell/WQWebContainerView.h"
#include "app/shell/WQWindow.h"
#include "app/shell/WindowControllerHandles.h"
#include "app/web/PageLayers.h"

namespace parlivo {

class PrivacyGate;

class Trellik;

// The main window's controller: made from the interface file "Main" under the identifier
// "MainWindowController". Names the window, saves its frame under "mainWindow", puts it back
// into full screen at start when it was there at the last quit (tray-only mode), records its
// state at quit and announces each time it becomes active.
//
// It is the lock screen's place (LockScreenPlace): the lock screen takes the place of everything
// below the window's frame ("windowContent": the in-window notifications and the page with all
// that lies over it), which leaves the window while the lock screen is there: hidden,
// insensitive and out of the accessibility tree. A part added to the window's content is behind
// the lock without doing anything of its own.
class WQWindowController : public MainWindowControllerHandle,
                           public LockScreenPlace,
                           public std::enable_shared_from_this<WQWindowController> {
public:
    static constexpr std::string_view kClassName = "WQWindowController";
    static constexpr std::string_view kUserDefaultKeyFrame = keys::mainWindowFrame;
    static constexpr std::string_view kUserDefaultKeyFullscreen = keys::mainWindowFullScreen;
    static constexpr std::string_view kUserDefaultKeyOnScreen = keys::mainWindowIsOnScreen;
    static constexpr std::string_view frameAutosaveName = "mainWindow";

    // Loads the interface file and makes the controller; null when the file holds no main
    // window. `menuBar` (optional) is shown at the top of the window. `model` is the settings
    // model whose window delegate the window is, `gate` the program's privacy gate (the
    // notification pane steps aside for it); all outlive the controller.
    static std::shared_ptr<WQWindowController> instantiate(const std::shared_ptr<Menu>& menuBar, Trellik& model,
                                                           PrivacyGate& gate);
    ~WQWindowController() override;

    WQWindow* window() const { return window_.get(); }
    Gtk::Box* contentView() const { return contentView_; }
    AdditionalView* dragStrip() const { return dragStrip_.get(); }

    void restoreWindowState();

    // The window's content, the web client's page, kept for the window's life: the view
    // controller's view fills the content area and its start sequence runs at once.
    void setPage(MainPage page);

    // The window's content with accounts: a page for each account of `store` (made by
    // `makePage`, its start sequence run at once), in a stack beside the account bar (shown with
    // two accounts or more); the store's shown account is shown. Pages follow the store: an
    // added account gets its page. The store outlives the controller.
    using MakeAccountPage = std::function<MainPage(const Account& account)>;
    void setAccounts(AccountStore& store, MakeAccountPage makePage);
    // Shows the account's page and tells the store, unless the window is locked (nothing that
    // lies behind the lock is switched to then) or no page has that id: false.
    bool showAccount(const std::string& accountId);
    // The account's page; null when it has none.
    const MainPage* page(const std::string& accountId) const;
    // The account whose page is shown; empty without pages.
    const std::string& shownAccount() const { return shownAccount_; }
    // Lets go of the account's page: its view controller closes, its web views and with them its
    // web context go. Before the account's folders are deleted.
    void dropPage(const std::string& accountId);
    AccountBar* accountBar() const { return accountBar_.get(); }
    // The unread count the account's icon shows: the account's page's own.
    long unreadCountOf(const std::string& accountId) const;
    Gtk::Stack* pageStack() const { return pageStack_; }

    // The main menu's account commands: "Add Account…", and the View menu's accounts (their
    // separator and one item a slot, Ctrl+1 ... shown beside them), which follow the store.
    void setAccountMenu(std::shared_ptr<MenuItem> addAccount, std::shared_ptr<MenuItem> separator,
                        std::vector<std::shared_ptr<MenuItem>> accounts);
    // Asks for a new account's name and colour, and adds it: its page starts, signed out.
    void askForNewAccount();
    // Asks for the account's new name.
    void askToRename(const std::string& accountId);
    // Asks whether to remove the account, naming it; on yes removeAccount. Not the first account.
    void askToRemove(const std::string& accountId);
    // Removes the account: its page, web views and web context go first, then the store takes it
    // off the list and deletes its folders. The error when the store refused or left something.
    platform::Expected<void> removeAccount(const std::string& accountId);
    // A chat link from outside: with several accounts, asks which one opens it and shows that
    // one; `done` gets true when the link goes on to the account now shown (at once with one
    // account), false when the user declined. A question already open is asked again for the
    // newest link: its answer goes to the newest `done` alone.
    void askWhichAccountOpens(std::function<void(bool proceed)> done);
    // The account menu of a button of the bar: rename, move up and down, remove.
    Gtk::Menu* accountMenu() const { return accountMenu_.get(); }
    void showAccountMenu(const std::string& accountId, Gtk::Widget& button, const GdkEvent* event);
    // The open dialogs (the tests answer them).
    AccountNameDialog* nameDialog() const { return nameDialog_.get(); }
    AccountRemovalQuestion* removalQuestion() const { return removalQuestion_.get(); }
    AccountChoiceQuestion* choiceQuestion() const { return choiceQuestion_.get(); }

    // MainWindowControllerHandle
    bool hasWindow() const override { return static_cast<bool>(window_); }
    bool isWindowVisible() const override { return window_ && window_->get_visible(); }
    void makeKeyAndOrderFront() override;
    void orderMinimized() override;
    int windowLevel() const override { return window_ ? window_->level() : 0; }
    void storeWindowState() override;
    bool firstResponderPaste() override;
    // The window's own queue of in-window notifications: its pane shows them; its page and the
    // application's notices add to it.
    std::shared_ptr<WQWindowNotificationController> windowNotifications() const override { return windowNotifications_; }

    // Closes the window for good (program shutdown).
    void destroyWindow();

    // LockScreenPlace
    void showLockScreen(Gtk::Widget& lockScreen) override;
    void removeLockScreen(Gtk::Widget& lockScreen) override;
    // Whether the window's content has stepped aside for the lock screen.
    bool contentIsBehindLock() const { return contentTakenAway_; }

private:
    WQWindowController(Trellik& model, std::shared_ptr<WQWindow> window, InterfaceFile file);
    void windowDidLoad(const std::shared_ptr<Menu>& menuBar, PrivacyGate& gate);
    void windowDidExitFullScreen();
    void windowDidBecomeKey();
    void giveContentBack();

    Trellik& model_;
    InterfaceFile file_;
    std::unique_ptr<MenuBarView> menuBarView_;
    std::unique_ptr<AdditionalView> dragStrip_;
    std::shared_ptr<WQWebContainerView> webContainerView_;
    Gtk::Box* contentView_ = nullptr;
    Gtk::Box* lockBoundary_ = nullptr;
    Gtk::Box* windowContent_ = nullptr;
    bool contentTakenAway_ = false;
    void ensurePageStack();
    void addPage(const std::string& accountId, MainPage page);
    void closePage(MainPage& page);
    void followAccounts();
    void updateAccountMenu();
    // Signs out every account's page (the lock screen's reset), `completion` once all are done.
    void logOutEveryPage(std::function<void(bool completed)> completion);

    void updateUnreadCounts();
    // Shows the account's page: the stack, the page's commands, the window's shown page.
    void presentPage(const std::string& accountId);
    PrivacyGate* gate_ = nullptr;
    // Each page's unread count, followed for its account's icon.
    std::map<std::string, platform::ObserverToken> unreadChanged_;
    AccountStore* store_ = nullptr;
    MakeAccountPage makePage_;
    std::unique_ptr<AccountBar> accountBar_;
    Gtk::Box* pagesBox_ = nullptr;
    Gtk::Stack* pageStack_ = nullptr;
    std::vector<std::pair<std::string, MainPage>> pages_;
    std::string shownAccount_;
    platform::ObserverToken accountsChanged_;
    platform::ObserverToken shownChanged_;
    std::shared_ptr<MenuItem> addAccountItem_;
    std::shared_ptr<MenuItem> accountsSeparator_;
    std::vector<std::shared_ptr<MenuItem>> accountItems_;
    std::unique_ptr<Gtk::Menu> accountMenu_;
    std::unique_ptr<AccountNameDialog> nameDialog_;
    std::unique_ptr<AccountRemovalQuestion> removalQuestion_;
    std::unique_ptr<AccountChoiceQuestion> choiceQuestion_;
    std::shared_ptr<WQWindow> window_;
    std::shared_ptr<WQWindowNotificationController> windowNotifications_;
};

}  // namespace parlivo
