#include "app/controls/DialogWindow.h"

#include <gtkmm/box.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace parlivo {

namespace {

// Told once per window: a dialog shown again goes through attachDialog again.
constexpr const char* kAttachedKey = "parlivo-dialog-attached";

// A window of fixed size offers no maximize button: its size hints already keep the window
// manager from maximizing it, and the functions it offers say so to those that draw buttons.
void offerNoMaximize(Gtk::Window& dialog) {
    if (dialog.get_resizable()) return;
    if (auto window = dialog.get_window()) window->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_MINIMIZE | Gdk::FUNC_CLOSE);
}

}  // namespace

void attachDialog(Gtk::Window& dialog, Gtk::Window* parent) {
    dialog.set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    if (!dialog.get_data(kAttachedKey)) {
        dialog.set_data(kAttachedKey, &dialog);
        dialog.signal_realize().connect([&dialog] { offerNoMaximize(dialog); });
        if (dialog.get_realized()) offerNoMaximize(dialog);
    }
    if (!parent || parent == &dialog) return;
    dialog.set_transient_for(*parent);
    dialog.set_skip_taskbar_hint(true);
    dialog.set_skip_pager_hint(true);
}

Gtk::Box& setUpEntryQuestion(Gtk::Dialog& dialog, Gtk::Label& explanation, Gtk::Entry& entry, Gtk::Label& problem) {
    explanation.set_xalign(0);
    explanation.set_mnemonic_widget(entry);
    entry.set_activates_default(true);
    entry.set_width_chars(28);
    entry.get_accessible()->set_name(explanation.get_text());
    problem.set_xalign(0);
    problem.set_line_wrap(true);
    problem.set_max_width_chars(40);
    problem.get_style_context()->add_class("error");
    problem.set_no_show_all(true);

    Gtk::Box* content = dialog.get_content_area();
    content->set_spacing(8);
    content->set_border_width(12);
    content->pack_start(explanation, Gtk::PACK_SHRINK);
    content->pack_start(entry, Gtk::PACK_SHRINK);
    explanation.show();
    entry.show();
    return *content;
}

}  // namespace parlivo
