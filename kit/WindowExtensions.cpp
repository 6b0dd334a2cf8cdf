/*
 * Animates a GTK window's size with ViewAnimation. The duration comes from the larger of the width
 * and height changes, at 0.2 seconds per 150 pixels. The completion handler is scheduled
 * separately on the main queue, 0.05 seconds past that duration. It is not called by the animation
 * itself.
 */
#include "kit/WindowExtensions.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "kit/ViewAnimation.h"
#include "platform/foundation/MainQueue.h"

namespace tovak {
namespace {

constexpr double kSecondsPer150Pixels = 0.2;
constexpr double kCompletionSlack = 0.05;

ViewSize windowSize(GtkWindow* window) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return {double(width), double(height)};
}

}  // namespace

// Example: from 800×600 to 1100×650 the larger change is 300 px, so 0.2 × 300 / 150 = 0.4 seconds.
double animationResizeTime(Gtk::Window& window, ViewSize size) {
    const ViewSize present = windowSize(window.gobj());
    const double change = std::max(std::fabs(size.width - present.width), std::fabs(size.height - present.height));
    return kSecondsPer150Pixels * change / 150.0;
}

void animateToSize(Gtk::Window& window, ViewSize size, CompletionHandler completionHandler) {
    GtkWindow* gtkWindow = window.gobj();
    const ViewSize from = windowSize(gtkWindow);
    const double delay = animationResizeTime(window, size) + kCompletionSlack;
    // Targets are rounded to whole pixels and kept at least 1, since gtk_window_resize takes
    // positive sizes.
    const int width = std::max(1, int(std::lround(size.width)));
    const int height = std::max(1, int(std::lround(size.height)));
    // Each step interpolates linearly from the starting size by progress p. For example, p = 0.5
    // from width 800 to 1100 asks for 950.
    ViewAnimation::run(G_OBJECT(gtkWindow), delay - kCompletionSlack, [gtkWindow, from, width, height](double p) {
        gtk_window_resize(gtkWindow, std::max(1, int(std::lround(from.width + (width - from.width) * p))),
                          std::max(1, int(std::lround(from.height + (height - from.height) * p))));
    }, {});
    // The handler's timing is fixed when the animation starts; it does not depend on the animation
    // actually finishing.
    if (completionHandler) platform::MainQueue::after(delay, std::move(completionHandler));
}

// Only grows the window: each dimension becomes the larger of the present and requested size.
void animateToMinSize(Gtk::Window& window, ViewSize size, double, CompletionHandler completionHandler) {
    const ViewSize present = windowSize(window.gobj());
    animateToSize(window, {std::max(present.width, size.width), std::max(present.height, size.height)},
                  std::move(completionHandler));
}

}  // namespace tovak
