#include "app/notifications/WQWindowNotificationSplitViewController.h"

#include <gtkmm/cssprovider.h>

#include "kit/DebugPrint.h"
#include "app/privacy/PrivacyGate.h"

namespace parlivo {

namespace {

constexpr const char* kPaneStyle =
    ".parlivo-notification-pane { background-color: @theme_base_color; border-bottom: 1px solid @borders;"
    " padding: 10px 14px; }";

}  // namespace

void WQWindowNotificationSplitViewController::setUpNotificationPane(const InterfaceFile& mainWindowFile,
                                                                    PrivacyGate& gate,
                                                                    WQWindowNotificationController& queue) {
    if (!mainWindowFile.has(paneSlotName)) return;
    if (auto* slot = mainWindowFile.optionalOutlet<Gtk::Box>(paneSlotName)) attach(*slot, gate, queue);
}

std::shared_ptr<WQWindowNotificationSplitViewController> WQWindowNotificationSplitViewController::attach(
    Gtk::Box& slot, PrivacyGate& gate, WQWindowNotificationController& queue) {
    const auto file = InterfaceFile::tryLoad("WQWindowNotificationPane", "the notification pane");
    if (!file) return nullptr;
    auto controller = std::shared_ptr<WQWindowNotificationSplitViewController>(new WQWindowNotificationSplitViewController());
    controller->pane_ = file->optionalOutlet<Gtk::Revealer>("notificationPane");
    if (!controller->pane_) return nullptr;
    controller->notificationViewController_ = std::make_unique<WQWindowNotificationViewController>(*file);

    if (auto* view = file->optionalOutlet<Gtk::Box>("notificationView")) {
        auto css = Gtk::CssProvider::create();
        try {
            css->load_from_data(kPaneStyle);
            view->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        } catch (const Glib::Error&) {
        }
    }

    // Collapsed from the start, without animation; the slot's window owns the widgets from here.
    controller->pane_->set_reveal_child(false);
    // The pane opens its place at once and fades its content in, and closes its place once the
    // content has faded out: the web view below changes size once each way. A sliding pane
    // resized it at every frame of the slide, and WebKit laid the page out and kept new surfaces
    // for every one of those sizes (17 MiB more in the web process after one slide).
    std::weak_ptr<WQWindowNotificationSplitViewController> weak = controller;
    controller->pane_->property_child_revealed().signal_changed().connect([weak] {
        auto self = weak.lock();
        if (self && self->pane_ && !self->pane_->get_reveal_child() && !self->pane_->get_child_revealed())
            self->pane_->hide();
    });
    slot.pack_start(*controller->pane_, Gtk::PACK_SHRINK);
    slot.reorder_child(*controller->pane_, 0);
    g_signal_connect_data(controller->pane_->gobj(), "destroy",
                          G_CALLBACK(+[](GtkWidget*, gpointer data) {
                              if (auto self = static_cast<std::weak_ptr<WQWindowNotificationSplitViewController>*>(data)->lock())
                                  self->paneDestroyed();
                          }),
                          new std::weak_ptr<WQWindowNotificationSplitViewController>(controller),
                          +[](gpointer data, GClosure*) {
                              delete static_cast<std::weak_ptr<WQWindowNotificationSplitViewController>*>(data);
                          },
                          GConnectFlags(0));

    controller->queue_ = queue.weak_from_this();
    // The notes name the user's chats and replies, and their buttons act on them.
    controller->lockToken_ = gate.hideWhileLocked("the in-window notification pane", [weak](bool hidden) {
        if (auto self = weak.lock()) self->setHiddenForLock(hidden);
    });
    controller->hiddenForLock_ = gate.isLocked();
    // Records queued before the window existed appear now.
    queue.setViewDelegate(controller);
    return controller;
}

WQWindowNotificationSplitViewController::~WQWindowNotificationSplitViewController() = default;

void WQWindowNotificationSplitViewController::paneDestroyed() {
    lockToken_.reset();
    pane_ = nullptr;
    notificationViewController_.reset();
    auto self = shared_from_this();  // the queue may hold the last reference
    if (auto queue = queue_.lock(); queue && queue->viewDelegate().get() == this) queue->setViewDelegate(nullptr);
}

void WQWindowNotificationSplitViewController::presentWindowNotification(
    const std::shared_ptr<WQWindowNotification>& notification) {
    tovak::debugPrint(kClassName, "Present: " + (notification ? notification->description() : std::string("nil")));
    handed_ = notification;
    // Behind the lock it waits: the release shows what was handed over last.
    if (hiddenForLock_) return;
    if (!pane_ || !notificationViewController_) return;
    if (notification) {
        auto& view = *notificationViewController_;
        view.notification = notification;
        view.resetNotificationView();
        view.configureNotificationView();
        expandNotificationPane();
    } else {
        collapseNotificationPane();
    }
}

void WQWindowNotificationSplitViewController::collapseNotificationPane() {
    if (pane_ && pane_->get_reveal_child()) pane_->set_reveal_child(false);
}

void WQWindowNotificationSplitViewController::expandNotificationPane() {
    if (!pane_ || pane_->get_reveal_child()) return;
    pane_->show();
    pane_->set_reveal_child(true);
}

void WQWindowNotificationSplitViewController::setHiddenForLock(bool hidden) {
    hiddenForLock_ = hidden;
    if (!pane_ || !notificationViewController_) return;
    if (!hidden) {
        presentWindowNotification(handed_);
        return;
    }
    // Closed at once, and nothing of the note stays in the widgets: not its text, not its
    // record (a button pressed now finds none), not a sensitive button.
    auto& view = *notificationViewController_;
    view.notification.reset();
    view.resetNotificationView();
    for (Gtk::Button* button : {view.button1, view.button2, view.button3})
        if (button) button->set_sensitive(false);
    pane_->set_reveal_child(false);
    pane_->hide();
}

bool WQWindowNotificationSplitViewController::isExpanded() const { return pane_ && pane_->get_reveal_child(); }

}  // namespace parlivo
