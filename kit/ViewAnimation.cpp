/*
 * Drives timed animations. run creates one, keeps its shared pointer in a process-wide set so the
 * caller need not hold it, and starts a timer whose callback holds only a weak pointer. Each tick
 * passes eased progress to the step; once the duration has passed, the animation stops its timer,
 * leaves the set, sends progress 1 and runs the completion.
 */
#include "kit/ViewAnimation.h"

#include <glib-object.h>

#include <algorithm>
#include <set>

namespace tovak {
namespace {

// The animations in flight; each removes itself when done.
std::set<std::shared_ptr<ViewAnimation>>& running() {
    static auto* animations = new std::set<std::shared_ptr<ViewAnimation>>;  // never destroyed
    return *animations;
}

// Ease in and out, like the platform's default timing.
double ease(double t) {
    // Smoothstep: 0, 0.5 and 1 stay as they are, while 0.25 becomes 0.15625.
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace

void ViewAnimation::run(GObject* object, double duration, Step step, Completion completion) {
    std::shared_ptr<ViewAnimation> animation(
        new ViewAnimation(object, duration, std::move(step), std::move(completion)));
    running().insert(animation);
    animation->start();
}

ViewAnimation::ViewAnimation(GObject* object, double duration, Step step, Completion completion)
    : object_(object ? static_cast<GObject*>(g_object_ref(object)) : nullptr),
      duration_(std::max(0.0, duration)),
      step_(std::move(step)),
      completion_(std::move(completion)) {}

ViewAnimation::~ViewAnimation() {
    if (timer_) timer_->invalidate();
    if (object_) g_object_unref(object_);
}

void ViewAnimation::start() {
    startTime_ = g_get_monotonic_time();
    std::weak_ptr<ViewAnimation> weak = weak_from_this();
    timer_ = platform::Timer::scheduled(1.0 / kFramesPerSecond, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
}

void ViewAnimation::tick() {
    const double elapsed = double(g_get_monotonic_time() - startTime_) / G_USEC_PER_SEC;
    // A duration of 0 (negative ones are clamped to 0) finishes on the first tick.
    if (duration_ > 0 && elapsed < duration_) {
        if (step_) step_(ease(elapsed / duration_));
        return;
    }
    timer_->invalidate();
    // Erasing from the set may drop the last owner; this local reference keeps the object alive
    // until the step and completion have run.
    auto self = shared_from_this();  // alive until the completion has run
    running().erase(self);
    if (step_) step_(1.0);
    if (completion_) completion_();
}

}  // namespace tovak
