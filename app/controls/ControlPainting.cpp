/*
 * Builds Cairo paths and sets source colours for the custom controls. The path functions only add
 * one closed sub-path each and leave filling, stroking or clipping to the caller.
 */
#include "app/controls/ControlPainting.h"

#include <algorithm>
#include <numbers>

namespace parlivo::controls {

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& context, const Color& color) {
    context->set_source_rgba(color.red, color.green, color.blue, color.alpha);
}

void roundedRectanglePath(const Cairo::RefPtr<Cairo::Context>& context, const Rect& rect, double radius) {
    // The radius is limited to 0 through half the shorter side: for a 20 x 10 rectangle a radius
    // of 8 becomes 5, and a negative radius becomes 0.
    const double r = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    const double pi = std::numbers::pi;
    context->begin_new_sub_path();
    // Four quarter arcs run clockwise from the top-right corner; the new sub-path keeps the first
    // arc from joining the current point.
    context->arc(rect.x + rect.width - r, rect.y + r, r, -pi / 2, 0);
    context->arc(rect.x + rect.width - r, rect.y + rect.height - r, r, 0, pi / 2);
    context->arc(rect.x + r, rect.y + rect.height - r, r, pi / 2, pi);
    context->arc(rect.x + r, rect.y + r, r, pi, 3 * pi / 2);
    context->close_path();
}

void ovalPath(const Cairo::RefPtr<Cairo::Context>& context, const Rect& rect) {
    // An empty or negative rectangle adds no path at all.
    if (rect.width <= 0 || rect.height <= 0) return;
    // The unit circle is scaled to the half sizes, and Cairo stores the path in device space, so
    // restoring the transform keeps the ellipse.
    context->save();
    context->translate(rect.midX(), rect.midY());
    context->scale(rect.width / 2, rect.height / 2);
    context->begin_new_sub_path();
    context->arc(0, 0, 1, 0, 2 * std::numbers::pi);
    context->close_path();
    context->restore();
}

}  // namespace parlivo::controls
