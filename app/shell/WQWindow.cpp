#include "app/shell/WQWindow.h"

#include <chrono>

#include <gdk/gdk.h>

#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/notifications/DesktopNotifications.h"
#include "app/settings/Settings.h"
#include "app/settings/NotificationNames.h"
#include "app/settings/Trellik.h"
#include "app/shell/MainWindowNotifications.h"
#include "app/shell/TrellikStatusItem.h"
#include "platform/system/VendorServices.h"
#include "platform/ui/KeyboardFocus.h"

namespace parlivo {

namespace {

void debugLog(const std::string& message) { tovak::debugPrint(WQWindow::kClassName, message); }

const char* boolString(bool value) { return value ? "true" : "false"; }

}  // namespace

WQWindow::WQWindow(BaseObjectType* object, const Glib::RefPtr<Gtk::Builder>&) : Gtk::ApplicationWindow(object) {
    // The offer to move the program into an applications folder: a stand-in on Linux.
    platform::VendorServices::shared().moveToApplicationsFolderIfNecessary();
    debugLog("################ INIT WINDOW #################");
    debugLog("Rect: " + mainwindow::frameString(frame()) + " - " + autosaveName_);
    // The interface file has loaded the window; the controller names it afterwards.
    debugLog("AwakeFromNib with Autosave Name: " + autosaveName_);
    // "Key window" is GTK's is-active.
    activeConnection_ = property_is_active().signal_changed().connect([this] {
        if (is_active()) becomeKeyWindow();
    });
    trayObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        names::statusItemDisplayChanged,
        [this](const platform::Notification&) { trayDisplayChanged(); });
}

void WQWindow::setModel(Trellik& model) {
    model_ = &model;
    // What the window shows of the settings follows their signals, once per change.
    settingObservers_ = mainwindow::followSettings(model, [this](mainwindow::WindowApply apply) {
        if (apply == mainwindow::WindowApply::stealthMode) {
            applyStealthMode();
        } else {
            applyWindowMode();
        }
    });
    // The launcher-icon setting was applied before this window existed: follow it from the start.
    applyActivationPolicyHints(ApplicationActivation::policy());
}

WQWindow::~WQWindow() {
    *alive_ = false;
    frameSaveTimer_.reset();
    shakeTimer_.reset();
    activeConnection_.disconnect();
}

// ---- Window delegate ----

void WQWindow::handleStatusButtonClick() {
    debugLog("Handle Status Button Click!");
    if (isFrontForUser()) {
        closeWindow();
    } else {
        makeKeyAndOrderFront();
        activateIgnoringOtherApps();
    }
}

void WQWindow::handleDockButtonClick() {
    debugLog("Handle Dock Button Click!");
    if (isKeyWindow()) return;
    makeKeyAndOrderFront();
    activateIgnoringOtherApps();
}

void WQWindow::showWindow() {
    makeKeyAndOrderFront();
    activateIgnoringOtherApps();
}

void WQWindow::handleShortcut() { handleStatusButtonClick(); }

void WQWindow::applyStealthMode() {
    if (!model_) return;
    const Trellik& trellik = *model_;
    set_opacity(mainwindow::stealthAlpha(trellik.privacyStealthModeActive(), trellik.settings().privacyStealthModeAlpha.get()));
}

void WQWindow::willChangeActivationPolicy(ActivationPolicy, ActivationPolicy) {
    windowIsVisibleBeforePolicyChange = get_visible();
}

void WQWindow::didChangeActivationPolicy(ActivationPolicy current, ActivationPolicy) {
    debugLog(std::string("IsVisible: ") + boolString(get_visible()) +
             " WasVisible: " + boolString(windowIsVisibleBeforePolicyChange));
    applyActivationPolicyHints(current);
    if (windowIsVisibleBeforePolicyChange) {
        platform::MainQueue::after(0.1, [this, alive = alive_] {
            if (!*alive) return;
            debugLog("Manually move to front!");
            show();
        });
    }
}

void WQWindow::applyActivationPolicyHints(ActivationPolicy policy) {
    // Without a launcher icon the window stays out of the taskbar and the pager, as long as the
    // tray shows its item: without one, the taskbar is the only way back to the window.
    const bool accessory = policy != ActivationPolicy::regular && trayCanBringBack();
    set_skip_taskbar_hint(accessory);
    set_skip_pager_hint(accessory);
}

void WQWindow::applyWindowMode() {
    if (model_) setLevel(model_->windowMode() == WindowMode::alwaysOnTop ? 3 : 0);
}

void WQWindow::setLevel(int level) {
    level_ = level;
    set_keep_above(level > 0);
}

// ---- Showing, hiding, focus ----

void WQWindow::makeKeyAndOrderFront() {
    waitingForTray_ = false;
    // A window minimized once would be mapped minimized again after it was hidden: GTK keeps
    // the request for the next map. Cleared while the window is off screen, it maps as it is.
    if (!get_visible()) deiconify();
    present();
    platform::NotificationCenter::defaultCenter().post(names::notificationWindowDidBecomeKeyAndOrderedFront, this);
}

void WQWindow::activateIgnoringOtherApps() {
    // The X server time of "now" lets the window manager give us the focus.
    if (auto gdkWindow = get_window()) gdk_window_focus(gdkWindow->gobj(), GDK_CURRENT_TIME);
}

bool WQWindow::isFrontForUser() const {
    if (!get_visible()) return false;
    auto gdkWindow = const_cast<WQWindow*>(this)->get_window();
    if (!gdkWindow || (gdkWindow->get_state() & Gdk::WINDOW_STATE_ICONIFIED)) return false;
    // The shortcut's key grab (and a tray menu's) makes GTK count the window as inactive for the
    // press; the keyboard focus the window manager gave it stays where it was.
    return isKeyWindow() || platform::hasKeyboardFocus(gdkWindow->gobj());
}

void WQWindow::waitInTaskbar() {
    if (get_visible()) return;  // the user brought it meanwhile
    waitingForTray_ = true;
    iconify();
    show();
}

bool WQWindow::isMinimized() const {
    auto gdkWindow = const_cast<WQWindow*>(this)->get_window();
    return get_visible() && gdkWindow && (gdkWindow->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
}

void WQWindow::trayDisplayChanged() {
    applyActivationPolicyHints(ApplicationActivation::policy());
    if (trayCanBringBack()) {
        if (!waitingForTray_ || !isMinimized()) return;
        waitingForTray_ = false;
        platform::systemLog("A tray shows the program now: the main window waits there instead of the taskbar");
        hide();
        deiconify();  // off screen: only forgets the minimizing, for the next show
    } else if (!get_visible()) {
        // The tray was the way back to this window and it has gone (the panel ended, the tray
        // icon was switched off): the taskbar takes its place, until a tray comes again.
        platform::systemLog("No tray shows the program any more: the main window waits minimized");
        waitInTaskbar();
    }
}

bool WQWindow::trayCanBringBack() const {
    auto* statusItem = model_ ? model_->statusItem() : nullptr;
    return statusItem && statusItem->isShownInTray();
}

void WQWindow::closeWindow() {
    // Out of sight only while the tray can bring the window back; otherwise it is minimized, so
    // the taskbar still can.
    if (trayCanBringBack()) {
        hide();
    } else {
        iconify();
    }
}

bool WQWindow::on_delete_event(GdkEventAny*) {
    // Closing never ends the program: the window goes out of sight (see closeWindow) and the
    // tray, the taskbar or the launcher brings it back.
    const bool intoTray = trayCanBringBack();
    closeWindow();
    if (intoTray) explainClosingToTray();
    return true;
}

void WQWindow::explainClosingToTray() {
    if (!model_) return;
    auto& told = model_->settings().closedToTrayExplained;
    if (told.get()) return;
    told.set(true);
    const std::string name = tovak::WQApplicationInfo::applicationName();
    closedToTrayMessage_ = std::make_unique<Gtk::MessageDialog>(
        platform::localizedFormat(platform::localized("CLOSED_TO_TRAY_TITLE", "%@ is still running"), {name}), false,
        Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, false);
    closedToTrayMessage_->set_secondary_text(platform::localizedFormat(
        platform::localized("CLOSED_TO_TRAY_TEXT",
                            "Closing the window leaves the program running in the tray, so that your messages "
                            "still reach you. Click its tray icon to bring the window back.\n\nTo quit, choose "
                            "\"Quit %@\" in the program's menu, or press Ctrl+Q in its window."),
        {name}));
    closedToTrayMessage_->set_title(name);
    std::weak_ptr<bool> alive = alive_;
    closedToTrayMessage_->signal_response().connect([this, alive](int) {
        if (!alive.lock() || !closedToTrayMessage_) return;
        closedToTrayMessage_->hide();
        // Let go after its own signal.
        platform::MainQueue::async([message = std::shared_ptr<Gtk::MessageDialog>(std::move(closedToTrayMessage_))] {});
    });
    closedToTrayMessage_->present();
}

void WQWindow::on_hide() {
    waitingForTray_ = false;
    if (frameSaveTimer_ && frameSaveTimer_->isValid()) {
        frameSaveTimer_->invalidate();
        if (!autosaveName_.empty()) saveFrameUsingName(autosaveName_);
    }
    Gtk::ApplicationWindow::on_hide();
}

void WQWindow::becomeKeyWindow() {
    // Being looked at clears the shown page's unread state: its count and delivered
    // notifications, and with them the tray's and the badge's share.
    if (auto unread = unread_.lock()) unread->clearDelivered();
    if (onDidBecomeKey) onDidBecomeKey();
}

// ---- Full screen ----

void WQWindow::toggleFullScreen() {
    if (fullScreen_) {
        unfullscreen();
    } else {
        fullscreen();
    }
}

bool WQWindow::on_window_state_event(GdkEventWindowState* event) {
    const bool result = Gtk::ApplicationWindow::on_window_state_event(event);
    // Restored by the user: no longer a window waiting in the taskbar for a tray.
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
        waitingForTray_ = false;
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        fullScreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        if (fullScreen_) {
            center.post(windowDidEnterFullScreenNotification, this);
        } else {
            center.post(windowDidExitFullScreenNotification, this);
            if (onDidExitFullScreen) onDidExitFullScreen();
        }
    }
    return result;
}

// ---- Frame ----

WindowFrame WQWindow::frame() const {
    int x = 0, y = 0, width = 0, height = 0;
    auto* self = const_cast<WQWindow*>(this);
    self->get_position(x, y);
    self->get_size(width, height);
    return {x, y, width, height};
}

bool WQWindow::setFrameUsingName(const std::string& name) {
    bool success = false;
    if (auto text = model_ ? model_->settings().windowFrame(mainwindow::frameDefaultsKey(name)).get() : std::nullopt) {
        if (auto saved = mainwindow::parseFrameString(*text)) {
            resize(saved->width, saved->height);
            move(saved->x, saved->y);
            lastFrame_ = *saved;
            success = true;
        }
    }
    debugLog(std::string("Success: ") + boolString(success));
    if (success) {
        debugLog("Frame: " + mainwindow::frameString(lastFrame_));
    } else {
        // Not frame(): the size of a window not yet shown is worked out by laying out all of its
        // content, text included, which waits for the fonts' set-up: some 40 ms of a first
        // start's main thread before the window was made, for this line alone.
        int width = 0, height = 0;
        get_default_size(width, height);
        debugLog("Frame: none saved; the default size " + std::to_string(width) + "x" + std::to_string(height));
    }
    return success;
}

void WQWindow::saveFrameUsingName(const std::string& name) {
    // A full-screen or maximized window keeps the frame it will return to.
    WindowFrame current = (fullScreen_ || is_maximized()) ? lastFrame_ : frame();
    if (!model_ || current.width <= 0 || current.height <= 0) return;
    model_->settings().windowFrame(mainwindow::frameDefaultsKey(name)).set(mainwindow::frameString(current));
}

bool WQWindow::setFrameAutosaveName(const std::string& name) {
    autosaveName_ = name;
    return !name.empty() && setFrameUsingName(name);
}

bool WQWindow::on_configure_event(GdkEventConfigure* event) {
    const bool result = Gtk::ApplicationWindow::on_configure_event(event);
    if (!fullScreen_ && !is_maximized() && get_visible()) {
        lastFrame_ = frame();
        scheduleFrameSave();
    }
    return result;
}

void WQWindow::scheduleFrameSave() {
    if (autosaveName_.empty()) return;
    // Moves come in bursts; the settings file is written once the window has settled.
    if (frameSaveTimer_) frameSaveTimer_->invalidate();
    frameSaveTimer_ = platform::Timer::scheduled(0.4, false, [this](platform::Timer&) { saveFrameUsingName(autosaveName_); });
}

// ---- Shake ----

void WQWindow::shake() {
    const WindowFrame start = frame();
    auto path = mainwindow::shakePath(start.x, start.y, start.width);
    const auto began = std::chrono::steady_clock::now();
    if (shakeTimer_) shakeTimer_->invalidate();
    shakeTimer_ = platform::Timer::scheduled(0.016, true, [this, path, began, start](platform::Timer& timer) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const WindowPoint at = mainwindow::shakePosition(path, elapsed, mainwindow::shakeDuration);
        move(static_cast<int>(at.x), start.y);
        if (elapsed >= mainwindow::shakeDuration) timer.invalidate();
    });
}

}  // namespace parlivo
