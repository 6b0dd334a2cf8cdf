#include "app/shell/KeyWindow.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>

namespace parlivo {

Gtk::Window* keyWindow(const std::vector<Gtk::Window*>& windows) {
    for (auto* window : windows)
        if (window && window->get_visible() && window->is_active()) return window;
    for (auto* window : windows)
        if (window && window->get_visible()) return window;
    return nullptr;
}

std::vector<Gtk::Window*> programWindows(Gtk::Application& application) {
    std::vector<Gtk::Window*> windows = application.get_windows();
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window || window->get_window_type() != Gtk::WINDOW_TOPLEVEL) continue;  // menus, tooltips
        if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
    }
    return windows;
}

Gtk::Window* keyWindow(Gtk::Application& application) { return keyWindow(programWindows(application)); }

Gtk::Window* keyWindow() {
    auto application = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default());
    return application ? keyWindow(*application.operator->()) : nullptr;
}

namespace {

// The window's popover on screen, if any. GTK keeps a window's popovers among its internal
// children; a popover that holds no focusable widget never sees a key, so Escape reaches the
// window with the popover still open.
GtkPopover* popoverOnScreen(Gtk::Window& window) {
    GtkPopover* found = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(window.gobj()),
        [](GtkWidget* child, gpointer data) {
            auto** found = static_cast<GtkPopover**>(data);
            if (!*found && GTK_IS_POPOVER(child) && gtk_widget_get_mapped(child)) *found = GTK_POPOVER(child);
        },
        &found);
    return found;
}

}  // namespace

void closeWithEscapeAndControlW(Gtk::Window& window) {
    window.add_events(Gdk::KEY_PRESS_MASK);
    // After the window's own handling, which hands the key to the focused widget first: a widget
    // that uses Escape itself (the shortcut recorder while it listens, an open popover, a combo
    // box's list) gets it, and only a key nothing took closes the window.
    window.signal_key_press_event().connect(
        [&window](GdkEventKey* event) {
            const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
            const bool escape = event->keyval == GDK_KEY_Escape && modifiers == 0;
            const bool controlW =
                (event->keyval == GDK_KEY_w || event->keyval == GDK_KEY_W) && modifiers == GDK_CONTROL_MASK;
            if (!escape && !controlW) return false;
            // Escape closes what is open on top of the window first, as it does in a dialog.
            if (escape) {
                if (GtkPopover* popover = popoverOnScreen(window)) {
                    gtk_popover_popdown(popover);
                    return true;
                }
            }
            window.close();
            return true;
        },
        true);
}

void quitWithControlQ(Gtk::Window& window, std::function<void()> quit) {
    window.add_events(Gdk::KEY_PRESS_MASK);
    // Before the focused widget: no field of these windows uses Ctrl+Q, and the key must not be
    // typed into one.
    window.signal_key_press_event().connect(
        [quit = std::move(quit)](GdkEventKey* event) {
            const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
            if ((event->keyval != GDK_KEY_q && event->keyval != GDK_KEY_Q) || modifiers != GDK_CONTROL_MASK) return false;
            if (quit) quit();
            return true;
        },
        false);
}

}  // namespace parlivo
