/*
 * Wraps a platform local-authentication context for fingerprint checks. Each object owns one
 * context; after cancel(), the next supported() or authenticate() replaces it with a fresh one.
 * The static queries go straight to LocalAuthentication's shared availability state. Verification
 * callbacks hold a weak pointer to alive_ and a shared copy of reachedReader_, so the result flag
 * outlives the object while the handler does not.
 */
#include "kit/WQTouchID.h"

#include "kit/DebugPrint.h"
#include "platform/system/LocalAuthentication.h"

namespace tovak {

WQTouchID::WQTouchID() : context_(platform::LocalAuthentication::create()) {}

WQTouchID::~WQTouchID() {
    // Whoever owned this object is gone: its verification ends, the reader is released, and no
    // handler reaches the owner's remains.
    *alive_ = false;
    context_->invalidate();
}

// The created context is dropped at once; only the act of creating one matters here.
void WQTouchID::startFollowingSupport() { platform::LocalAuthentication::create(); }

platform::ObserverToken WQTouchID::addSupportObserver(std::function<void()> observer) {
    return platform::LocalAuthentication::addBiometryObserver(std::move(observer));
}

// Only a cancelled context is replaced, since invalidate() ended it. Otherwise the same context
// keeps serving.
void WQTouchID::renewContext() {
    if (!canceled_) return;
    context_ = platform::LocalAuthentication::create();
    canceled_ = false;
}

bool WQTouchID::supported() {
    renewContext();
    const auto available = context_->canEvaluateBiometrics();
    if (available) return true;
    // An unavailable answer with an empty message is not logged.
    if (!available.error().message.empty())
        debugPrint(kClassName, "Error checking for TouchID: " + available.error().message);
    return false;
}

void WQTouchID::checkSupported(std::function<void(bool)> completion) {
    platform::LocalAuthentication::queryBiometricsAvailability(
        [completion = std::move(completion)](bool available, const std::string& error) {
            if (!available && !error.empty()) debugPrint(kClassName, "Error checking for TouchID: " + error);
            if (completion) completion(available);
        });
}

std::optional<bool> WQTouchID::cachedSupported() {
    switch (platform::LocalAuthentication::biometry()) {
    case platform::LocalAuthentication::Biometry::available:
        return true;
    case platform::LocalAuthentication::Biometry::unavailable:
        return false;
    case platform::LocalAuthentication::Biometry::unknown:
        break;
    }
    return std::nullopt;
}

bool WQTouchID::authenticate(const std::string& reason, std::function<void(bool)> completionHandler) {
    renewContext();
    // On false no verification starts and the handler is never called.
    if (!supported()) return false;
    context_->evaluateBiometrics(reason, [alive = std::weak_ptr<bool>(alive_), reached = reachedReader_,
                                          handler = std::move(completionHandler)](bool success, const std::string& why) {
        // fprintd's verdicts are its "verify-…" statuses; every other end is ours or the bus's.
        *reached = success || why.starts_with("verify-");
        // lock() returns null once this object is destroyed, so the handler is skipped, yet
        // `reached` is still written. It is a shared copy that lastVerificationReachedTheReader
        // reads.
        if (alive.lock() && handler) handler(success);
    });
    return true;
}

void WQTouchID::cancel() {
    canceled_ = true;
    context_->invalidate();
}

}  // namespace tovak
