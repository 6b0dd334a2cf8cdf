#pragma once

#include "app/media/WQOpenPanel.h"

namespace parlivo {

class PrivacyGate;

// The open panel as the desktop shows it: GTK's native file chooser (the desktop portal's
// dialog where a portal runs, GTK's own dialog elsewhere), modal for the window it is attached
// to and never blocking the main loop. The allowed types become one filter of MIME types and
// name patterns; with other types allowed, a second filter offers every file. When the privacy
// lock engages, the panel closes as by Cancel (PrivacyGate).
class FileChooserOpenPanel : public WQOpenPanel {
public:
    // `gate`: the program's privacy gate, which closes a panel on screen when the lock engages;
    // it outlives the panel.
    explicit FileChooserOpenPanel(PrivacyGate& gate) : gate_(gate) {}
    void beginSheet(const std::shared_ptr<Gtk::Window>& window, const Options& options, Completion done) override;

private:
    PrivacyGate& gate_;
};

}  // namespace parlivo
