/*
 * Records every call by name under one mutex and answers each one locally. Tracking and issue
 * reporting only log, the move offer logs once per process, and the updater calls store a delegate
 * pointer and a flag. An explicit update check copies the presenter under the lock, then calls it
 * with the build's answer text after the lock is released. Because std::mutex is not recursive,
 * that order lets the presenter call back into this object without deadlocking.
 */
#include "platform/system/VendorServices.h"

#include <utility>

#include "platform/foundation/Log.h"

namespace platform {

VendorServices& VendorServices::shared() {
    // Never destroyed: the application delegate's destructor, which may run at exit, reaches it.
    static VendorServices* instance = new VendorServices;
    return *instance;
}

void VendorServices::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void VendorServices::sendTrackingReport() {
    record("sendTrackingReport");
    systemLog("Vendor services: tracking report not sent (no such service on this system)", LogLevel::debug);
}

void VendorServices::setupIssuesController(bool reportingUnhandledIssues) {
    record(reportingUnhandledIssues ? "setupIssuesController(reporting)" : "setupIssuesController");
    systemLog("Vendor services: no issue reporter installed", LogLevel::debug);
}

void VendorServices::moveToApplicationsFolderIfNecessary() {
    bool first;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("moveToApplicationsFolderIfNecessary");
        // std::exchange returns the old flag and sets it to true, so only the first caller sees
        // false and logs; later calls are only recorded, and the log line is written after the
        // lock is released.
        first = !std::exchange(moveOfferLogged_, true);
    }
    if (first) systemLog("Vendor services: programs are not moved on this system; nothing to offer", LogLevel::debug);
}

void VendorServices::setUpdaterDelegate(UpdaterDelegate* delegate) {
    // record takes the mutex itself, so it has to run before this lock is taken: locking the same
    // non-recursive mutex twice would deadlock.
    record("setUpdaterDelegate");
    std::lock_guard lock(mutex_);
    updaterDelegate_ = delegate;
}

UpdaterDelegate* VendorServices::updaterDelegate() const {
    std::lock_guard lock(mutex_);
    return updaterDelegate_;
}

void VendorServices::setAutomaticallyChecksForUpdates(bool on) {
    record(on ? "setAutomaticallyChecksForUpdates(true)" : "setAutomaticallyChecksForUpdates(false)");
    std::lock_guard lock(mutex_);
    automaticChecks_ = on;
}

bool VendorServices::automaticallyChecksForUpdates() const {
    std::lock_guard lock(mutex_);
    return automaticChecks_;
}

std::string VendorServices::updateCheckAnswerText() {
#ifdef PARLIVO_DEVELOPMENT_BUILD
    return "This is a development build, made from the program's source code: no package manager updates "
           "it. To update it, update the source (for example with \"git pull\") and build it again.";
#else
    return "Updates for this program come with your system's package manager.";
#endif
}

void VendorServices::setUpdateCheckPresenter(std::function<void(const std::string&)> presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = std::move(presenter);
}

void VendorServices::checkForUpdates() {
    record("checkForUpdates");
    std::function<void(const std::string&)> presenter;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the presenter runs after this lock is released.
        presenter = presenter_;
    }
    const std::string text = updateCheckAnswerText();
    systemLog("Vendor services: update check answered locally: " + text, LogLevel::info);
    if (presenter) presenter(text);
}

std::vector<std::string> VendorServices::calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can read it while other threads keep recording.
    return calls_;
}

void VendorServices::resetRecordedCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace platform
