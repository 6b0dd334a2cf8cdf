/*
 * Fills the pane's widgets from one WQWindowNotification and forwards button clicks to its
 * actions; every outlet is optional, so each step checks its widget. The owner sets
 * `notification`, calls resetNotificationView to clear the previous record's traces, then
 * configureNotificationView; clicks read `notification` at the moment they happen.
 */
#include "app/notifications/WQWindowNotificationViewController.h"

#include <gtkmm/icontheme.h>

#include "kit/WQApplicationInfo.h"
#include "platform/foundation/Bundle.h"

namespace parlivo {

WQWindowNotificationViewController::WQWindowNotificationViewController(const InterfaceFile& file) {
    imageView = file.optionalOutlet<Gtk::Image>("imageView");
    textField = file.optionalOutlet<Gtk::Label>("textField");
    button1 = file.optionalOutlet<Gtk::Button>("button1");
    button2 = file.optionalOutlet<Gtk::Button>("button2");
    button3 = file.optionalOutlet<Gtk::Button>("button3");
    progressIndicator = file.optionalOutlet<Gtk::Spinner>("progressIndicator");
    for (Gtk::Button* button : {button1, button2, button3})
        if (button) clicks_.push_back(button->signal_clicked().connect([this, button] { buttonClicked(button); }));
    resetNotificationView();
}

WQWindowNotificationViewController::~WQWindowNotificationViewController() {
    for (auto& click : clicks_) click.disconnect();
}

void WQWindowNotificationViewController::resetNotificationView() {
    if (imageView) imageView->clear();
    if (textField) textField->set_text("");
    const std::pair<Gtk::Button*, const char*> placeholders[] = {
        {button1, "Button One"}, {button2, "Button Two"}, {button3, "Button Three"}};
    for (auto [button, title] : placeholders) {
        if (!button) continue;
        button->set_label(title);
        // Every button is shown and enabled again, undoing both configureNotificationView hiding
        // buttons two and three and the lock disabling them.
        button->show();
        button->set_sensitive(true);
    }
    setProgressVisible(false);
}

void WQWindowNotificationViewController::configureNotificationView() {
    if (!notification) return;
    if (imageView) {
        // imageNamed already falls back to the application icon; clear covers the case where even
        // that is missing.
        if (auto image = imageNamed(notification->imageName))
            imageView->set(image);
        else
            imageView->clear();
    }
    if (textField) textField->set_text(notification->text);
    if (button1) button1->set_label(notification->button1Title);
    const std::pair<Gtk::Button*, const std::optional<std::string>*> optional[] = {
        {button2, &notification->button2Title}, {button3, &notification->button3Title}};
    // Button one always stays visible; buttons two and three appear only with a title, so an empty
    // button3Title hides button three.
    for (auto [button, title] : optional) {
        if (!button) continue;
        if (*title) {
            button->set_label(**title);
            button->show();
        } else {
            button->hide();
        }
    }
    setProgressVisible(notification->showProgress);
}

void WQWindowNotificationViewController::setProgressVisible(bool visible) {
    if (!progressIndicator) return;
    if (visible) {
        progressIndicator->start();
        progressIndicator->show();
    } else {
        progressIndicator->stop();
        progressIndicator->hide();
    }
}

void WQWindowNotificationViewController::buttonClicked(Gtk::Button* sender) {
    // The record stays alive while its action runs, even when the action ends it.
    auto record = notification;
    if (!record || !sender) return;
    WQWindowNotification::Action* action = nullptr;
    // The sender is matched to the outlets by pointer; an unknown button or an empty action does
    // nothing.
    if (sender == button1)
        action = &record->button1Action;
    else if (sender == button2)
        action = &record->button2Action;
    else if (sender == button3)
        action = &record->button3Action;
    if (action && *action) (*action)(*record);
}

Glib::RefPtr<Gdk::Pixbuf> WQWindowNotificationViewController::imageNamed(const std::string& name) {
    // An empty name or one with a slash skips the bundle and the icon theme and gets the
    // application icon.
    if (!name.empty() && name.find('/') == std::string::npos) {
        // Bitmaps first: an SVG would load the vector renderer into the process for one icon.
        for (const char* extension : {"png", "svg"}) {
            if (auto path = platform::Bundle::main().pathForResource(name, extension, "images")) {
                try {
                    // Fitted into an imageSize square keeping its aspect ratio; a file that fails
                    // to load falls through to the next extension.
                    return Gdk::Pixbuf::create_from_file(path->string(), imageSize, imageSize, true);
                } catch (const Glib::Error&) {
                }
            }
        }
        try {
            // Then the theme icon, forced to imageSize; a load error falls through to the
            // application icon.
            if (auto theme = Gtk::IconTheme::get_default(); theme && theme->has_icon(name))
                return theme->load_icon(name, imageSize, Gtk::ICON_LOOKUP_FORCE_SIZE);
        } catch (const Glib::Error&) {
        }
    }
    auto icon = tovak::WQApplicationInfo::applicationIcon();
    // Rescaled to an imageSize square only when its size differs; with no application icon the
    // result is null.
    if (icon && (icon->get_width() != imageSize || icon->get_height() != imageSize))
        icon = icon->scale_simple(imageSize, imageSize, Gdk::INTERP_BILINEAR);
    return icon;
}

}  // namespace parlivo
