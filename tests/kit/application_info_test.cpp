// Launch switches, the debug log line and the bundle facts with their fallbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "kit/WQDebugController.h"
#include "kit/WQDeviceInfo.h"
#include "platform/foundation/ProcessInfo.h"

namespace fs = std::filesystem;
using namespace tovak;

// Each case builds a controller from an explicit argument list, so the real process arguments play
// no part. A switch counts only when an argument equals "-de" or "-beta" exactly, so "-debug",
// "-DE", "de" and "-beta2" switch nothing. The order of the switches and any words between them do
// not matter, and an empty list leaves both off.
TEST(WQDebugController, OnlyExactArgumentsSwitchDebugAndBeta) {
    struct Case {
        std::vector<std::string> arguments;
        bool debug, beta;
    } cases[] = {
        {{"parlivo"}, false, false},
        {{"parlivo", "-de"}, true, false},
        {{"parlivo", "-beta", "x", "-de"}, true, true},
        {{"parlivo", "-de", "-beta"}, true, true},
        {{"parlivo", "-debug", "-DE", "de", "x-de", "-beta2", "-Beta"}, false, false},
        {{"-de"}, true, false},  // argv[0] is looked at too
        {{}, false, false},
    };
    for (const auto& c : cases) {
        WQDebugController controller(c.arguments);
        // The argument list is printed on failure so the failing case can be told apart from the
        // others.
        EXPECT_EQ(controller.debug(), c.debug) << testing::PrintToString(c.arguments);
        EXPECT_EQ(controller.beta(), c.beta) << testing::PrintToString(c.arguments);
    }
}

// The first call of sharedInstance fixes the flags from the arguments set at that moment. A later
// setArguments call must not change them, and every call returns the same object. This relies on
// running before the DebugPrint test, which switches the shared debug flag off.
TEST(WQDebugController, SharedInstanceReadsTheLaunchArgumentsOnce) {
    // The arguments are set before the first sharedInstance call, because that call is where they
    // are read.
    platform::ProcessInfo::setArguments({"parlivo", "-beta", "-de"});
    auto& shared = WQDebugController::sharedInstance();
    EXPECT_TRUE(shared.debug());
    EXPECT_TRUE(shared.beta());
    // Replacing the arguments afterwards shows they are not read again: debug stays on.
    platform::ProcessInfo::setArguments({"parlivo"});
    EXPECT_TRUE(WQDebugController::sharedInstance().debug());
    EXPECT_EQ(&WQDebugController::sharedInstance(), &shared);
}

namespace {

// work() passes *this to debugPrint. Derived().work() prints "Derived", so the printed name comes
// from the object's virtual className and not from the class the call is written in.
class Base {
public:
    static constexpr std::string_view kClassName = "Base";
    virtual ~Base() = default;
    virtual std::string_view className() const { return kClassName; }
    void work() const { debugPrint(*this, "working"); }
};

class Derived : public Base {
public:
    // Overrides only the name, so a call made inside Base code still prints "Derived".
    std::string_view className() const override { return "Derived"; }
};

}  // namespace

// Turns the shared flag on and captures standard output. Each debugPrint must then write "<name>
// ===> <message>" and a newline, and an empty message keeps the arrow and trailing space. After
// setDebug(false) nothing more is written, and the shared flag stays off for later tests.
TEST(DebugPrint, WritesTypeArrowMessageOnlyInDebugMode) {
    auto& shared = WQDebugController::sharedInstance();
    shared.setDebug(true);
    testing::internal::CaptureStdout();
    debugPrint("ViewController", "hello");
    debugPrint("X", "");
    Derived().work();
    Base().work();
    shared.setDebug(false);
    debugPrint("ViewController", "hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ViewController ===> hello\nX ===> \nDerived ===> working\nBase ===> working\n");
}

namespace {

// Writes a minimal Info.plist with the given dictionary body into a folder under TMPDIR, or /tmp
// when it is unset. The folder name holds the process id and the case name, so concurrent runs and
// different cases get separate folders. The folder is returned for use as a bundle path and is not
// removed afterwards.
fs::path makeBundle(const std::string& name, const std::string& dictionaryBody) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / ("bundle-" + std::to_string(getpid()) + "-" + name);
    fs::create_directories(folder);
    // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
    // before the bundle reads the file.
    std::ofstream(folder / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                                         << dictionaryBody << "</dict></plist>";
    return folder;
}

}  // namespace

// A key holding the wrong plist type counts as missing. A name given as an integer falls back to
// "Default", and the other three fall back to lowercase "default". A bundle whose folder does not
// exist gets the same fallbacks.
TEST(WQApplicationInfo, ReadsTheInfoDictionaryWithFixedFallbacks) {
    const platform::Bundle full(makeBundle("full",
                                           "<key>CFBundleIdentifier</key><string>net.vantreo.mac.WhatsApp</string>"
                                           "<key>CFBundleName</key><string>Parlivo</string>"
                                           "<key>CFBundleShortVersionString</key><string>2.1</string>"
                                           "<key>CFBundleVersion</key><string>105</string>"));
    EXPECT_EQ(WQApplicationInfo::bundleIdentifier(full), "net.vantreo.mac.WhatsApp");
    EXPECT_EQ(WQApplicationInfo::applicationName(full), "Parlivo");
    // Crossed names, as callers expect: the short version is bundleVersionString.
    EXPECT_EQ(WQApplicationInfo::bundleVersionString(full), "2.1");
    EXPECT_EQ(WQApplicationInfo::bundleShortVersionString(full), "105");

    // This bundle has no identifier and no short version string at all, and gives the name and
    // version as integers.
    const platform::Bundle wrongTypes(makeBundle("types",
                                                 "<key>CFBundleName</key><integer>3</integer>"
                                                 "<key>CFBundleVersion</key><integer>105</integer>"));
    EXPECT_EQ(WQApplicationInfo::bundleIdentifier(wrongTypes), "default");
    EXPECT_EQ(WQApplicationInfo::applicationName(wrongTypes), "Default");
    EXPECT_EQ(WQApplicationInfo::bundleVersionString(wrongTypes), "default");
    EXPECT_EQ(WQApplicationInfo::bundleShortVersionString(wrongTypes), "default");

    const platform::Bundle missing(fs::path("/nonexistent/bundle"));
    EXPECT_EQ(WQApplicationInfo::applicationName(missing), "Default");
    EXPECT_EQ(WQApplicationInfo::bundleVersionString(missing), "default");
}

// Without a bundle argument the program's own main bundle is read, so this depends on the
// identifier in the test binary's bundle. The device name only has to be non-empty.
TEST(WQApplicationInfo, MainBundleIsTheProgramsOwn) {
    EXPECT_EQ(WQApplicationInfo::bundleIdentifier(), "net.vantreo.mac.WhatsApp");
    EXPECT_FALSE(WQDeviceInfo::getDeviceName().empty());
}
