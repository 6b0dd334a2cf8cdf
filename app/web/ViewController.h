#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>

#include "app/config/DynamicData.h"
#include "platform/foundation/ObserverToken.h"
#include "app/settings/TrellikWebViewDelegate.h"
#include "app/web/PageSettings.h"
#include "app/web/CrashBackoff.h"
#include "app/web/PageMessageDispatcher.h"

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk
namespace platform {
class Reachability;
class WebContext;
}

namespace parlivo {

class NotificationReplies;
class PageLayers;
class WQWindowNotificationController;
class PageLoader;
struct PageServiceSet;
class SendingStateObserver;
class PrivacyLock;
class ShareHandoff;
class SharedConfiguration;
class Trellik;
class PrivacyGate;
class WebClientCommands;
class WQDiagnosis;

// The main window's content and the coordinator of its parts: the page loader (configuration,
// web view, loading, recovery; PageLoader) and the layers over the page (PageLayers), over the
// page's services, which the composition root makes and keeps (PageServiceSet). It carries out
// the settings model's commands (TrellikWebViewDelegate) and the page's start-up events, follows
// the lock, the window and the appearance, and tells the page what they mean for it. Main thread
// only.
class ViewController : public TrellikWebViewDelegate,
                       public PageEventHost,
                       public std::enable_shared_from_this<ViewController> {
public:
    static constexpr std::string_view kClassName = "ViewController";

    // What the controller reaches outside itself; tests replace parts of it.
    struct Environment {
        // The program's configuration, diagnosis and privacy gate, handed by the composition root
        // (MainPage).
        DynamicData* configuration = nullptr;
        WQDiagnosis* diagnosis = nullptr;
        PrivacyGate* privacyGate = nullptr;
        std::function<std::unique_ptr<platform::Reachability>()> makeReachability;  // GIO's monitor
        // WebKit's stand-in microphone and camera (tests); so does the Info.plist key
        // "ParlivoMockCaptureDevices", which only a bundle made for tests carries.
        bool mockCaptureDevices = false;
        // How the page comes back after its web or network process ended (tests shorten it).
        CrashBackoff::Settings crashBackoff;
        // The context of the page's account (its own web data); none: the shared one, the first
        // account's.
        std::shared_ptr<platform::WebContext> context;
        // The program's configuration as every page asks for it (one download for all); none:
        // the page asks on its own.
        std::shared_ptr<SharedConfiguration> sharedConfiguration;
        // Whether the lock screen is this page's to show. With several pages in the window one
        // shows it (the window's content, every page with it, steps aside for it); the others
        // follow the lock without a lock screen of their own.
        bool showsLockScreen = true;
    };

    // `services`: the page's services, made and kept by the composition root (MainPage in the
    // shell); the notification centre is there already, the rest before viewDidLoad().
    // `lock` is the privacy lock the page follows; `shares` holds the share that waits for a page;
    // each new web view takes it.
    static std::shared_ptr<ViewController> create(Trellik& trellik, PrivacyLock& lock, ShareHandoff& shares,
                                                  Environment environment,
                                                  std::weak_ptr<const PageServiceSet> services);
    ~ViewController() override;

    // The main view, to be put into the window's content area.
    Gtk::Widget& view();
    // The window the view lies in, and the container view that shows whether the page can send.
    void setWindow(std::weak_ptr<Gtk::Window> window);
    void setWebContainerView(std::shared_ptr<SendingStateObserver> containerView);
    // The in-window notifications of the window the page is in (held weakly): the replies' notes
    // and the reminders go there.
    void setWindowNotifications(std::weak_ptr<WQWindowNotificationController> queue) { *windowNotifications_ = std::move(queue); }

    // Life cycle: the start sequence once (the appearance then follows each showing of the
    // window). close() lets go of the web view, the observers and the shared objects' references
    // to this one.
    void viewDidLoad();
    void close();

    // Whether the window shows this page (one of several accounts' pages). The shown page is
    // the one the settings model's commands (the menus', the notifications') reach. A page is
    // shown until told otherwise.
    void setShown(bool shown);
    bool isShown() const { return shown_; }
    // Whether the page is behind the lock: its content withdrawn, its commands locked.
    bool isLockedDown() const { return lockedDown_; }
    // Goes behind the lock now if the program is locked and this page is not yet: the window
    // has every page withdrawn before the lock screen takes them out of the window (a page
    // withdraws its selection on the window's screen), whichever page heard of the lock first.
    void followLockNow();
    // The page's web context: its account's, or the shared one.
    platform::WebContext& context() const;

    // --- Commands (TrellikWebViewDelegate) ---
    void handleLogOut() override;
    void handleLogOut(std::function<void(bool completed)> completion) override;
    void openChat(const UserNotification& clicked) override;
    // The page says whether the reply went into the notification's chat; when not (or while
    // locked), it is kept for the user.
    void sendReply(const UserNotification& notification, const std::string& reply) override;
    void keepReply(const UserNotification& notification, const std::string& reply) override;
    void openChatLink(const std::string& phone, const std::string& text) override;
    void updateWallpaper() override;

    void reloadWebApp() override;
    void startAudioRecording() override;
    void stopAudioRecording(bool send) override;
    void sendMenuCommand(NativeAction action) override;
    void showShareView(std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory,
                       std::optional<std::vector<std::filesystem::path>> fileUrls,
                       std::optional<std::string> text) override;

    // --- The page's start-up events (PageEventHost) ---
    void openSettings() override;
    void pageDidInit(const std::shared_ptr<platform::JavaScriptEvaluator>& webView) override;
    void pageWillStartup() override;
    void pageDidStartup() override;
    void reloadRequested() override;
    void logoutRequested() override;

    // --- The parts, which the composition root wires to the page's services ---
    PageLoader& pageLoader() { return *loader_; }
    PageLayers& layers() { return *layers_; }

private:
    // What the tests read and do besides (tests/app/ViewControllerSeam.h); the program never
    // uses it.
    friend class ViewControllerSeam;

    ViewController(Trellik& trellik, PrivacyLock& lock, ShareHandoff& shares, Environment environment,
                   std::weak_ptr<const PageServiceSet> services);
    void setUp();
    void webViewCreated();
    void handleLogOutStepTwo(std::function<void(bool completed)> completion);
    void windowStatusDidChange();
    void lockDown();
    void withdrawPages(bool withdrawn);
    void privacyChanged();
    void updateChatListWidth();
    void showLaunchAtLoginReminder();
    // `tempDirectory`: the share's folder, kept until the files in it have been read.
    void sendMessageToChat(const std::optional<std::vector<std::filesystem::path>>& fileUrls,
                           const std::optional<std::string>& text,
                           std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory);
    void followPointerForStealthMode(Gtk::Window& window);
    // The alert centre's window and the HTML panel's place, each time the window is shown.
    void viewDidAppear();
    // The native half of the appearance: the windows' light or dark theme and the alerts'.
    // The page's and the windows' side of the settings, one call per change of a setting they
    // follow (PageSettings); the page's start-up applies them all.
    void applySetting(pagesettings::Apply apply);
    void applyAppearance();
    void applyWindowAppearance();
    void updateDoNotDisturb();
    void updateStealthMode();
    void setSendingEnabled(bool enabled);
    // Stealth mode on the page itself: whether the pointer is over the main window (followed
    // from the window's crossing events), and the page and the notification panel blurred or
    // cleared after the stealth state and the pointer.
    void setPointerInsideWindow(bool inside);
    void updateContentObscuring();

    Trellik& trellik_;
    PrivacyLock& lock_;
    ShareHandoff& shares_;
    Environment environment_;
    std::weak_ptr<Gtk::Window> window_;
    std::shared_ptr<SendingStateObserver> webContainerView_;
    // Shared with the replies' note sink, which may be called after the controller went.
    std::shared_ptr<std::weak_ptr<WQWindowNotificationController>> windowNotifications_ =
        std::make_shared<std::weak_ptr<WQWindowNotificationController>>();

    std::weak_ptr<const PageServiceSet> services_;
    std::shared_ptr<WebClientCommands> commands_;
    std::shared_ptr<PageLayers> layers_;
    std::shared_ptr<PageLoader> loader_;
    std::shared_ptr<NotificationReplies> replies_;
    // The chat of the notification clicked last while the program was locked: opened once it is
    // unlocked (the page behind the lock screen must not open a chat and mark it read).
    std::string chatToOpenAfterUnlock_;

    std::vector<platform::ObserverToken> observers_;
    std::vector<sigc::connection> connections_;
    std::string appliedAppearance_;
    // How often the windows were given an appearance: only when it changes (a style change
    // reaches this controller by its key and by the model's setter).
    int windowAppearanceApplications_ = 0;
    bool loaded_ = false;
    bool closed_ = false;
    bool pointerInsideWindow_ = false;
    bool shown_ = true;
    bool lockedDown_ = false;
};

}  // namespace parlivo
