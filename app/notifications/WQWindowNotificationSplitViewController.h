#pragma once

#include <memory>
#include <string_view>

#include <gtkmm/box.h>
#include <gtkmm/revealer.h>

#include "app/notifications/WQWindowNotification.h"
#include "app/notifications/WQWindowNotificationViewController.h"
#include "platform/foundation/ObserverToken.h"

namespace parlivo {

class PrivacyGate;

// The display of the in-window notification queue: a pane that slides down above the main
// window's web content (a Gtk::Revealer) and shows one WQWindowNotification at a time. It
// starts collapsed, registers with the queue and opens, with its animation, when the queue
// hands it a record; it closes when the queue has nothing left and keeps its old content while
// closed. When its widgets are destroyed (the window goes), it leaves the queue.
//
// Behind the privacy lock it steps aside through the privacy gate: the pane closes and forgets its
// texts and its record (nothing of a note is left to read on the accessibility bus, no button to
// press), a record handed to it meanwhile waits, and after the release it shows what the queue
// holds then. Main thread.
class WQWindowNotificationSplitViewController : public WQWindowNotificationControllerViewDelegate,
                                                public std::enable_shared_from_this<WQWindowNotificationSplitViewController> {
public:
    static constexpr std::string_view kClassName = "WQWindowNotificationSplitViewController";
    static constexpr const char* paneSlotName = "notificationPaneSlot";

    // The main window's hook: builds the pane into the box "notificationPaneSlot" of the main
    // window's interface and makes it the display of the window's `queue`. Nothing without the
    // slot. `gate`: the program's privacy gate, which hides the pane while locked; it outlives the
    // pane.
    static void setUpNotificationPane(const InterfaceFile& mainWindowFile, PrivacyGate& gate,
                                      WQWindowNotificationController& queue);
    // Builds the pane at the top of `slot` and makes it the display of `queue`. The queue keeps
    // it; the slot's window owns the widgets.
    static std::shared_ptr<WQWindowNotificationSplitViewController> attach(
        Gtk::Box& slot, PrivacyGate& gate, WQWindowNotificationController& queue);

    ~WQWindowNotificationSplitViewController() override;

    void presentWindowNotification(const std::shared_ptr<WQWindowNotification>& notification) override;
    // Close / open the pane with its animation; nothing when it already is so.
    void collapseNotificationPane();
    void expandNotificationPane();

    bool isExpanded() const;
    // Stepped aside for the lock.
    bool isHiddenForLock() const { return hiddenForLock_; }
    Gtk::Revealer* pane() const { return pane_; }
    WQWindowNotificationViewController& notificationViewController() { return *notificationViewController_; }

private:
    WQWindowNotificationSplitViewController() = default;
    void paneDestroyed();
    void setHiddenForLock(bool hidden);

    Gtk::Revealer* pane_ = nullptr;
    std::unique_ptr<WQWindowNotificationViewController> notificationViewController_;
    std::weak_ptr<WQWindowNotificationController> queue_;
    // The last record the queue handed over (none: the pane is closed).
    std::shared_ptr<WQWindowNotification> handed_;
    bool hiddenForLock_ = false;
    platform::ObserverToken lockToken_;
};

}  // namespace parlivo
