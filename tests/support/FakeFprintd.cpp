/*
 * Implements the fprintd service side of FakeFprintd. start owns net.reactivated.Fprint with one
 * manager object and two device objects, and routes every call to onCall on the service's thread.
 * onCall counts calls and records their arguments in state_ under mutex_, where the test reads
 * them through with or snapshot. For VerifyStart it answers the call first and then emits
 * VerifyStatus signals according to the configured verdict. emitVerifyStatus and
 * emitEnrollCompleted always signal from devicePath, even when a call came in on secondDevicePath.
 */
#include "tests/support/FakeFprintd.h"

namespace testsupport {

namespace {

constexpr const char* kFprintdIntrospection = R"XML(
<node>
  <interface name="net.reactivated.Fprint.Manager">
    <method name="GetDefaultDevice"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="net.reactivated.Fprint.Device">
    <method name="ListEnrolledFingers"><arg type="s" direction="in"/><arg type="as" direction="out"/></method>
    <method name="Claim"><arg type="s" direction="in"/></method>
    <method name="Release"/>
    <method name="VerifyStart"><arg type="s" direction="in"/></method>
    <method name="VerifyStop"/>
    <signal name="VerifyStatus"><arg type="s"/><arg type="b"/></signal>
    <signal name="EnrollStatus"><arg type="s"/><arg type="b"/></signal>
  </interface>
</node>)XML";

}  // namespace

bool FakeFprintd::start() {
    service_ = FakeBusService::start(
        "net.reactivated.Fprint", kFprintdIntrospection,
        {{managerPath, "net.reactivated.Fprint.Manager"}, {devicePath, deviceInterface}, {secondDevicePath, deviceInterface}},
        [this](const std::string& path, const std::string& method, GVariant* parameters,
               GDBusMethodInvocation* invocation) { onCall(path, method, parameters, invocation); });
    // False when FakeBusService::start gives nothing back, for example when the name cannot be
    // owned.
    return service_ != nullptr;
}

void FakeFprintd::emitEnrollCompleted() {
    service_->emitSignal(devicePath, deviceInterface, "EnrollStatus", g_variant_new("(sb)", "enroll-completed", TRUE));
}

void FakeFprintd::emitVerifyStatus(const char* result, bool done) {
    service_->emitSignal(devicePath, deviceInterface, "VerifyStatus", g_variant_new("(sb)", result, done));
}

void FakeFprintd::onCall(const std::string& path, const std::string& method, GVariant* parameters,
                         GDBusMethodInvocation* invocation) {
    // A unique_lock so that VerifyStart can unlock early; every other branch keeps the lock until
    // it returns.
    std::unique_lock lock(mutex_);
    if (method == "GetDefaultDevice") {
        ++state_.deviceQuestions;
        // deviceQuestions is counted even when the answer is the NoSuchDevice error.
        if (!state_.hasDevice)
            return g_dbus_method_invocation_return_dbus_error(invocation, "net.reactivated.Fprint.Error.NoSuchDevice",
                                                              "No devices available");
        // defaultDevice starts as devicePath, and a test can point it at secondDevicePath through
        // with.
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", state_.defaultDevice.c_str()));
    }
    if (method == "ListEnrolledFingers") {
        // An empty finger list is reported as a NoEnrolledPrints error, not as an empty array.
        if (state_.fingers.empty())
            return g_dbus_method_invocation_return_dbus_error(
                invocation, "net.reactivated.Fprint.Error.NoEnrolledPrints", "Failed to discover prints");
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (const auto& finger : state_.fingers) g_variant_builder_add(&builder, "s", finger.c_str());
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &builder));
    }
    if (method == "Claim") {
        const char* user = nullptr;
        g_variant_get(parameters, "(&s)", &user);
        // Counted before the busy check, so refused Claims show up in claims too.
        ++state_.claims;
        if (state_.deviceBusy)
            return g_dbus_method_invocation_return_dbus_error(invocation, "net.reactivated.Fprint.Error.AlreadyInUse",
                                                              "Device was already claimed");
        // Only a successful Claim records the user; after a refused one claimedUser keeps its
        // previous value.
        state_.claimedUser = user;
    } else if (method == "Release") {
        // Records which device object was released, since Release may arrive on either device
        // path.
        state_.releasedDevices.push_back(path);
        ++state_.releases;
    } else if (method == "VerifyStop") {
        ++state_.verifyStops;
    } else if (method == "VerifyStart") {
        const char* finger = nullptr;
        g_variant_get(parameters, "(&s)", &finger);
        state_.verifiedFinger = finger;
        ++state_.verifyStarts;
        const Verdict verdict = state_.verdict;
        // The verdict is copied and the lock dropped before replying and emitting, so a test
        // calling with meanwhile is not held up by signal sending.
        lock.unlock();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The verdict follows the method's answer, as with a real reader.
        switch (verdict) {
        case Verdict::match: emitVerifyStatus("verify-match", true); break;
        case Verdict::noMatch: emitVerifyStatus("verify-no-match", true); break;
        // The retry is sent with done false, then a final match with done true.
        case Verdict::retryThenMatch:
            emitVerifyStatus("verify-retry-scan", false);
            emitVerifyStatus("verify-match", true);
            break;
        case Verdict::never: break;
        }
        return;
    }
    // Successful Claim, Release, VerifyStop and any other method reach this point and get an empty
    // reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace testsupport
