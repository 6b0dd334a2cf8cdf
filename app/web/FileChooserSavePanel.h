#pragma once

#include <memory>

#include "app/web/DownloadController.h"

namespace Gtk {
class Window;
}

namespace parlivo {

class PrivacyGate;

// The save panel as the desktop shows it: GTK's native file chooser (the portal's dialog inside a
// sandbox), attached to the main window and never blocking the main loop.
//
// A name that is taken is confirmed with a question of our own, shown as the chooser's are but
// answered through its response signal: GTK's own confirmation runs a nested main loop, which
// nothing but its answer ends (not a quit, not the privacy lock). The portal's chooser confirms
// in its own process, so then we do not ask again.
//
// When the privacy lock engages, the panel (and its question) closes as by Cancel: nothing is
// saved, and the page's download can be started again after the release.
class FileChooserSavePanel : public SavePanel {
public:
    // `gate`: the program's privacy gate, which ends a panel on screen when the lock engages; it
    // outlives the panel.
    FileChooserSavePanel(PrivacyGate& gate, std::weak_ptr<Gtk::Window> parent) : gate_(gate), parent_(std::move(parent)) {}
    void setParent(std::weak_ptr<Gtk::Window> parent) { parent_ = std::move(parent); }
    void run(const Options& options, std::function<void(std::optional<std::filesystem::path>)> done) override;

private:
    struct Shown;
    PrivacyGate& gate_;
    std::weak_ptr<Gtk::Window> parent_;
};

}  // namespace parlivo
