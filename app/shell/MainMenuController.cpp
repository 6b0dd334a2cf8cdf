/*
 * Wires each main-menu item to its action and keeps the items' check marks and enabled states in
 * step with the settings model, the privacy lock and the page's readiness. create builds the
 * controller inside a shared_ptr and only then connects the actions, because every callback holds
 * a weak reference from weak_from_this. That reference would be empty before a shared_ptr owns the
 * object. setupApplicationMenu and setupNotificationObservers come afterwards; the observers run
 * the update methods on each change, and their tokens live in observers_. Actions that reach the
 * page or its data first check the lock's privacyLockdown and return while it holds.
 */
#include "app/shell/MainMenuController.h"

#include <algorithm>
#include <cstdint>

#include "kit/ButtonState.h"
#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "kit/WQDebugController.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/settings/Enums.h"
#include "app/settings/NotificationNames.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/system/VendorServices.h"
#include "platform/system/Workspace.h"

namespace parlivo {

namespace {

// The menus are the application delegate's to the user and in the log.
constexpr std::string_view kLogName = "AppDelegate";

void debugLog(const std::string& message) { tovak::debugPrint(kLogName, message); }


}  // namespace

std::shared_ptr<MainMenuController> MainMenuController::create(
    ApplicationHost& host, Trellik& trellik, PrivacyLock& lock,
    std::function<std::shared_ptr<MainWindowControllerHandle>()> mainWindow, const void* owner,
    std::function<void()> showSupport) {
    // The constructor is private, so make_shared cannot reach it; the shared_ptr is built from new
    // instead.
    auto controller = std::shared_ptr<MainMenuController>(
        new MainMenuController(host, trellik, lock, std::move(mainWindow), owner, std::move(showSupport)));
    // Must come after the shared_ptr exists: otherwise weak_from_this yields an empty reference,
    // and every item's action would silently do nothing.
    controller->connectMenuActions();
    return controller;
}

MainMenuController::MainMenuController(ApplicationHost& host, Trellik& trellik, PrivacyLock& lock,
                                       std::function<std::shared_ptr<MainWindowControllerHandle>()> mainWindow,
                                       const void* owner, std::function<void()> showSupport)
    : host_(host),
      trellik_(trellik),
      lock_(lock),
      mainWindow_(std::move(mainWindow)),
      owner_(owner),
      showSupport_(std::move(showSupport)) {}

// Menu items call back through weak references: the menu may outlive its controller in a view.
void MainMenuController::connectMenuActions() {
    std::weak_ptr<MainMenuController> weak = weak_from_this();
    // bind turns a member handler into an item action; if the controller is gone by the time of
    // the click, the action does nothing.
    auto bind = [weak](void (MainMenuController::*action)(MenuItem&)) {
        return [weak, action](MenuItem& sender) {
            if (auto self = weak.lock()) ((*self).*action)(sender);
        };
    };
    // command forwards a click straight to a host method that takes no arguments, ignoring which
    // item was clicked.
    auto command = [weak](void (ApplicationHost::*call)()) {
        return [weak, call](MenuItem&) {
            if (auto self = weak.lock()) (self->host_.*call)();
        };
    };
    // edit hands a named edit command to the host; the name is captured by value, so each item
    // keeps its own copy.
    auto edit = [weak](std::string name) {
        return [weak, name](MenuItem&) {
            if (auto self = weak.lock()) self->host_.editCommand(name);
        };
    };

    MainMenu& m = menu_;
    m.aboutMenuItem->setAction(bind(&MainMenuController::aboutClicked));
    m.checkForUpdateMenuItem->setAction(bind(&MainMenuController::applicationMenuItemClicked));
    m.menuItemPreferences->setAction(bind(&MainMenuController::menuPreferencesClicked));
    m.hideMenuItem->setAction(command(&ApplicationHost::hideApplication));
    m.quitMenuItem->setAction(command(&ApplicationHost::terminate));
    // These six items share one handler, which tells them apart by comparing the sender's address
    // with each item's.
    for (auto& item : {m.fileNewChat, m.fileNewGroup, m.fileProfileAndStatus, m.showArchive, m.showActiveContacts,
                       m.fileDoNotDisturb})
        item->setAction(bind(&MainMenuController::fileMenuItemClicked));
    m.lockMenuItem->setAction(bind(&MainMenuController::lockMenuItemClicked));
    m.openChatByNumber->setAction(bind(&MainMenuController::openChatByNumberClicked));
    for (auto& item : {m.zoomInMenuItem, m.zoomOutMenuItem, m.actualSizeMenuItem})
        item->setAction(bind(&MainMenuController::zoomMenuItemClicked));
    m.closeWindowMenuItem->setAction(command(&ApplicationHost::closeKeyWindow));
    m.logoutMenuItem->setAction(bind(&MainMenuController::menuLogoutClicked));
    m.undoMenuItem->setAction(edit("undo"));
    m.redoMenuItem->setAction(edit("redo"));
    m.cutMenuItem->setAction(edit("cut"));
    m.copyMenuItem->setAction(edit("copy"));
    // Paste goes through pasteAction rather than edit, so that a paste delegate can take the
    // clipboard first.
    m.pasteMenuItem->setAction(bind(&MainMenuController::pasteAction));
    m.selectAllMenuItem->setAction(edit("select-all"));
    m.reloadMenuItem->setAction(bind(&MainMenuController::menuReloadClicked));
    for (auto& item : {m.stealthModeActive, m.stealthModeRaise, m.stealthModeLower})
        item->setAction(bind(&MainMenuController::visualMenuItemClicked));
    m.fullScreenMenuItem->setAction(command(&ApplicationHost::toggleFullScreen));
    m.minimizeMenuItem->setAction(command(&ApplicationHost::minimizeKeyWindow));
    m.alwaysOnTop->setAction(bind(&MainMenuController::windowMenuItemClicked));
    m.supportMenuItem->setAction(bind(&MainMenuController::menuHelpClicked));
    m.helpMenuItem->setAction(bind(&MainMenuController::helpMenuItemClicked));
    // The debug reload item runs the same handler as Reload, lockdown check included.
    m.debugReloadMenuItem->setAction(bind(&MainMenuController::menuReloadClicked));
}

// ---- Set-up and state ----

void MainMenuController::setupNotificationObservers() {
    std::weak_ptr<MainMenuController> weak = weak_from_this();
    auto call = [weak](void (MainMenuController::*update)()) {
        return [weak, update] {
            if (auto self = weak.lock()) ((*self).*update)();
        };
    };
    const Trellik& trellik = trellik_;
    const Settings& settings = trellik.settings();
    // Each token kept in observers_ holds its observation for as long as the controller lives; the
    // callbacks themselves hold only a weak reference.
    observers_.push_back(settings.doNotDisturbEnabled.observe(call(&MainMenuController::updateFileMenu)));
    observers_.push_back(settings.kVisualStyle.observe(call(&MainMenuController::updateVisualizationMenu)));
    observers_.push_back(trellik.observePrivacyStealthModeActive(call(&MainMenuController::updateVisualizationMenu)));
    observers_.push_back(trellik.observeWindowMode(call(&MainMenuController::updateWindowMenu)));
    observers_.push_back(lock_.observeCanLockNow(call(&MainMenuController::updateLockMenuItem)));
    // Brought to the current state at once, so the item is right before the first change arrives;
    // the same holds for updatePageCommands below.
    updateLockMenuItem();
    observers_.push_back(trellik.observePageReady(call(&MainMenuController::updatePageCommands)));
    updatePageCommands();
}

void MainMenuController::setupApplicationMenu() {
    // Every placeholder occurrence in these titles is replaced by the running application's name.
    const std::string name = tovak::WQApplicationInfo::applicationName();
    menu_.applicationMenuItem->setTitle(name);
    static constexpr std::string_view placeholder = "Ambrel for WhatsApp";
    for (auto& item : {menu_.aboutMenuItem, menu_.hideMenuItem, menu_.quitMenuItem, menu_.helpMenuItem}) {
        std::string title = item->title();
        // The search resumes after the inserted name, so a name that itself contains the
        // placeholder is not replaced again and the loop ends.
        for (auto at = title.find(placeholder); at != std::string::npos; at = title.find(placeholder, at + name.size()))
            title.replace(at, placeholder.size(), name);
        item->setTitle(title);
    }
    // Hidden from view, although its action stays connected.
    menu_.showActiveContacts->setHidden(true);

    const VisualStyle current = trellik_.currentVisualStyle();
    std::weak_ptr<MainMenuController> weak = weak_from_this();
    // One radio item per visual style, tagged with the style's integer value and given
    // kVisualStyleIdentifier, which is how visualMenuItemClicked tells these items from the
    // stealth items.
    for (VisualStyle style : allCases<VisualStyle>()) {
        auto item = std::make_shared<MenuItem>(title(style));
        item->setRadio(true);
        item->setAction([weak](MenuItem& sender) {
            if (auto self = weak.lock()) self->visualMenuItemClicked(sender);
        });
        item->setIdentifier(std::string(kVisualStyleIdentifier));
        item->setTag(static_cast<int>(style));
        if (style == current) item->setState(tovak::ButtonState::on);
        // Made disabled while the lockdown holds, as enablePageCommands would leave them.
        item->setEnabled(!lock_.privacyLockdown());
        menu_.visualizationStyleMenu->addItem(item);
    }
}

void MainMenuController::updateFileMenu() {
    menu_.fileDoNotDisturb->setState(tovak::buttonState(trellik_.settings().doNotDisturbEnabled.get()));
}

void MainMenuController::updateVisualizationMenu() {
    Trellik& trellik = trellik_;
    menu_.stealthModeActive->setState(tovak::buttonState(trellik.privacyStealthModeActive()));
    const int current = static_cast<int>(trellik.currentVisualStyle());
    for (auto& item : menu_.visualizationStyleMenu->items()) {
        // Only tags 0 to 3 are compared with the current style; any other item in the submenu
        // keeps its state.
        if (item->tag() < 0 || item->tag() > 3) continue;
        // With current style 2, the item tagged 2 is switched on and those tagged 0, 1 and 3 are
        // switched off.
        item->setState(tovak::buttonState(item->tag() == current));
    }
}

void MainMenuController::updateWindowMenu() {
    menu_.alwaysOnTop->setState(tovak::buttonState(trellik_.windowMode() == WindowMode::alwaysOnTop));
}

void MainMenuController::enablePageCommands(bool enabled) {
    // Behind the lock no command may reach the page or its data, whatever road it takes: a
    // disabled item runs neither from the menu nor from its keyboard shortcut.
    pageCommandsEnabled_ = enabled;
    // The page commands are set here directly; those the page itself carries out are narrowed
    // again by updatePageCommands, which also requires a ready page.
    for (const auto& item : menu_.pageCommands()) item->setEnabled(enabled);
    for (const auto& item : menu_.visualizationStyleMenu->items()) item->setEnabled(enabled);
    updatePageCommands();
}

void MainMenuController::updatePageCommands() {
    // Without a page that has started up they would do nothing, silently: they wait for one.
    const bool ready = trellik_.pageReady();
    // Both conditions must hold: unlocked with the page not ready gives disabled, and a page
    // becoming ready while locked leaves them disabled.
    for (const auto& item : menu_.commandsThePageCarriesOut()) item->setEnabled(pageCommandsEnabled_ && ready);
}

void MainMenuController::updateLockMenuItem() {
    menu_.lockMenuItem->setEnabled(lock_.canLockNow());
}

// ---- Menu actions ----

void MainMenuController::lockMenuItemClicked(MenuItem&) {
    lock_.lockNow();
}

void MainMenuController::zoomMenuItemClicked(MenuItem& sender) {
    // The page's size is one setting with the Sounds and Appearance pane's font size.
    if (lock_.privacyLockdown()) return;
    Trellik& trellik = trellik_;
    // With a font size of 12, Zoom In asks for 13 and Zoom Out for 11, each kept within the
    // smallest and largest sizes.
    const std::int64_t size = trellik.settings().kFontSize.get();
    std::int64_t wanted = Settings::fontSizeStandard;
    // Actual Size matches neither comparison, so it keeps fontSizeStandard.
    if (&sender == menu_.zoomInMenuItem.get()) wanted = size + 1;
    if (&sender == menu_.zoomOutMenuItem.get()) wanted = size - 1;
    wanted = std::clamp(wanted, Settings::fontSizeSmallest, Settings::fontSizeLargest);
    // The write is skipped when the clamp leaves the size unchanged, for example Zoom In at
    // fontSizeLargest.
    if (wanted != size) trellik.setFontSize(static_cast<int>(wanted));
}

void MainMenuController::openChatByNumberClicked(MenuItem&) {
    if (lock_.privacyLockdown() || !chatOpener_) return;
    std::weak_ptr<MainMenuController> weak = weak_from_this();
    // The host asks the user for a number; its answer arrives through this callback.
    host_.askForPhoneNumber([weak](const std::string& digits) {
        auto self = weak.lock();
        // The controller, the opener and the lock are checked again here, because the lock may
        // have engaged, or the controller been destroyed, while the prompt was open.
        if (self && self->chatOpener_ && !self->lock_.privacyLockdown()) self->chatOpener_(digits);
    });
}

void MainMenuController::aboutClicked(MenuItem&) {
    // Only posts the request, with owner_ as its object; the controller shows nothing itself.
    platform::NotificationCenter::defaultCenter().post(names::showAbout, owner_);
}

void MainMenuController::menuReloadClicked(MenuItem&) {
    if (lock_.privacyLockdown()) return;
    // Does nothing when the settings model has no web view delegate.
    if (auto web = trellik_.webViewDelegate()) web->reloadWebApp();
}

void MainMenuController::menuLogoutClicked(MenuItem&) {
    // Logging out behind the lock is the lock screen's forgotten-password way, nobody else's.
    if (lock_.privacyLockdown()) return;
    if (auto web = trellik_.webViewDelegate()) web->handleLogOut();
}

void MainMenuController::menuHelpClicked(MenuItem&) {
    // The support prompt is optional; an empty function is skipped.
    if (showSupport_) showSupport_();
}

// The application delegate keeps the preferences closed while the program is locked.
void MainMenuController::menuPreferencesClicked(MenuItem&) {
    if (auto application = trellik_.applicationDelegate()) application->showPreferencesWindow();
}

std::filesystem::path MainMenuController::userGuideFile() {
    return platform::Bundle::main().resourcePath() / "help" / "index.html";
}

void MainMenuController::helpMenuItemClicked(MenuItem&) {
    const std::filesystem::path guide = userGuideFile();
    // The result carries an error when no program opens the file; on success nothing more is done.
    auto opened = platform::Workspace::openFile(guide);
    if (opened) return;
    // The failure and its reason go to the system log; then the user is told where the file lies,
    // so it can be opened by hand.
    platform::systemLog("Could not open the user guide " + guide.string() + ": " + opened.error().message,
                        platform::LogLevel::warning);
    host_.showAlert(platform::localized("USER_GUIDE_NOT_OPENED", "The user guide could not be opened"),
                    platform::localizedFormat(platform::localized("USER_GUIDE_NOT_OPENED_TEXT",
                                                                  "No program on this computer opens web pages. "
                                                                  "The guide is the file %@; open it in a web browser."),
                                              {guide.string()}));
}

void MainMenuController::applicationMenuItemClicked(MenuItem& sender) {
    debugLog("\"############################ CLICK APPLICAATION ITEM ####################################\"");
    // Compares the sender, so the handler does nothing for any item other than the update check.
    if (&sender == menu_.checkForUpdateMenuItem.get()) platform::VendorServices::shared().checkForUpdates();
}

void MainMenuController::fileMenuItemClicked(MenuItem& sender) {
    if (lock_.privacyLockdown()) return;
    Trellik& trellik = trellik_;
    // send drops the command quietly when there is no web view delegate.
    auto send = [&trellik](NativeAction action) {
        if (auto web = trellik.webViewDelegate()) web->sendMenuCommand(action);
    };
    if (&sender == menu_.fileNewChat.get()) {
        send(NativeAction::newChat);
    } else if (&sender == menu_.fileNewGroup.get()) {
        send(NativeAction::newGroup);
    } else if (&sender == menu_.fileProfileAndStatus.get()) {
        send(NativeAction::profileAndStatus);
    } else if (&sender == menu_.fileDoNotDisturb.get()) {
        // Do Not Disturb is toggled in the settings rather than sent to the page; its check mark
        // follows through the observer on doNotDisturbEnabled.
        trellik.setDoNotDisturbEnabled(!trellik.settings().doNotDisturbEnabled.get());
    } else if (&sender == menu_.showArchive.get()) {
        send(NativeAction::archive);
    } else if (&sender == menu_.showActiveContacts.get()) {
        send(NativeAction::activeContacts);
    }
}

void MainMenuController::windowMenuItemClicked(MenuItem&) {
    Trellik& trellik = trellik_;
    // Any mode other than defaultMode goes back to defaultMode, so a second click undoes the
    // first.
    trellik.setWindowMode(trellik.windowMode() == WindowMode::defaultMode ? WindowMode::alwaysOnTop
                                                                          : WindowMode::defaultMode);
}

void MainMenuController::visualMenuItemClicked(MenuItem& sender) {
    if (lock_.privacyLockdown()) return;
    Trellik& trellik = trellik_;
    // When stealth mode is off, Raise or Lower turns it on instead of changing the alpha; when it
    // is on at alpha 0.5, Raise passes 0.6 and Lower passes 0.4.
    auto step = [&](double delta) {
        if (trellik.privacyStealthModeActive()) {
            trellik.setPrivacyStealthModeAlpha(trellik.settings().privacyStealthModeAlpha.get() + delta);
        } else {
            trellik.setPrivacyStealthModeActive(true);
            // The check mark is set here as well as by the observer that runs
            // updateVisualizationMenu.
            menu_.stealthModeActive->setState(tovak::ButtonState::on);
        }
    };
    if (&sender == menu_.stealthModeActive.get()) {
        const bool value = !trellik.privacyStealthModeActive();
        // The item's own check mark is flipped before the setting changes.
        sender.setState(tovak::buttonState(value));
        trellik.setPrivacyStealthModeActive(value);
    } else if (&sender == menu_.stealthModeRaise.get()) {
        step(0.1);
    } else if (&sender == menu_.stealthModeLower.get()) {
        step(-0.1);
    }
    // Style items match none of the branches above; the tag is checked to lie within 0 to 3 before
    // it is cast to VisualStyle.
    if (sender.identifier() == kVisualStyleIdentifier && sender.tag() >= 0 && sender.tag() <= 3)
        trellik.setVisualStyle(static_cast<VisualStyle>(sender.tag()));
}

void MainMenuController::pasteAction(MenuItem&) {
    // Asking the clipboard for its types waits on its owner: only worth it for the debug log.
    if (tovak::WQDebugController::sharedInstance().debug()) {
        std::string types;
        // Joins the types with ", ", so the types a and b are logged as "[a, b]".
        for (const auto& type : host_.pasteboardTypes()) types += (types.empty() ? "" : ", ") + type;
        debugLog("PasteAction: [" + types + "]");
    }
    // While locked the chat is hidden: files must not reach it behind the lock screen. The
    // focused widget (the password field) may still paste text.
    if (!lock_.privacyLockdown()) {
        // Without a live paste delegate, the focused widget pastes directly below.
        if (auto delegate = pasteDelegate_.lock()) {
            // The drop view answers once it has read the clipboard; what it did not send is
            // pasted by the focused widget then.
            std::weak_ptr<MainMenuController> weak = weak_from_this();
            // If the delegate reports the paste handled, nothing more happens; otherwise the
            // current main window's focused widget pastes, provided the controller still exists.
            delegate->paste([weak](bool handled) {
                auto self = weak.lock();
                if (handled || !self) return;
                if (auto window = self->mainWindow_()) window->firstResponderPaste();
            });
            // Returns so the focused widget does not paste twice; its fallback paste runs from the
            // callback instead.
            return;
        }
    }
    // Reached while locked or without a delegate; mainWindow_ may return null, and then nothing is
    // pasted.
    if (auto window = mainWindow_()) window->firstResponderPaste();
}

}  // namespace parlivo
