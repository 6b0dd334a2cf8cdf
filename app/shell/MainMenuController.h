#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "app/settings/PasteDelegate.h"
#include "app/shell/ApplicationHost.h"
#include "app/shell/MainMenu.h"
#include "app/shell/WindowControllerHandles.h"

namespace parlivo {

class PrivacyLock;
class Trellik;

// The main menu's logic: connects every item to its action, keeps the items' titles, checks and
// enabled states in step with the settings, and carries out what the items ask for (through the
// settings model, the page and the host). Owned by the application delegate, which hands it the
// main window for paste. Main thread only.
class MainMenuController : public std::enable_shared_from_this<MainMenuController> {
public:
    static constexpr std::string_view kVisualStyleIdentifier = "VisualStyle";

    // `trellik` is the settings model the items follow and set, `lock` the privacy lock the menus
    // follow and engage (both outlive the controller); `mainWindow` answers the current main window
    // (may be null); `owner` is the object the about request is posted with; `showSupport` shows
    // the "Need help?" prompt.
    static std::shared_ptr<MainMenuController> create(
        ApplicationHost& host, Trellik& trellik, PrivacyLock& lock,
        std::function<std::shared_ptr<MainWindowControllerHandle>()> mainWindow, const void* owner,
        std::function<void()> showSupport);
    MainMenuController(const MainMenuController&) = delete;
    MainMenuController& operator=(const MainMenuController&) = delete;

    MainMenu& menu() { return menu_; }
    void setPasteDelegate(std::weak_ptr<PasteDelegate> delegate) { pasteDelegate_ = std::move(delegate); }
    // Where "Open Chat by Phone Number…" hands the number it asked for.
    void setChatOpener(std::function<void(const std::string& digits)> opener) { chatOpener_ = std::move(opener); }

    // Set-up and state.
    void setupApplicationMenu();
    void setupNotificationObservers();
    void updateFileMenu();
    void updateVisualizationMenu();
    void updateWindowMenu();
    // Behind the lock no command may reach the page or its data.
    void enablePageCommands(bool enabled);
    // "Lock" is there only while the program can be locked (a password, privacy mode on).
    void updateLockMenuItem();
    // The commands the page carries out wait for a page that can (Trellik::pageReady).
    void updatePageCommands();

    // Menu actions; the argument is the clicked item.
    void aboutClicked(MenuItem& sender);
    void menuReloadClicked(MenuItem& sender);
    void menuLogoutClicked(MenuItem& sender);
    void menuHelpClicked(MenuItem& sender);
    void menuPreferencesClicked(MenuItem& sender);
    void visualMenuItemClicked(MenuItem& sender);
    void pasteAction(MenuItem& sender);
    void applicationMenuItemClicked(MenuItem& sender);
    void fileMenuItemClicked(MenuItem& sender);
    void windowMenuItemClicked(MenuItem& sender);
    void lockMenuItemClicked(MenuItem& sender);
    // Zoom In, Zoom Out, Actual Size: a step of the font-size setting, or its standard size.
    void zoomMenuItemClicked(MenuItem& sender);
    void openChatByNumberClicked(MenuItem& sender);
    // Opens the user guide installed with the program in the desktop's browser; tells the user
    // where it is when nothing opens it.
    void helpMenuItemClicked(MenuItem& sender);
    // The user guide: help/index.html among the program's resources.
    static std::filesystem::path userGuideFile();

private:
    MainMenuController(ApplicationHost& host, Trellik& trellik, PrivacyLock& lock,
                       std::function<std::shared_ptr<MainWindowControllerHandle>()> mainWindow, const void* owner,
                       std::function<void()> showSupport);
    void connectMenuActions();

    ApplicationHost& host_;
    Trellik& trellik_;
    PrivacyLock& lock_;
    std::function<std::shared_ptr<MainWindowControllerHandle>()> mainWindow_;
    const void* owner_;
    std::function<void()> showSupport_;
    MainMenu menu_;
    std::weak_ptr<PasteDelegate> pasteDelegate_;
    std::function<void(const std::string& digits)> chatOpener_;
    std::vector<platform::ObserverToken> observers_;
    bool pageCommandsEnabled_ = true;  // off behind the lock
};

}  // namespace parlivo
