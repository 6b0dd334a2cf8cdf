#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/ObserverToken.h"
#include "app/settings/ActivationPolicy.h"
#include "app/settings/ChangeSignal.h"
#include "app/settings/Enums.h"
#include "app/settings/GlobalShortcut.h"
#include "app/settings/StatusIndicator.h"
#include "app/settings/TrellikApplicationDelegate.h"
#include "app/settings/TrellikWebViewDelegate.h"
#include "app/settings/TrellikWindowDelegate.h"

namespace parlivo {

template <class T>
class ModelSetting;
class Settings;

// The program's settings model: the settings whose change the model announces, and the state the
// program holds in memory beside them. Every setter stores its key through the settings object and
// nothing else (the key's signal tells every reader that follows the key: the page, the tray, the
// windows, the panes, the menus), then posts its notification, which no reader of ours observes.
// The in-memory state has a change signal of its own for the same. Readers read the settings
// object (Settings), not the model.
//
// The unread count and the desktop notifications, the idle lock (the one owner of the lock
// state), the share hand-off and the wallpaper are objects of their own (DesktopNotifications,
// PrivacyLock, ShareHandoff, Wallpaper) that the shell makes and hands to whoever needs them; the
// model forwards nothing to them and knows none of them. Main thread only.
class Trellik {
public:
    // The shared instance, made on first use and kept until the process ends.
    static Trellik& shared();

    // Runs the start-up over the standard settings, or over `settings` (which must outlive it).
    // The program uses shared(); tests make their own instances.
    Trellik();
    explicit Trellik(Settings& settings);
    ~Trellik();
    Trellik(const Trellik&) = delete;
    Trellik& operator=(const Trellik&) = delete;

    Settings& settings() const { return settings_; }

    // The login helper the launch-at-login manager registers.
    static constexpr std::string_view launchHelperBundleIdentifier = "net.vantreo.mac.WhatsApp-Helper";

    // --- Delegates (held weakly: their owners keep them; a missing or released one is skipped).
    //     Setting null removes one. ---
    std::shared_ptr<TrellikWindowDelegate> windowDelegate() const { return windowDelegate_.lock(); }
    void setWindowDelegate(const std::shared_ptr<TrellikWindowDelegate>& delegate) { windowDelegate_ = delegate; }
    std::shared_ptr<TrellikWebViewDelegate> webViewDelegate() const { return webViewDelegate_.lock(); }
    // Another web view's page (or none) has not started up yet: pageReady() goes false.
    void setWebViewDelegate(const std::shared_ptr<TrellikWebViewDelegate>& delegate);
    // The application delegate: the way to the windows (preferences, the "Need help?" prompt,
    // messages to the user). The settings model opens no window itself.
    std::shared_ptr<TrellikApplicationDelegate> applicationDelegate() const { return applicationDelegate_.lock(); }
    void setApplicationDelegate(std::weak_ptr<TrellikApplicationDelegate> delegate) { applicationDelegate_ = std::move(delegate); }

    // --- Owned parts ---
    // The tray item and launcher badge, and the global shortcut, are made by the shell and handed
    // over here (a model without them shows nothing on the desktop and has no shortcut). The
    // shortcut's action becomes "tell the window delegate".
    StatusIndicator* statusItem() const { return statusItem_.get(); }
    void setStatusItem(std::unique_ptr<StatusIndicator> statusItem) { statusItem_ = std::move(statusItem); }
    GlobalShortcut* shortCut() const { return shortCut_.get(); }
    void setShortCut(std::unique_ptr<GlobalShortcut> shortcut);

    // --- Setters of persisted settings ---
    void setDoNotDisturbEnabled(bool value);
    void setDesktopNotificationsEnabled(bool value);
    void setShowMenuBarIcon(bool value);
    void setShowDockIcon(bool value);
    void setPrivacyModeEnabled(bool value);
    void setPrivacyLockAfter(PrivacyTimeInterval value);
    void setPrivacyDesktopNotificationsEnabled(bool value);
    // Clamped to 0.0 ... 1.0 before it is stored; switches stealth mode on.
    void setPrivacyStealthModeAlpha(double value);
    void setPrivacyStealthModeShowContentOnMouseOver(bool value);
    void setMonochromeMenuBar(bool value);
    void setVisualStyle(VisualStyle value);
    void setFontSize(int value);

