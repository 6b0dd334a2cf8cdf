#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/applicationwindow.h>
#include <gtkmm/builder.h>
#include <gtkmm/messagedialog.h>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Timer.h"
#include "app/privacy/ShakableWindow.h"
#include "app/settings/TrellikWindowDelegate.h"
#include "app/shell/MainWindowLogic.h"
#include "app/shell/TouchBarWindow.h"

namespace parlivo {

class DesktopNotifications;
class Trellik;

// The one main window. Closing hides it (minimizes it while no tray can bring it back); it
// follows the settings model as its window delegate (tray and launcher clicks, shortcut, stealth
// opacity, always on top, taskbar hints), clears the unread state when it becomes active and
// saves its frame under its autosave name.
class WQWindow : public Gtk::ApplicationWindow,
                 public TrellikWindowDelegate,
                 public TouchBarWindow,
                 public ShakableWindow {
public:
    static constexpr std::string_view kClassName = "WQWindow";

    WQWindow(BaseObjectType* object, const Glib::RefPtr<Gtk::Builder>& builder);
    ~WQWindow() override;
    // The settings model the window follows (stealth, window mode, the tray, its frame), which
    // outlives the window. Handed over by its controller as it is made; before that the window
    // follows no setting.
    void setModel(Trellik& model);
    // The notifications of the page the window shows: looking at the window clears that page's
    // count and notifications, no other page's. Its controller hands them over with the page.
    void setShownPage(std::weak_ptr<DesktopNotifications> unread) { unread_ = std::move(unread); }

    bool windowWillCloseAfterExitingFullScreen = false;
    bool windowIsVisibleBeforePolicyChange = true;

    // TrellikWindowDelegate
    void handleStatusButtonClick() override;
    void handleDockButtonClick() override;
    void showWindow() override;
    void handleShortcut() override;
    void willChangeActivationPolicy(ActivationPolicy current, ActivationPolicy next) override;
    void didChangeActivationPolicy(ActivationPolicy current, ActivationPolicy set) override;
    // The window's side of the settings, each following its own signal: the opacity for the
    // stealth state and "privacyStealthModeAlpha", keep-above for Trellik::windowMode().
    void applyStealthMode();
    void applyWindowMode();

    // TouchBarWindow
    bool isFullScreen() const override { return fullScreen_; }
    void toggleFullScreen() override;

    // "Key window": the window has the focus.
    bool isKeyWindow() const { return is_active(); }
    // What the tray click and the global shortcut go by: the window is in front of the user,
    // shown (not minimized) and the one the keyboard went to just before the click or press.
    bool isFrontForUser() const;
    // Whether a tray host shows the program's item, which can bring a hidden window back.
    bool trayCanBringBack() const;
    bool isWindowVisible() const { return get_visible(); }
    // Shows the window, raises it, gives it the focus and announces it.
    void makeKeyAndOrderFront();
    // Out of sight with no tray to bring it back (a start at login without one, a tray that went
    // while the window was away in it): the window goes on screen minimized, so the taskbar shows
    // the program. While it waits there untouched, a tray that comes (the panel starts after the
    // program, or again) takes it out of sight instead.
    void waitInTaskbar();
    bool isMinimized() const;
    // Takes the window out of sight, the program running on: hidden while the tray shows the
    // program's item, else minimized (so the taskbar can bring it back).
    void closeWindow();
    // The message the first close into the tray showed, while it is up (tests).
    Gtk::MessageDialog* closedToTrayMessage() const { return closedToTrayMessage_.get(); }
    // The level the window mode set: 0 normal, 3 floating (keep above).
    int level() const { return level_; }
    void setLevel(int level);
    double alphaValue() const { return get_opacity(); }

    // Frame autosave: from now on the frame is saved under `name` whenever it changes; a frame
    // saved earlier under it is applied at once. Returns whether one was applied.
    bool setFrameAutosaveName(const std::string& name);
    const std::string& frameAutosaveName() const { return autosaveName_; }
    bool setFrameUsingName(const std::string& name);
    void saveFrameUsingName(const std::string& name);
    WindowFrame frame() const;

    // The shake after a wrong password.
    void shake() override;
    bool isShaking() const { return shakeTimer_ && shakeTimer_->isValid(); }

    // The controller's hooks: the window became active / left full screen.
    std::function<void()> onDidBecomeKey;
    std::function<void()> onDidExitFullScreen;

protected:
    bool on_delete_event(GdkEventAny* event) override;
    bool on_window_state_event(GdkEventWindowState* event) override;
    bool on_configure_event(GdkEventConfigure* event) override;
    void on_hide() override;

private:
    Trellik* model_ = nullptr;
    std::weak_ptr<DesktopNotifications> unread_;
    void becomeKeyWindow();
    void applyActivationPolicyHints(ActivationPolicy policy);
    void scheduleFrameSave();
    void activateIgnoringOtherApps();

    void trayDisplayChanged();
    // The first time the user closes the window into the tray: says, once, that the program
    // runs on there and how to quit it, as a program that vanished might otherwise seem ended.
    void explainClosingToTray();

    bool fullScreen_ = false;
    bool waitingForTray_ = false;
    int level_ = 0;
    std::string autosaveName_;
    WindowFrame lastFrame_;
    std::shared_ptr<platform::Timer> frameSaveTimer_;
    std::shared_ptr<platform::Timer> shakeTimer_;
    sigc::connection activeConnection_;
    platform::ObserverToken trayObserver_;
    std::vector<platform::ObserverToken> settingObservers_;
    std::unique_ptr<Gtk::MessageDialog> closedToTrayMessage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlivo
