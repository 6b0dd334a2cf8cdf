/*
 * Shows one of four marks (check, x, exclamation, question) in a GTK drawing area, drawing it with
 * WQCheckMarkKit. setType stores the kind and asks for a redraw, and on_draw then fits the mark
 * into the widget's bounds.
 */
#include "kit/WQCheckMarkView.h"

#include "kit/WQCheckMarkKit.h"

namespace tovak {

WQCheckMarkView::WQCheckMarkView() = default;

// Wraps a widget object that a Gtk::Builder has already made; the builder itself is not kept.
WQCheckMarkView::WQCheckMarkView(BaseObjectType* object, const Glib::RefPtr<Gtk::Builder>&)
    : Gtk::DrawingArea(object) {}

void WQCheckMarkView::setType(WQCheckMarkViewType type) {
    type_ = type;
    // Without a queued redraw, the old mark would stay on screen until GTK next redrew the widget
    // for some other reason.
    queue_draw();
}

void WQCheckMarkView::drawMark(const Cairo::RefPtr<Cairo::Context>& context, WQCheckMarkViewType type, double x,
                               double y, double width, double height) {
    const WQCheckMarkKit::Rect frame{x, y, width, height};
    // The switch has no default, so a type value outside these four cases draws nothing.
    switch (type) {
    case WQCheckMarkViewType::check: WQCheckMarkKit::drawCheck(context, frame); break;
    case WQCheckMarkViewType::x: WQCheckMarkKit::drawX(context, frame); break;
    case WQCheckMarkViewType::exclamation: WQCheckMarkKit::drawExclamation(context, frame); break;
    case WQCheckMarkViewType::question: WQCheckMarkKit::drawQuestion(context, frame); break;
    }
}

bool WQCheckMarkView::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
    // GTK always hands us the whole widget to draw, so the mark is fitted into the bounds.
    drawMark(context, type_, 0, 0, get_allocated_width(), get_allocated_height());
    // Returning true tells GTK the draw was handled, so no other draw handler runs after this one.
    return true;
}

}  // namespace tovak
