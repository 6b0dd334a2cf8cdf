/*
 * Opens the item's pop-over when any recorder posts its start notification and closes it on the
 * stop notification. The observer tokens kept in observers_ tie both registrations to the item's
 * life. Each open or close runs through bypassingDelegate.
 */
#include "app/media/WQAudioPopoverItem.h"

#include "app/media/WQAudioRecorder.h"

namespace parlivo {

WQAudioPopoverItem::WQAudioPopoverItem(std::string identifier) : tovak::WQPopoverTouchBarItem(std::move(identifier)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(WQAudioRecorder::startRecordingNotification,
                                            [this](const platform::Notification& n) { startRecording(n); }));
    observers_.push_back(center.addObserver(WQAudioRecorder::stopRecordingNotification,
                                            [this](const platform::Notification& n) { stopRecording(n); }));
}

// The tokens remove the observers.
WQAudioPopoverItem::~WQAudioPopoverItem() = default;

void WQAudioPopoverItem::startRecording(const platform::Notification&) {
    bypassingDelegate(true);
}

void WQAudioPopoverItem::stopRecording(const platform::Notification&) {
    bypassingDelegate(false);
}

void WQAudioPopoverItem::bypassingDelegate(bool show) {
    auto delegate = this->delegate();
    // Without a delegate, showPopover and dismissPopover act without asking it; the same delegate
    // is put back afterwards.
    setDelegate(nullptr);
    if (show)
        showPopover(this);
    else
        dismissPopover(this);
    setDelegate(std::move(delegate));
}

}  // namespace parlivo
