/*
 * Runs a window's queue of in-window notifications. create builds records, addNotification queues
 * them and windowNotificationDidFinish removes them. After each change to the queue,
 * presentNextNotification picks the best record and hands it to the display on the main queue.
 * current_ remembers the last handover, so the display is only called when the choice changes.
 */
#include "app/notifications/WQWindowNotification.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"

namespace parlivo {

std::shared_ptr<WQWindowNotification> WQWindowNotification::create(
    std::string text, std::string imageName, std::string button1Title, Action button1Action,
    std::optional<std::string> button2Title, Action button2Action, std::optional<std::string> button3Title,
    Action button3Action, std::int64_t priority) {
    // A local subclass lets make_shared reach the protected constructor; identifier and
    // showProgress are left for the caller to set.
    struct Made : WQWindowNotification {};
    auto notification = std::make_shared<Made>();
    notification->text = std::move(text);
    notification->imageName = std::move(imageName);
    notification->button1Title = std::move(button1Title);
    notification->button1Action = std::move(button1Action);
    notification->button2Title = std::move(button2Title);
    notification->button2Action = std::move(button2Action);
    notification->button3Title = std::move(button3Title);
    notification->button3Action = std::move(button3Action);
    notification->priority = priority;
    return notification;
}

std::string WQWindowNotification::description() const {
    std::string text = "WQWindowNotification(text: \"" + this->text + "\", priority: " + std::to_string(priority);
    if (identifier) text += ", identifier: " + *identifier;
    return text + ")";
}

void WQWindowNotificationController::addNotification(const std::shared_ptr<WQWindowNotification>& notification) {
    if (!notification) return;
    if (notification->identifier) {
        // A duplicate identifier drops the new record; the queued one stays as it was.
        const bool queued = std::any_of(queue_.begin(), queue_.end(), [&](const auto& queuedRecord) {
            return queuedRecord->identifier && *queuedRecord->identifier == *notification->identifier;
        });
        if (queued) return;
    }
    queue_.push_back(notification);
    presentNextNotification();
}

void WQWindowNotificationController::presentNextNotification() {
    std::shared_ptr<WQWindowNotification> candidate;
    // Strict comparisons keep the earliest of equal priorities and skip 0 or below: priorities 0,
    // 2, 5, 5 pick the first 5, and all zeros pick none.
    for (const auto& record : queue_) {
        if ((!candidate && record->priority > 0) || (candidate && record->priority > candidate->priority))
            candidate = record;
    }
    if (candidate == current_) return;
    // Set even without a display, so the record's actions can end it; shared_from_this needs the
    // controller to be held by a shared_ptr.
    if (candidate) candidate->delegate = shared_from_this();
    // current_ stays unchanged here, so the next display to register still gets this record.
    if (!viewDelegate_) return;
    current_ = candidate;
    std::weak_ptr<WQWindowNotificationControllerViewDelegate> display = viewDelegate_;
    platform::MainQueue::async([display, candidate] {
        if (auto view = display.lock()) view->presentWindowNotification(candidate);
    });
}

void WQWindowNotificationController::windowNotificationDidFinish(
    const std::shared_ptr<WQWindowNotification>& notification) {
    // Matched by pointer, not identifier; an unknown record changes nothing.
    const auto found = std::find(queue_.begin(), queue_.end(), notification);
    if (found == queue_.end()) return;
    queue_.erase(found);
    presentNextNotification();
}

void WQWindowNotificationController::setViewDelegate(
    std::shared_ptr<WQWindowNotificationControllerViewDelegate> delegate) {
    viewDelegate_ = std::move(delegate);
    // Cleared so the equality check cannot skip the handover to the new display.
    current_.reset();
    presentNextNotification();
}

}  // namespace parlivo