    // The setter of `setting`'s key, for whoever writes a key by its setting alone (a preference
    // control bound to it): the binding names the key, the model knows its setter. A setting
    // with no setter of the model's writes nothing.
    std::function<void(bool)> writer(const ModelSetting<bool>& setting);
    std::function<void(double)> writer(const ModelSetting<double>& setting);
    std::function<void(std::int64_t)> writer(const ModelSetting<std::int64_t>& setting);
    std::function<void(VisualStyle)> writer(const ModelSetting<VisualStyle>& setting);
    std::function<void(PrivacyTimeInterval)> writer(const ModelSetting<PrivacyTimeInterval>& setting);

    // --- In-memory state (not persisted), each with its change signal ---
    bool privacyStealthModeActive() const { return privacyStealthModeActive_; }
    // Every set tells window, page and whoever observes it and posts "kNotifyStealthModeChanged",
    // also when the value does not change. The same signal tells them of every change of
    // "privacyStealthModeAlpha" (whoever wrote it): what stealth mode shows is the state and the
    // opacity together, and each reader is told once per change.
    void setPrivacyStealthModeActive(bool value);
    [[nodiscard]] platform::ObserverToken observePrivacyStealthModeActive(std::function<void()> changed) const {
        return stealthModeChanged_.observe(std::move(changed));
    }
    WindowMode windowMode() const { return windowMode_; }
    void setWindowMode(WindowMode value);
    [[nodiscard]] platform::ObserverToken observeWindowMode(std::function<void()> changed) const {
        return windowModeChanged_.observe(std::move(changed));
    }
    // Whether a page has started up and can act on the page's own commands (a new chat, the
    // archive, the log-out): false while none is loaded, while one loads, and while the error
    // page or a dead page stands in its place. Observers hear changes only.
    bool pageReady() const { return pageReady_; }
    void setPageReady(bool value);
    [[nodiscard]] platform::ObserverToken observePageReady(std::function<void()> changed) const {
        return pageReadyChanged_.observe(std::move(changed));
    }

    // --- Forwarders to the web-view delegate ---
    void handleLogOut();
    void reloadWebApp();
    void stopAudioRecording(bool send);
    void sendMenuCommand(NativeAction action);

    // --- Typed readers: the settings object's, under the model's names ---
    VisualStyle currentVisualStyle() const;
    bool showSenderImage() const;
    bool privacyShowSenderImage() const;
    ReturnKeyAction currentReturnKeyAction() const;
    PrivacyTimeInterval currentLockAfter() const;

    // --- Start-up pieces ---
    // Registers the bundle's "DefaultPreferences.plist" as the registered defaults.
    void registerDefaultPreferences();
    // Shows the tray item (creating it when needed) and refreshes it.
    void createStatusItem();

private:
    // The activation policy for "showDockIcon", with the window delegate told around a change.
    void applyDockIcon();
    // The one place the model's named notifications are posted from.
    void post(std::string_view name, const void* object) const;

    Settings& settings_;
    std::unique_ptr<StatusIndicator> statusItem_;
    std::weak_ptr<TrellikWindowDelegate> windowDelegate_;
    std::weak_ptr<TrellikWebViewDelegate> webViewDelegate_;
    std::weak_ptr<TrellikApplicationDelegate> applicationDelegate_;
    std::unique_ptr<GlobalShortcut> shortCut_;
    platform::ObserverToken dockIconObserver_;
    platform::ObserverToken stealthAlphaObserver_;
    bool privacyStealthModeActive_ = false;
    ChangeSignal stealthModeChanged_;
    WindowMode windowMode_{};
    ChangeSignal windowModeChanged_;
    bool pageReady_ = false;
    ChangeSignal pageReadyChanged_;
    // Cancels the start-up work queued on the main loop when an instance goes away early.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlivo
