#pragma once

// The privacy gate follows the lock the shell hands it at start-up. Tests that lock the program
// by writing "privacyLockdown" to the standard settings, with no settings model's parts of their
// own, have the gate follow a lock over the standard settings, as long as the process.

#include "app/privacy/PrivacyGate.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"

namespace testsupport {

inline parlivo::PrivacyLock& gateFollowsStandardLock() {
    static auto* lock = new parlivo::PrivacyLock(parlivo::Settings::standard());
    if (!parlivo::PrivacyGate::shared().following()) parlivo::PrivacyGate::shared().follow(lock);
    return *lock;
}

}  // namespace testsupport
