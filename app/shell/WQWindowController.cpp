/*
 * The main window's controller: instantiate loads the window from the interface file and makes it
 * the settings model's window delegate, then windowDidLoad fits the menu bar, drag strip,
 * notification pane and shared web container into it and restores its frame and full-screen state.
 * Each account has a page, kept in pages_ in store order with its view in a Gtk::Stack beside the
 * account bar, and only one page is shown at a time. showAccount and presentPage keep the store's
 * shown account, shownAccount_, the stack and the window's unread target in step, and every switch
 * is refused while locked. The lock screen lifts windowContent_ out of lockBoundary_ until
 * giveContentBack returns it, and destroyWindow undoes all of this, dropping the window last.
 */
#include "app/shell/WQWindowController.h"

#include <algorithm>

#include <gtkmm/editable.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/textview.h>
#include <webkit2/webkit2.h>

#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/settings/Settings.h"
#include "app/notifications/WQWindowNotificationSplitViewController.h"
#include "app/settings/NotificationNames.h"
#include "app/settings/Trellik.h"
#include "app/shell/AppDelegate.h"
#include "app/web/ViewController.h"
#include "platform/web/WebContext.h"
#include "app/notifications/DesktopNotifications.h"
#include "app/privacy/PrivacyGate.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"

namespace parlivo {

namespace {

void debugLog(const std::string& message) { tovak::debugPrint(WQWindowController::kClassName, message); }

}  // namespace

// Returns null, having made nothing, when the interface file cannot be loaded or has no main
// window outlet.
std::shared_ptr<WQWindowController> WQWindowController::instantiate(const std::shared_ptr<Menu>& menuBar, Trellik& model,
                                                                    PrivacyGate& gate) {
    auto file = InterfaceFile::tryLoad("Main", "the main window");
    if (!file || !file->has("MainWindowController")) return nullptr;
    auto* raw = file->derivedOutlet<WQWindow>("MainWindowController");
    // A toplevel window made by the builder is ours to delete.
    std::shared_ptr<WQWindow> window(raw, [](WQWindow* w) { delete w; });
    // The window is the settings model's window delegate from its creation on.
    window->setModel(model);
    model.setWindowDelegate(window);
    // Built with new and held by a shared_ptr before windowDidLoad runs, because windowDidLoad
    // calls shared_from_this and weak_from_this, which need an owning shared_ptr already in place
    // and so cannot be used from the constructor.
    auto controller = std::shared_ptr<WQWindowController>(new WQWindowController(model, window, std::move(*file)));
    controller->windowDidLoad(menuBar, gate);
    return controller;
}

WQWindowController::WQWindowController(Trellik& model, std::shared_ptr<WQWindow> window, InterfaceFile file)
    : model_(model),
      file_(std::move(file)),
      window_(std::move(window)),
      windowNotifications_(std::make_shared<WQWindowNotificationController>()) {}

WQWindowController::~WQWindowController() { destroyWindow(); }

// Teardown order matters: observers and dialogs go first so no callback reaches a half-destroyed
// controller, pages close before the content is given back, and the window is released last, after
// its hooks are cleared.
void WQWindowController::destroyWindow() {
    accountsChanged_ = {};
    unreadChanged_.clear();
    shownChanged_ = {};
    nameDialog_.reset();
    removalQuestion_.reset();
    accountMenu_.reset();
    // The menu items can outlive the controller; emptying their actions leaves them holding
    // nothing of it.
    for (auto& item : accountItems_) item->setAction({});
    if (addAccountItem_) addAccountItem_->setAction({});
    for (auto& [id, page] : pages_) closePage(page);
    pages_.clear();
    shownAccount_.clear();
    // The content goes with the window, not on its own.
    giveContentBack();
    if (accountBar_) {
        if (pagesBox_) pagesBox_->remove(*accountBar_);
        accountBar_.reset();
    }
    if (!window_) return;
    window_->onDidBecomeKey = nullptr;
    window_->onDidExitFullScreen = nullptr;
    dragStrip_.reset();
    // The menu widgets go with the window; their view must go first.
    menuBarView_.reset();
    // Clears the model's delegate only if it is still this window, so a delegate installed by
    // someone else is left alone.
    if (auto delegate = model_.windowDelegate(); delegate.get() == static_cast<TrellikWindowDelegate*>(window_.get()))
        model_.setWindowDelegate(nullptr);
    window_.reset();
}

// gate_ is set here and dereferenced later by every dialog, so this must run before any of the ask
// methods. Every outlet is optional: a missing slot, strip or box leaves its feature out, and
// later code checks the pointers for null.
void WQWindowController::windowDidLoad(const std::shared_ptr<Menu>& menuBar, PrivacyGate& gate) {
    gate_ = &gate;
    // 1. The application delegate keeps its main window controller from here on.
    if (auto delegate = AppDelegate::current()) delegate->setMainWindowController(shared_from_this());

    auto* menuSlot = file_.optionalOutlet<Gtk::Box>("menuBarSlot");
    if (menuBar && menuSlot) {
        menuBarView_ = std::make_unique<MenuBarView>(menuBar);
        menuSlot->pack_start(menuBarView_->widget(), Gtk::PACK_SHRINK);
        window_->add_accel_group(menuBarView_->accelGroup());
    }
    if (auto* strip = file_.optionalOutlet<Gtk::EventBox>("dragStrip")) dragStrip_ = std::make_unique<AdditionalView>(*strip, *window_);
    contentView_ = file_.optionalOutlet<Gtk::Box>("contentView");
    lockBoundary_ = file_.optionalOutlet<Gtk::Box>("lockBoundary");
    windowContent_ = file_.optionalOutlet<Gtk::Box>("windowContent");
    WQWindowNotificationSplitViewController::setUpNotificationPane(file_, gate, *windowNotifications_);
    // One web container view serves every page; it holds the window only weakly.
    webContainerView_ = std::make_shared<WQWebContainerView>(model_);
    webContainerView_->setWindow(std::weak_ptr<TouchBarWindow>(window_));

    // The saved frame is applied, filling the window's lastFrame_, before full screen may be
    // restored, so a save made while full screen keeps that frame instead of the screen's size.
    window_->setFrameAutosaveName(std::string(frameAutosaveName));
    restoreWindowState();
    window_->set_title(tovak::WQApplicationInfo::applicationName());

    // The window belongs to this controller, so the hooks capture it weakly; a strong capture
    // would form a cycle, keeping both alive.
    std::weak_ptr<WQWindowController> weak = weak_from_this();
    window_->onDidBecomeKey = [weak] {
        if (auto self = weak.lock()) self->windowDidBecomeKey();
    };
    window_->onDidExitFullScreen = [weak] {
        if (auto self = weak.lock()) self->windowDidExitFullScreen();
    };
}

// Replaces every page with a single one under the first account's id, dropping the unread
// observers first so none fires for a closed page.
void WQWindowController::setPage(MainPage page) {
    unreadChanged_.clear();
    for (auto& [id, old] : pages_) closePage(old);
    pages_.clear();
    addPage(std::string(AccountStore::firstAccountId), std::move(page));
}

// --- The accounts' pages ---

void WQWindowController::ensurePageStack() {
    // Built once, and only when the interface file gave a content view; the stack is packed at the
    // end and the account bar at the start later, so the bar sits before the pages.
    if (pageStack_ || !contentView_) return;
    // The bar beside the pages, both in the content: behind the lock with everything else.
    pagesBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    pageStack_ = Gtk::manage(new Gtk::Stack());
    pageStack_->set_hexpand(true);
    pageStack_->set_vexpand(true);
    pagesBox_->pack_end(*pageStack_, Gtk::PACK_EXPAND_WIDGET);
    contentView_->pack_start(*pagesBox_, Gtk::PACK_EXPAND_WIDGET);
    pageStack_->show();
    pagesBox_->show();
}

// A page without a controller is ignored. The first page added becomes the shown one and, when the
// window has a lock boundary, the holder of the lock screen's place and its log-out.
void WQWindowController::addPage(const std::string& accountId, MainPage page) {
    const auto controller = page.controller();
    if (!controller) return;
    ensurePageStack();
    const bool first = pages_.empty();
    pages_.emplace_back(accountId, std::move(page));
    const MainPage& added = pages_.back().second;
    if (added.sharedNotifications()) {
        // One unread observer per account id: assigning a new token drops the one stored earlier
        // for that id.
        unreadChanged_[accountId] = added.notifications().observeUnreadMessages([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->updateUnreadCounts();
        });
        // A click on one of the page's notifications shows its account first (refused while
        // locked, as every switch is: the unlock shows the account the user left).
        added.notifications().setShowPage([weak = weak_from_this(), accountId] {
            if (auto self = weak.lock()) self->showAccount(accountId);
        });
    }
    if (pageStack_) {
        pageStack_->add(controller->view(), accountId);
        controller->view().show();
    }
    if (lockBoundary_ && windowContent_ && first) {
        controller->layers().setLockScreenPlace(weak_from_this());
        // The lock screen's reset signs out every account, not only the one shown.
        std::weak_ptr<WQWindowController> weak = weak_from_this();
        // The lambda returns void on both paths; with the controller gone the log-out reports
        // failure.
        controller->layers().setLockScreenLogOut([weak](std::function<void(bool)> completion) {
            if (auto self = weak.lock()) return self->logOutEveryPage(std::move(completion));
            if (completion) completion(false);
        });
    }
    added.setWindow(std::weak_ptr<Gtk::Window>(window_));
    controller->setWebContainerView(webContainerView_);
    controller->setWindowNotifications(windowNotifications_);
    // Only the page shown takes the settings model's commands.
    controller->setShown(first);
    if (first) {
        shownAccount_ = accountId;
        if (pageStack_) pageStack_->set_visible_child(accountId);
        if (window_) window_->setShownPage(added.sharedNotifications());
    }
    // Called last, once the page has its window, web container and notification controller.
    controller->viewDidLoad();
}

// Removes the view only while it is still the stack's child, then replaces the entry with an empty
// MainPage so this slot keeps nothing of the closed page.
void WQWindowController::closePage(MainPage& page) {
    if (const auto& controller = page.controller()) {
        controller->close();
        if (pageStack_ && controller->view().get_parent() == pageStack_) pageStack_->remove(controller->view());
    }
    page = MainPage();
}

// Can be called with pages already present: the account bar is made once, and only accounts
// without a page get one, made by makePage_ in store order.
void WQWindowController::setAccounts(AccountStore& store, MakeAccountPage makePage) {
    store_ = &store;
    makePage_ = std::move(makePage);
    ensurePageStack();
    if (pagesBox_ && !accountBar_) {
        std::weak_ptr<WQWindowController> weak = weak_from_this();
        accountBar_ = std::make_unique<AccountBar>(store, [weak](const std::string& id) {
            if (auto self = weak.lock()) self->showAccount(id);
        });
        pagesBox_->pack_start(*accountBar_, Gtk::PACK_SHRINK);
        if (window_) accountBar_->attachShortcuts(*window_);
    }
    // The first account's page first: it is the one a page-less moment of the window shows.
    for (const auto& account : store.accounts())
        if (!page(account.id)) addPage(account.id, makePage_(account));
    accountsChanged_ = store.accountsChanged().observe([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->followAccounts();
    });
    shownChanged_ = store.shownChanged().observe([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->updateAccountMenu();
    });
    if (accountBar_) {
        accountBar_->setMenuRequest([weak = weak_from_this()](const std::string& id, Gtk::Widget& button, const GdkEvent* event) {
            if (auto self = weak.lock()) self->showAccountMenu(id, button, event);
        });
    }
    const std::string shown = store.shown().id;
    // Switches directly through presentPage, without the lock check showAccount makes.
    if (shown != shownAccount_ && page(shown)) {
        // At start nothing is locked away yet that the choice could reach: the page the user
        // left shown comes back (a locked start shows the lock screen over it all the same).
        presentPage(shown);
    }
    updateAccountMenu();
    updateUnreadCounts();
}

// Zero for an unknown account or a page without shared notifications.
long WQWindowController::unreadCountOf(const std::string& accountId) const {
    const MainPage* shown = page(accountId);
    return shown && shown->sharedNotifications() ? shown->notifications().unreadMessages() : 0;
}

void WQWindowController::updateUnreadCounts() {
    if (!accountBar_ || !store_) return;
    for (const auto& account : store_->accounts()) accountBar_->setUnreadCount(account.id, unreadCountOf(account.id));
}

// Brings the pages in line with the store: new accounts get a page, known ones take a renamed
// display name, pages of vanished accounts are dropped, then the store's shown account is shown.
void WQWindowController::followAccounts() {
    if (!store_ || !makePage_) return;
    for (const auto& account : store_->accounts()) {
        if (const MainPage* known = page(account.id)) {
            // A rename reaches the account's next notifications.
            if (known->sharedNotifications()) known->notifications().setDisplayName(account.name);
        } else {
            addPage(account.id, makePage_(account));
        }
    }
    // A page whose account went (removed elsewhere) goes too.
    std::vector<std::string> gone;
    for (const auto& [id, each] : pages_)
        if (!store_->account(id)) gone.push_back(id);
    for (const auto& id : gone) dropPage(id);
    // May be refused while locked; shownAccount_ then keeps the page displayed before.
    if (store_->shown().id != shownAccount_) showAccount(store_->shown().id);
    updateAccountMenu();
    updateUnreadCounts();
}

// Returns true when the account's page ends up displayed, false for an unknown account, a lock or
// a store that refuses. The store is told first, so a refusal leaves the page as it was.
bool WQWindowController::showAccount(const std::string& accountId) {
    if (!page(accountId)) return false;
    // While locked nothing behind the lock is switched to: the choice is turned down.
    if (contentTakenAway_ || (gate_ && gate_->isLocked())) {
        debugLog("An account was asked for while locked: refused");
        return false;
    }
    if (store_ && store_->shown().id != accountId) {
        if (auto shown = store_->show(accountId); !shown) {
            platform::systemLog("The account could not be shown: " + shown.error().description(),
                                platform::LogLevel::warning);
            return false;
        }
    }
    // Store and page already agree: nothing to switch.
    if (accountId == shownAccount_) return true;
    presentPage(accountId);
    updateAccountMenu();
    return true;
}

// Makes no lock check; callers decide whether a switch is allowed. Every other page is set not
// shown before this one is set shown, so at most one takes commands.
void WQWindowController::presentPage(const std::string& accountId) {
    const MainPage* shown = page(accountId);
    if (!shown) return;
    shownAccount_ = accountId;
    // Only the page shown takes the settings model's commands; the window clears the shown
    // page's unread count when it is looked at.
    for (auto& [id, each] : pages_)
        if (id != accountId) each.controller()->setShown(false);
    shown->controller()->setShown(true);
    if (pageStack_) pageStack_->set_visible_child(accountId);
    if (window_) window_->setShownPage(shown->sharedNotifications());
    // Switched to while the window is looked at: the page is looked at, as when the window
    // comes to the front.
    if (window_ && window_->is_active() && shown->sharedNotifications()) shown->notifications().clearDelivered();
}

// Linear search; the first entry with the id wins.
const MainPage* WQWindowController::page(const std::string& accountId) const {
    for (const auto& [id, each] : pages_)
        if (id == accountId) return &each;
    return nullptr;
}

// The first page is never dropped, so pages_ is never empty afterwards and front() below is valid.
// When the shown page goes, the next is the store's shown account if it has a page and is not the
// one dropped, else the first page: with pages A, B, C, C shown and the store still naming C, A is
// shown.
void WQWindowController::dropPage(const std::string& accountId) {
    const auto at = std::find_if(pages_.begin(), pages_.end(), [&](const auto& entry) { return entry.first == accountId; });
    if (at == pages_.end()) return;
    // The first page holds the lock screen's place: it never goes while the window lives.
    if (at == pages_.begin()) return;
    const bool wasShown = accountId == shownAccount_;
    unreadChanged_.erase(accountId);
    closePage(at->second);
    pages_.erase(at);
    if (!wasShown) return;
    // Cleared so that no stale id remains if presentPage finds no page.
    shownAccount_.clear();
    const std::string next = store_ && page(store_->shown().id) && store_->shown().id != accountId
                                 ? store_->shown().id
                                 : pages_.front().first;
    presentPage(next);
}

// --- Managing the accounts ---

void WQWindowController::setAccountMenu(std::shared_ptr<MenuItem> addAccount, std::shared_ptr<MenuItem> separator,
                                        std::vector<std::shared_ptr<MenuItem>> accounts) {
    // Items are matched to accounts by index in store order at click time: item 2 shows whichever
    // account is third when clicked.
    addAccountItem_ = std::move(addAccount);
    accountsSeparator_ = std::move(separator);
    accountItems_ = std::move(accounts);
    std::weak_ptr<WQWindowController> weak = weak_from_this();
    if (addAccountItem_) addAccountItem_->setAction([weak](MenuItem&) {
        if (auto self = weak.lock()) self->askForNewAccount();
    });
    for (std::size_t slot = 0; slot < accountItems_.size(); ++slot) {
        accountItems_[slot]->setAction([weak, slot](MenuItem&) {
            auto self = weak.lock();
            // A slot beyond the current number of accounts does nothing.
            if (!self || !self->store_ || slot >= self->store_->accounts().size()) return;
            self->showAccount(self->store_->accounts()[slot].id);
            // The radio mark shows what is shown, whatever became of the choice.
            self->updateAccountMenu();
        });
    }
    updateAccountMenu();
}

// With 3 accounts and 5 items, items 0 to 2 show names and 3 and 4 are hidden; with one account
// every item and the separator are hidden.
void WQWindowController::updateAccountMenu() {
    const std::size_t count = store_ ? store_->accounts().size() : 0;
    // With one account the menu is the single page's as it has always been.
    const bool listed = count >= 2;
    if (accountsSeparator_) accountsSeparator_->setHidden(!listed);
    for (std::size_t slot = 0; slot < accountItems_.size(); ++slot) {
        auto& item = accountItems_[slot];
        const bool used = listed && slot < count;
        item->setHidden(!used);
        if (!used) continue;
        const Account& account = store_->accounts()[slot];
        item->setTitle(account.name);
        item->setState(account.id == shownAccount_ ? tovak::ButtonState::on : tovak::ButtonState::off);
    }
}

void WQWindowController::askForNewAccount() {
    if (!store_) return;
    // One name dialog at a time, for adding or renaming alike: an open one is brought forward
    // instead.
    if (nameDialog_ && !nameDialog_->isDone()) return nameDialog_->present();
    std::weak_ptr<WQWindowController> weak = weak_from_this();
    // The colour cycles through the palette by account count: with 3 accounts and a palette of 4,
    // index 3; with 5 accounts, index 1.
    const std::string color(AccountStore::palette()[store_->accounts().size() % AccountStore::palette().size()]);
    nameDialog_ = std::make_unique<AccountNameDialog>(
        *gate_, window_.get(), AccountNameDialog::Purpose::add, std::string(), color,
        [weak](const std::string& name, const std::string& chosenColor) -> std::optional<std::string> {
            auto self = weak.lock();
            if (!self || !self->store_) return std::nullopt;
            auto added = self->store_->add(name);
            if (!added) return accountdialogs::refusalText(added.error());
            // A colour the store refuses is ignored; the account stays with the default.
            if (!chosenColor.empty()) (void)self->store_->setColor(added->id, chosenColor);
            // The new account's page is there (followAccounts): it shows, signed out.
            self->showAccount(added->id);
            return std::nullopt;
        },
        [weak] {
            // The dialog is freed only once it reports itself done.
            if (auto self = weak.lock(); self && self->nameDialog_ && self->nameDialog_->isDone()) self->nameDialog_.reset();
        });
    nameDialog_->present();
}

// An unknown account id opens nothing.
void WQWindowController::askToRename(const std::string& accountId) {
    const Account* account = store_ ? store_->account(accountId) : nullptr;
    if (!account) return;
    if (nameDialog_ && !nameDialog_->isDone()) return nameDialog_->present();
    std::weak_ptr<WQWindowController> weak = weak_from_this();
    nameDialog_ = std::make_unique<AccountNameDialog>(
        *gate_, window_.get(), AccountNameDialog::Purpose::rename, account->name, account->color,
        [weak, accountId](const std::string& name, const std::string&) -> std::optional<std::string> {
            auto self = weak.lock();
            if (!self || !self->store_) return std::nullopt;
            if (auto renamed = self->store_->rename(accountId, name); !renamed)
                return accountdialogs::refusalText(renamed.error());
            return std::nullopt;
        },
        [weak] {
            if (auto self = weak.lock(); self && self->nameDialog_ && self->nameDialog_->isDone()) self->nameDialog_.reset();
        });
    nameDialog_->present();
}

void WQWindowController::askToRemove(const std::string& accountId) {
    if (!store_) return;
    auto removal = store_->prepareRemoval(accountId);
    // The first account is never removed: nothing to ask.
    if (!removal) return;
    if (removalQuestion_ && !removalQuestion_->isDone()) return removalQuestion_->present();
    std::weak_ptr<WQWindowController> weak = weak_from_this();
    // The confirmation removes by id on answer, so it goes through removeAccount's own checks at
    // that moment.
    removalQuestion_ = std::make_unique<AccountRemovalQuestion>(
        *gate_, window_.get(), removal->account.name,
        [weak, accountId] {
            if (auto self = weak.lock()) (void)self->removeAccount(accountId);
        },
        [weak] {
            if (auto self = weak.lock(); self && self->removalQuestion_ && self->removalQuestion_->isDone())
                self->removalQuestion_.reset();
        });
    removalQuestion_->present();
}

// Steps run in order: the network process id is read while the page still exists, its
// notifications are cleared, the page is dropped, the process is ended, and only then are the
// folders removed. The store's result is returned; a partial removal is also logged.
platform::Expected<void> WQWindowController::removeAccount(const std::string& accountId) {
    if (!store_) return platform::failure({AccountStoreErrorDomain, AccountStoreErrorCode::unknownAccount, "No accounts"});
    auto removal = store_->prepareRemoval(accountId);
    if (!removal) return platform::failure(removal.error());
    // The page and everything of its session let go before the folders are deleted: the view
    // controller closes, its web views go, and the last of them takes the web context along.
    const MainPage* removed_page = page(accountId);
    // Zero when there is no page, no controller or no watched process; no process is ended then.
    const int networkProcess =
        removed_page && removed_page->controller() ? removed_page->controller()->context().watchedNetworkProcess() : 0;
    // Its notifications leave the desktop with it, also those still on their way there: their
    // chats are gone.
    if (removed_page && removed_page->sharedNotifications()) removed_page->notifications().clearDelivered();
    dropPage(accountId);
    // WebKit's session of the account outlives the context a while, and its network process would
    // write its caches into the folders again: it ends first.
    if (networkProcess != 0 && !platform::WebContext::endNetworkProcessLeftBehind(networkProcess))
        platform::systemLog("The removed account's network process could not be ended", platform::LogLevel::warning);
    auto removed = store_->remove(*removal);
    if (!removed) {
        platform::systemLog("The account " + accountId + " was not removed whole: " + removed.error().description(),
                            platform::LogLevel::warning);
    }
    return removed;
}

void WQWindowController::askWhichAccountOpens(std::function<void(bool proceed)> done) {
    if (!done) return;
    // With fewer than two accounts there is nothing to choose, and the link proceeds at once.
    if (!store_ || store_->accounts().size() < 2) return done(true);
    debugLog("Asking which account opens a chat link");
    std::weak_ptr<WQWindowController> weak = weak_from_this();
    auto chosen = [weak, done](std::optional<std::string> id) {
        auto self = weak.lock();
        // The account chosen is shown first; one that went meanwhile, or a lock, ends the link.
        done(self && id && self->showAccount(*id));
    };
    // A question still open is reused: it takes this request's callback and comes forward.
    if (choiceQuestion_ && !choiceQuestion_->isDone()) {
        choiceQuestion_->setChosen(std::move(chosen));
        return choiceQuestion_->present();
    }
    std::vector<AccountChoiceQuestion::Choice> choices;
    for (const auto& account : store_->accounts()) choices.push_back({account.id, account.name});
    choiceQuestion_ = std::make_unique<AccountChoiceQuestion>(
        *gate_, window_.get(), std::move(choices), store_->shown().id, std::move(chosen), [weak] {
            if (auto self = weak.lock(); self && self->choiceQuestion_ && self->choiceQuestion_->isDone())
                self->choiceQuestion_.reset();
        });
    choiceQuestion_->present();
}

void WQWindowController::showAccountMenu(const std::string& accountId, Gtk::Widget& button, const GdkEvent* event) {
    if (!store_ || !store_->account(accountId)) return;
    const auto& accounts = store_->accounts();
    // The index comes from the pointer's offset in the accounts' storage: the third account gives
    // 2, so Move Up moves it to 1, and Move Down is enabled only while at + 1 is below the count.
    const auto at = static_cast<std::size_t>(store_->account(accountId) - accounts.data());
    // Rebuilt on every request; assigning frees the previous menu.
    accountMenu_ = std::make_unique<Gtk::Menu>();
    std::weak_ptr<WQWindowController> weak = weak_from_this();
    auto add = [&](const std::string& title, bool enabled, std::function<void(WQWindowController&)> action) {
        auto* item = Gtk::manage(new Gtk::MenuItem(title));
        item->set_sensitive(enabled);
        // On a later turn: the action may change the bar the menu was opened from.
        item->signal_activate().connect([weak, action] {
            platform::MainQueue::async([weak, action] {
                if (auto self = weak.lock()) action(*self);
            });
        });
        accountMenu_->append(*item);
    };
    add(platform::localized("ACCOUNT_MENU_RENAME", "Rename…"), true,
        [accountId](WQWindowController& self) { self.askToRename(accountId); });
    add(platform::localized("ACCOUNT_MENU_MOVE_UP", "Move Up"), at > 0, [accountId, at](WQWindowController& self) {
        if (self.store_) (void)self.store_->move(accountId, at - 1);
    });
    add(platform::localized("ACCOUNT_MENU_MOVE_DOWN", "Move Down"), at + 1 < accounts.size(),
        [accountId, at](WQWindowController& self) {
            if (self.store_) (void)self.store_->move(accountId, at + 1);
        });
    accountMenu_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
    // Disabled for the first account, which prepareRemoval never allows to go.
    add(platform::localized("ACCOUNT_MENU_REMOVE", "Remove…"), accountId != AccountStore::firstAccountId,
        [accountId](WQWindowController& self) { self.askToRemove(accountId); });
    accountMenu_->show_all();
    accountMenu_->attach_to_widget(button);
    // A mouse event opens the menu at the pointer; without one, as from the keyboard, it opens
    // beside the button.
    if (event) {
        accountMenu_->popup_at_pointer(event);
    } else {
        accountMenu_->popup_at_widget(&button, Gdk::GRAVITY_EAST, Gdk::GRAVITY_WEST, nullptr);
    }
}

// Counts the pages' answers down; the completion runs once, after the last, with true only if each
// page completed. Three pages with one failing give completion(false) after the third answer; no
// pages give false at once.
void WQWindowController::logOutEveryPage(std::function<void(bool completed)> completion) {
    struct Pending {
        std::size_t left = 0;
        bool allCompleted = true;
        std::function<void(bool)> completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    // The controllers are copied first, so the loop does not walk pages_ while the log-outs run.
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (const auto& [id, each] : pages_)
        if (each.controller()) controllers.push_back(each.controller());
    pending->left = controllers.size();
    if (controllers.empty()) {
        if (pending->completion) pending->completion(false);
        return;
    }
    for (const auto& controller : controllers) {
        controller->handleLogOut([pending](bool completed) {
            pending->allCompleted = pending->allCompleted && completed;
            if (--pending->left == 0 && pending->completion) pending->completion(pending->allCompleted);
        });
    }
}

// --- The lock screen's place ---

void WQWindowController::showLockScreen(Gtk::Widget& lockScreen) {
    // Repeat calls are harmless: the content is taken out only once, and the lock screen is packed
    // only if not already in the boundary.
    if (!lockBoundary_ || !windowContent_) return;
    // Every page goes behind the lock before the content leaves the window.
    for (auto& [id, each] : pages_)
        if (each.controller()) each.controller()->followLockNow();
    if (!contentTakenAway_) {
        // Out of the window, not only out of sight: GTK offers a hidden widget's accessible (and
        // presses its buttons) to anyone on the accessibility bus. Kept alive meanwhile.
        windowContent_->reference();
        windowContent_->set_sensitive(false);
        windowContent_->hide();
        lockBoundary_->remove(*windowContent_);
        contentTakenAway_ = true;
        debugLog("The window's content stepped aside for the lock screen");
    }
    if (lockScreen.get_parent() != lockBoundary_) lockBoundary_->pack_start(lockScreen, Gtk::PACK_EXPAND_WIDGET);
}

void WQWindowController::removeLockScreen(Gtk::Widget& lockScreen) {
    if (lockBoundary_ && lockScreen.get_parent() == lockBoundary_) lockBoundary_->remove(lockScreen);
    giveContentBack();
}

// Does nothing unless the content was taken away; the unreference balances the reference taken
// when it was removed.
void WQWindowController::giveContentBack() {
    if (!contentTakenAway_ || !lockBoundary_ || !windowContent_) return;
    contentTakenAway_ = false;
    lockBoundary_->pack_start(*windowContent_, Gtk::PACK_EXPAND_WIDGET);
    windowContent_->set_sensitive(true);
    windowContent_->show();
    windowContent_->unreference();
    debugLog("The window's content is back");
}

// Only full screen is restored here; the frame came through the autosave name.
void WQWindowController::restoreWindowState() {
    if (!window_) {
        debugLog("Could not restore window!");
        return;
    }
    const auto& settings = model_.settings();
    const bool fullScreen = settings.mainWindowFullScreen.get();
    const bool onScreen = settings.mainWindowIsOnScreen.get();
    const bool dockIcon = settings.showDockIcon.get();
    const auto decision = mainwindow::restoreDecision(dockIcon, onScreen, fullScreen);
    debugLog(std::string(decision.debugLine));
    if (!decision.restoreFullScreen) return;
    if (!window_->isFullScreen()) {
        platform::systemLog("Restore Fullscreen!");
        window_->toggleFullScreen();
    }
    debugLog("Done restoring window!");
}

// The frame goes under two keys; the full-screen and on-screen flags are kept for the next start's
// restore.
void WQWindowController::storeWindowState() {
    if (!window_) {
        debugLog("Could not store window!");
        return;
    }
    window_->saveFrameUsingName(std::string(kUserDefaultKeyFrame));
    // The autosaved frame is brought up to date too, in case a move had not settled yet.
    window_->saveFrameUsingName(std::string(frameAutosaveName));
    const auto& settings = model_.settings();
    settings.mainWindowFullScreen.set(window_->isFullScreen());
    settings.mainWindowIsOnScreen.set(window_->get_visible());
    debugLog("Done storing window!");
}

void WQWindowController::makeKeyAndOrderFront() {
    if (window_) window_->makeKeyAndOrderFront();
}

void WQWindowController::orderMinimized() {
    // Does nothing if the window is visible.
    if (window_) window_->waitInTaskbar();
}

// Returns whether the focused widget took the paste: entries and other editables first, then text
// views, then a web view through WebKit's paste command, then any widget with a "paste-clipboard"
// signal. False with no focus or no match.
bool WQWindowController::firstResponderPaste() {
    if (!window_) return false;
    Gtk::Widget* focus = window_->get_focus();
    if (!focus) return false;
    if (auto* editable = dynamic_cast<Gtk::Editable*>(focus)) {
        editable->paste_clipboard();
        return true;
    }
    if (auto* text = dynamic_cast<Gtk::TextView*>(focus)) {
        text->get_buffer()->paste_clipboard(Gtk::Clipboard::get());
        return true;
    }
    if (WEBKIT_IS_WEB_VIEW(focus->gobj())) {
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus->gobj()), WEBKIT_EDITING_COMMAND_PASTE);
        return true;
    }
    // Any other widget that knows the keybinding signal pastes itself.
    guint signal = g_signal_lookup("paste-clipboard", G_OBJECT_TYPE(focus->gobj()));
    if (signal == 0) return false;
    g_signal_emit(focus->gobj(), signal, 0);
    return true;
}

void WQWindowController::windowDidExitFullScreen() {
    // A close asked for while full screen waits for the exit; the flag is reset first so it closes
    // once.
    if (window_ && window_->windowWillCloseAfterExitingFullScreen) {
        window_->windowWillCloseAfterExitingFullScreen = false;
        window_->closeWindow();
    }
}

void WQWindowController::windowDidBecomeKey() {
    debugLog("Did Become KEY!");
    // The controller, not the window, is the notification's sender.
    platform::NotificationCenter::defaultCenter().post(names::didBecomeKeyWindow, this);
}

}  // namespace parlivo
