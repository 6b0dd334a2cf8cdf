/*
 * Recording test doubles for the handles and delegates around the application delegate. Each
 * override counts or logs its call into public fields that a test reads afterwards. FakeHost is
 * the factory. It returns one shared FakeMainController on every instantiation, and it builds a
 * fresh FakePreferences or FakeAbout per request while keeping each one, so a test can still
 * inspect a window after the code under test drops it. Commands that would act on the application
 * or show UI are appended as strings to commands, in call order. Callbacks handed to the fakes are
 * either stored for the test to fire later or run at once with a preset answer.
 */
#pragma once
// Recording stand-ins for the windows and delegates around the application delegate.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/Trellik.h"
#include "app/shell/AppDelegate.h"
#include "platform/system/VendorServices.h"

// In the tests' support namespace, as the other stand-ins: a namespace of ours named "testing"
// would hide GoogleTest's wherever both are in reach.
namespace testsupport {

struct FakeMainController : parlivo::MainWindowControllerHandle {
    // shown also serves as visibility: the window reads as visible after the first
    // makeKeyAndOrderFront and never becomes hidden again.
    int shown = 0, minimized = 0, stored = 0, firstResponderPastes = 0;
    // Starts at the normal level; a test assigns another value to make windowLevel report it.
    int level = parlivo::normalWindowLevel;
    bool hasWindow() const override { return true; }
    bool isWindowVisible() const override { return shown > 0; }
    void makeKeyAndOrderFront() override { ++shown; }
    void orderMinimized() override { ++minimized; }
    int windowLevel() const override { return level; }
    void storeWindowState() override { ++stored; }
    // Always reports that the paste was handled, after counting it.
    bool firstResponderPaste() override { ++firstResponderPastes; return true; }
};

struct FakePreferences : parlivo::PreferencesWindowHandle {
    // Copied from FakeHost::preferencesHaveWindow when made, so a test can have hasWindow answer
    // false.
    bool window = true;
    std::string title;
    std::vector<std::string> panes;
    // level stays -1 until setLevel is called, so a test can see whether a level was set.
    int shown = 0, level = -1;
    bool light = false, closed = false;
    std::function<void()> willClose;
    bool hasWindow() const override { return window; }
    std::string windowTitle() const override { return title; }
    void showWindow() override { ++shown; }
    void setLevel(int value) override { level = value; }
    void useLightAppearance() override { light = true; }
    void setWillCloseHandler(std::function<void()> handler) override { willClose = std::move(handler); }
    void close() override {
        closed = true;
        // The handler is taken out before it runs, so it fires at most once; a second close, or a
        // handler that closes again, finds nothing to call.
        if (auto handler = std::exchange(willClose, nullptr)) handler();
    }
};

struct FakeAbout : parlivo::AboutWindowHandle {
    std::optional<std::string> url, version;
    bool textView = false;
    int shown = 0;
    void setAppWebsiteURL(std::optional<std::string> value) override { url = std::move(value); }
    void setUseTextViewForAcknowledgments(bool on) override { textView = on; }
    void setAppVersion(std::string value) override { version = std::move(value); }
    void showWindow() override { ++shown; }
};

struct FakeHost : parlivo::ApplicationHost {
    // Made together with the host; every instantiation returns this same object, so its counters
    // add up across calls.
    std::shared_ptr<FakeMainController> controller = std::make_shared<FakeMainController>();
    std::vector<std::string> vendorCallsAtWindow;
    int instantiated = 0;
    bool preferencesHaveWindow = true;
    std::vector<std::shared_ptr<FakePreferences>> preferences;
    std::vector<std::shared_ptr<FakeAbout>> abouts;
    bool touchBar = false;
    std::vector<std::string> commands;

    std::shared_ptr<parlivo::MainWindowControllerHandle> instantiateMainWindowController() override {
        ++instantiated;
        // Snapshot of the vendor service calls at the moment the window controller is made, so a
        // test can check which of them came before the window.
        vendorCallsAtWindow = platform::VendorServices::shared().calls();
        return controller;
    }
    // Each call appends a new window to preferences, newest last, carrying the given panes and
    // title.
    std::shared_ptr<parlivo::PreferencesWindowHandle> makePreferencesWindowController(const std::vector<std::string>& panes,
                                                                             const std::string& title) override {
        auto made = std::make_shared<FakePreferences>();
        made->window = preferencesHaveWindow;
        made->title = title;
        made->panes = panes;
        preferences.push_back(made);
        return made;
    }
    std::shared_ptr<parlivo::AboutWindowHandle> makeAboutWindowController() override {
        abouts.push_back(std::make_shared<FakeAbout>());
        return abouts.back();
    }
    void setAutomaticCustomizeTouchBarMenuItemEnabled(bool enabled) override { touchBar = enabled; }
    bool isAutomaticCustomizeTouchBarMenuItemEnabled() const override { return touchBar; }
    // A fixed single type, whatever the caller asks.
    std::vector<std::string> pasteboardTypes() const override { return {"text/uri-list"}; }
    void hideApplication() override { commands.push_back("hide"); }
    void terminate() override { commands.push_back("terminate"); }
    void closeKeyWindow() override { commands.push_back("close"); }
    void minimizeKeyWindow() override { commands.push_back("minimize"); }
    void toggleFullScreen() override { commands.push_back("fullscreen"); }
    void editCommand(const std::string& command) override { commands.push_back(command); }
    void showInformation(const std::string& message) override { commands.push_back("info: " + message); }
    void showAlert(const std::string& title, const std::string& message) override {
        commands.push_back("alert: " + title + " / " + message);
    }
    // The accept callback from askForPhoneNumber is stored; nothing here calls it, so a test
    // invokes it to play the user's answer.
    std::function<void(const std::string&)> phoneNumberAnswer;
    void askForPhoneNumber(std::function<void(const std::string&)> accepted) override {
        commands.push_back("ask for a phone number");
        phoneNumberAnswer = std::move(accepted);
    }
    void presentSupportAlert(std::function<void(int)> onResponse) override {
        commands.push_back("support prompt");
        // Answers synchronously, before presentSupportAlert returns.
        if (onResponse) onResponse(1002);  // back
    }
};

// Logout, reload and chat links go into calls as strings, menu commands into actions; every other
// delegate call is ignored.
struct FakeWeb : parlivo::TrellikWebViewDelegate {
    std::vector<std::string> calls;
    std::vector<parlivo::NativeAction> actions;
    void handleLogOut() override { calls.push_back("logout"); }
    void openChat(const parlivo::UserNotification&) override {}
    void sendReply(const parlivo::UserNotification&, const std::string&) override {}
    void keepReply(const parlivo::UserNotification&, const std::string&) override {}
    void updateWallpaper() override {}
    void reloadWebApp() override { calls.push_back("reload"); }
    void startAudioRecording() override {}
    void stopAudioRecording(bool) override {}
    void sendMenuCommand(parlivo::NativeAction action) override { actions.push_back(action); }
    void openChatLink(const std::string& phone, const std::string& text) override {
        // Logged as "chat <phone> <text>".
        calls.push_back("chat " + phone + " " + text);
    }
    void showShareView(std::shared_ptr<tovak::WQTemporaryDirectory>, std::optional<std::vector<std::filesystem::path>>,
                       std::optional<std::string>) override {}
};

struct FakePaste : parlivo::PasteDelegate {
    bool answer = false;
    int asked = 0;
    // Completes synchronously with the preset answer, counting each request.
    void paste(std::function<void(bool)> completion) override {
        ++asked;
        completion(answer);
    }
};

}  // namespace testsupport
