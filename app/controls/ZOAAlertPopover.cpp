/*
 * Shows an alert (bold message, optional informative text, an icon and buttons) in a dark popover
 * attached to a widget, and reports through the completion which button answered it.
 * showRelativeTo builds the widget tree and connects the button, closed, hide, unmap and destroy
 * signals through weak pointers, so none of them keeps the instance alive. Every way out ends in
 * popoverDidClose, which clears isShown_ and leaves releasing the popover to the main queue. An
 * instance made by showWithAlert owns itself through a static set until that deferred release
 * erases it. The completion runs only when a button is clicked, never when the popover closes some
 * other way.
 */
#include "app/controls/ZOAAlertPopover.h"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/stylecontext.h>

#include <set>

#include "app/controls/PopoverRelease.h"
#include "app/controls/ScreenStyle.h"
#include "platform/foundation/MainQueue.h"

namespace parlivo {

namespace {

// Holding a shared_ptr here keeps an instance shown by showWithAlert alive when nobody else owns
// it. The set is allocated once and never deleted, so its destructor never runs at exit.
std::set<std::shared_ptr<ZOAAlertPopover>>& selfOwned() {
    static auto* instances = new std::set<std::shared_ptr<ZOAAlertPopover>>();
    return *instances;
}

// Dark whatever the theme: the popover, its texts and its buttons. The text is at least 4.5:1 on
// every ground here, hovered or not (5.5:1 on the default button, 4.9:1 on it hovered).
constexpr const char* kDarkStyle = R"css(
popover.zoa-alert-popover { background-color: #2b2b2d; color: #f2f2f2; border-color: rgba(0, 0, 0, 0.7); }
popover.zoa-alert-popover label { color: #f2f2f2; }
popover.zoa-alert-popover image { color: #f2f2f2; }
popover.zoa-alert-popover button { background-image: none; background-color: #47474a; color: #f2f2f2;
                                   border-color: #1c1c1e; box-shadow: none; text-shadow: none; }
popover.zoa-alert-popover button:hover { background-color: #56565a; }
popover.zoa-alert-popover button:active { background-color: #3a3a3d; }
popover.zoa-alert-popover button.default { background-color: #1f5fbf; border-color: #174a96; }
popover.zoa-alert-popover button.default:hover { background-color: #2866cc; }
)css";

// Maps the rectangle's edge to the side of the widget the popover takes: minY maps to POS_BOTTOM
// and maxY to POS_TOP, while minX and maxX keep left and right.
Gtk::PositionType position(ZOAAlertPopover::RectEdge edge) {
    switch (edge) {
        case ZOAAlertPopover::RectEdge::minX: return Gtk::POS_LEFT;
        case ZOAAlertPopover::RectEdge::minY: return Gtk::POS_BOTTOM;
        case ZOAAlertPopover::RectEdge::maxX: return Gtk::POS_RIGHT;
        case ZOAAlertPopover::RectEdge::maxY: return Gtk::POS_TOP;
    }
    // Reached only for a value outside the four enumerators.
    return Gtk::POS_TOP;
}

// Any style other than informational gets the warning icon.
const char* iconName(ZOAAlert::Style style) {
    return style == ZOAAlert::Style::informational ? "dialog-information" : "dialog-warning";
}

}  // namespace

std::shared_ptr<ZOAAlertPopover> ZOAAlertPopover::create(ZOAAlert alert, Completion completion) {
    // The instance is owned by a shared_ptr from the start, because showRelativeTo and
    // dismissAlert call weak_from_this and shared_from_this on it.
    return std::shared_ptr<ZOAAlertPopover>(new ZOAAlertPopover(std::move(alert), std::move(completion)));
}

ZOAAlertPopover::ZOAAlertPopover(ZOAAlert alert, Completion completion)
    : alert_(std::move(alert)), completion_(std::move(completion)) {
    // An alert always has a way to answer it.
    if (alert_.buttons.empty()) alert_.buttons.push_back("OK");
}

ZOAAlertPopover::~ZOAAlertPopover() {
    viewDestroyed_.disconnect();
    releasePopover();
}

std::shared_ptr<ZOAAlertPopover> ZOAAlertPopover::showWithAlert(ZOAAlert alert, Completion completion,
                                                                Gdk::Rectangle rect, Gtk::Widget& view,
                                                                RectEdge preferredEdge) {
    auto instance = create(std::move(alert), std::move(completion));
    // Set before showing, so that showRelativeTo puts the instance into the self-owned set and the
    // caller may drop the returned pointer.
    instance->setShouldReleaseItself(true);
    instance->showRelativeTo(rect, view, preferredEdge);
    return instance;
}

void ZOAAlertPopover::showRelativeTo(Gdk::Rectangle rect, Gtk::Widget& view, RectEdge preferredEdge) {
    // A second call while shown does nothing; otherwise a popover left over from an earlier
    // showing is released first, so a closed instance can be shown again.
    if (isShown_) return;
    installScreenStyle(kDarkStyle);
    releasePopover();

    popover_ = std::make_unique<Gtk::Popover>(view);
    popover_->get_style_context()->add_class(styleClass);
    popover_->set_position(position(preferredEdge));
    // An empty rectangle leaves the popover pointing at the whole view.
    if (rect.get_width() > 0 && rect.get_height() > 0) popover_->set_pointing_to(rect);
    // Modal: a click outside closes it, like a transient popover.
    popover_->set_modal(true);

    auto* layout = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    layout->set_border_width(16);
    auto* top = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(iconName(alert_.style), Gtk::ICON_SIZE_DIALOG);
    icon->set_valign(Gtk::ALIGN_START);
    top->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    auto* message = Gtk::manage(new Gtk::Label());
    message->set_markup("<b>" + Glib::Markup::escape_text(alert_.messageText) + "</b>");
    message->set_xalign(0);
    message->set_line_wrap(true);
    message->set_max_width_chars(40);
    texts->pack_start(*message, Gtk::PACK_SHRINK);
    if (!alert_.informativeText.empty()) {
        auto* informative = Gtk::manage(new Gtk::Label(alert_.informativeText));
        informative->set_xalign(0);
        informative->set_line_wrap(true);
        informative->set_max_width_chars(40);
        texts->pack_start(*informative, Gtk::PACK_SHRINK);
    }
    top->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    layout->pack_start(*top, Gtk::PACK_EXPAND_WIDGET);

    // The first button is the default and stands rightmost, as in an alert.
    auto* buttonBox = Gtk::manage(new Gtk::ButtonBox(Gtk::ORIENTATION_HORIZONTAL));
    buttonBox->set_layout(Gtk::BUTTONBOX_END);
    buttonBox->set_spacing(8);
    buttons_.assign(alert_.buttons.size(), nullptr);
    std::weak_ptr<ZOAAlertPopover> weakSelf = weak_from_this();
    // Buttons are made from last to first and packed at the end of the box, so alert button 0
    // stands rightmost, while buttons_ still holds each at its alert index. A click passes that
    // index to dismissAlert: with three buttons, the middle one answers firstButtonReturn + 1.
    for (std::size_t i = alert_.buttons.size(); i-- > 0;) {
        auto* button = Gtk::manage(new Gtk::Button(alert_.buttons[i]));
        button->signal_clicked().connect([weakSelf, i] {
            if (auto self = weakSelf.lock()) self->dismissAlert(i);
        });
        buttonBox->pack_start(*button, Gtk::PACK_SHRINK);
        buttons_[i] = button;
    }
    layout->pack_start(*buttonBox, Gtk::PACK_SHRINK);
    layout->show_all();
    popover_->add(*layout);

    // buttons_ cannot be empty here, because the constructor adds "OK" to an alert without
    // buttons.
    buttons_.front()->set_can_default(true);
    buttons_.front()->get_style_context()->add_class("default");
    popover_->set_default_widget(*buttons_.front());

    // Both closed and hide lead to popoverDidClose. Its isShown_ check makes every call after the
    // first do nothing.
    popover_->signal_closed().connect([weakSelf] {
        if (auto self = weakSelf.lock()) self->popoverDidClose();
    });
    popover_->signal_hide().connect([weakSelf] {
        if (auto self = weakSelf.lock()) self->popoverDidClose();
    });
    // The widget pointed at goes off screen (its window closes): so does the popover, unanswered.
    viewDestroyed_ = view.signal_unmap().connect([weakSelf] {
        if (auto self = weakSelf.lock()) self->close();
    });
    // Destroyed: the popover cannot outlive it.
    if (relativeWidget_ != view.gobj()) {
        // The destroy handler is connected once per widget. Its data is a heap weak_ptr that the
        // closure's destroy notify deletes when the handler goes.
        relativeWidget_ = view.gobj();
        g_signal_connect_data(relativeWidget_, "destroy", G_CALLBACK(&ZOAAlertPopover::viewWasDestroyed),
                              new std::weak_ptr<ZOAAlertPopover>(weakSelf),
                              [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ZOAAlertPopover>*>(data); },
                              GConnectFlags(0));
    }

    isShown_ = true;
    // From here the set holds a strong reference until the deferred release in popoverDidClose.
    if (shouldReleaseItself_) selfOwned().insert(shared_from_this());
    popover_->popup();
    buttons_.front()->grab_focus();
}

void ZOAAlertPopover::dismissAlert(std::size_t buttonIndex) {
    if (!isShown_ || buttonIndex >= alert_.buttons.size()) return;
    auto keepAlive = shared_from_this();  // the completion may close the window and with it us
    // The completion runs while isShown_ is still true, before close. A second click that arrives
    // after close is ignored by the check above.
    if (completion_) completion_(firstButtonReturn + int(buttonIndex));
    close();
}

void ZOAAlertPopover::close() {
    if (!isShown_) return;
    // Whether or not popdown reaches popoverDidClose through a signal, the direct call finishes
    // the close, and the isShown_ check keeps it to a single run.
    if (popover_) popover_->popdown();
    popoverDidClose();
}

void ZOAAlertPopover::popoverDidClose() {
    if (!isShown_) return;
    isShown_ = false;
    viewDestroyed_.disconnect();
    // The popover may be in the middle of emitting the signal that brought us here: it goes
    // (and a self-owned instance with it) once that is over, or at once should the widget it
    // points at be destroyed first.
    platform::MainQueue::async([self = shared_from_this()] {
        if (self->isShown_) return;  // shown again meanwhile
        self->releasePopover();
        if (self->shouldReleaseItself_) selfOwned().erase(self);
    });
}

// Static GLib handler; data is the weak_ptr given at connection. A widget this instance no longer
// points at is ignored.
void ZOAAlertPopover::viewWasDestroyed(GtkWidget* widget, gpointer data) {
    auto self = static_cast<std::weak_ptr<ZOAAlertPopover>*>(data)->lock();
    if (!self || self->relativeWidget_ != widget) return;
    self->relativeWidget_ = nullptr;
    self->popoverDidClose();
    // Let go of while the widget still stands (see releasePopover).
    self->releasePopover();
}

void ZOAAlertPopover::releasePopover() {
    // The raw button pointers are cleared before the popover that contains those buttons goes.
    buttons_.clear();
    parlivo::releasePopover(popover_);
}

std::size_t ZOAAlertPopover::selfOwnedCount() { return selfOwned().size(); }

}  // namespace parlivo
