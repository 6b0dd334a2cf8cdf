#pragma once

// The privacy gates tests hand what they make, as the start hands the program's. Tests that lock
// the program by writing "privacyLockdown" to the standard settings, with no settings model's
// parts of their own, hand the gate that follows a lock over the standard settings; tests that
// never lock may hand one that follows no lock. Both live as long as the process.

#include "app/privacy/PrivacyGate.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"

namespace testsupport {

struct StandardLockAndGate {
    parlivo::PrivacyLock lock{parlivo::Settings::standard()};
    parlivo::PrivacyGate gate{lock};
};

inline StandardLockAndGate& standardLockAndGate() {
    static auto* made = new StandardLockAndGate();
    return *made;
}

// The gate over the standard settings' lock.
inline parlivo::PrivacyGate& standardGate() { return standardLockAndGate().gate; }
inline parlivo::PrivacyLock& standardLock() { return standardLockAndGate().lock; }

// A gate that follows no lock: nothing is ever locked for it.
inline parlivo::PrivacyGate& unlockedGate() {
    static auto* gate = new parlivo::PrivacyGate();
    return *gate;
}

}  // namespace testsupport
