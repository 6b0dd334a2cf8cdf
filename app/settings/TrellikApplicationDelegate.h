#pragma once

#include <memory>
#include <string>

#include "app/settings/PasteDelegate.h"

namespace parlivo {

// What Trellik and the web client host need of the application delegate, which reaches the
// windows and the menus: opening the preferences window, the "Need help?" prompt, and where the
// Paste command goes. The application delegate registers itself with
// Trellik::setApplicationDelegate at start-up.
class TrellikApplicationDelegate {
public:
    virtual ~TrellikApplicationDelegate() = default;
    virtual void showPreferencesWindow() = 0;
    // Shows the prompt and does what its buttons say (the FAQ, a support mail). Without a
    // display nothing is shown.
    virtual void showSupportAlert() {}
    // The drop overlay over the page takes the clipboard's files and images (Paste).
    virtual void setPasteDelegate(std::weak_ptr<PasteDelegate> delegate) {}
    // Ends the program as the Quit command does (the tray menu's Quit).
    virtual void quitApplication() {}
    // Tells the user that no program took `address` (a link of the page: no browser, no mail
    // program), naming it so it can still be opened by hand.
    virtual void couldNotOpenAddress(const std::string& address) {}
};

}  // namespace parlivo
