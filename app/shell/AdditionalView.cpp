/*
 * Turns button-1 presses, drags and releases on the strip into window moves and a maximize toggle.
 * A single press records where the pointer sits inside the window; each drag event then moves the
 * window so that point stays under the pointer, with the position worked out by
 * mainwindow::dragOrigin from the monitor's top, the strip's height and the window's height. A
 * drag therefore relies on a press having set initialLocation_ first.
 */
#include "app/shell/AdditionalView.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>

namespace parlivo {

AdditionalView::AdditionalView(Gtk::EventBox& strip, Gtk::Window& window) : strip_(strip), window_(window) {
    strip_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    strip_.signal_button_press_event().connect([this](GdkEventButton* event) {
        // Other buttons return false so the press goes on to other handlers; button 1 presses stop
        // here.
        if (event->button != 1) return false;
        // GTK reports the second press of a double click as its own event type.
        if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
            // A double click also delivers a plain press first, so the offset is recorded before
            // the zoom.
            mouseDown(2, {event->x_root, event->y_root});
        } else if (event->type == GDK_BUTTON_PRESS) {
            mouseDown(1, {event->x_root, event->y_root});
        }
        return true;
    });
    strip_.signal_motion_notify_event().connect([this](GdkEventMotion* event) {
        mouseDragged({event->x_root, event->y_root});
        return true;
    });
    strip_.signal_button_release_event().connect([this](GdkEventButton* event) {
        if (event->button == 1) mouseUp();
        // Returning false lets the release keep propagating.
        return false;
    });
}

void AdditionalView::mouseDown(int clickCount, WindowPoint pointer) {
    if (clickCount == 1) {
        int x = 0, y = 0;
        window_.get_position(x, y);
        // Window at (100, 50) and pointer at (130, 60) give the offset (30, 10).
        initialLocation_ = {pointer.x - x, pointer.y - y};
    } else if (clickCount >= 2) {
        zoom();
    }
}

void AdditionalView::mouseDragged(WindowPoint pointer) {
    auto gdkWindow = window_.get_window();
    // Before the window is realized there is no GDK window, and the drag is ignored.
    if (!gdkWindow) return;
    auto display = gdkWindow->get_display();
    auto monitor = display ? display->get_monitor_at_window(gdkWindow) : Glib::RefPtr<Gdk::Monitor>();
    // Without a monitor there is no screen top to limit against, so the window stays put.
    if (!monitor) return;
    Gdk::Rectangle screen;
    monitor->get_geometry(screen);
    int width = 0, height = 0;
    window_.get_size(width, height);
    const WindowPoint origin = mainwindow::dragOrigin(pointer, initialLocation_, screen.get_y(),
                                                      strip_.get_allocated_height(), height);
    window_.move(static_cast<int>(origin.x), static_cast<int>(origin.y));
}

void AdditionalView::mouseUp() {
    // Nothing of our own happens on release; the window's handling continues as usual.
}

void AdditionalView::zoom() {
    if (window_.is_maximized()) {
        window_.unmaximize();
    } else {
        window_.maximize();
    }
}

}  // namespace parlivo
