// The main window's touch bar as a model: lists, items, enabled rules and presses.
#include <gtest/gtest.h>

#include "tests/app/ShellFakes.h"
#include "kit/WQPopoverTouchBarItem.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/shell/MainWindowNotifications.h"
#include "app/shell/WQWebContainerView.h"

using namespace parlivo;
using namespace testsupport;

namespace {

// A window stub whose answers the test sets directly: `ours` is what isWQWindow reports, `full` is
// what isFullScreen reports, and `toggles` counts toggleFullScreen calls. Toggling never changes
// `full`, so a test that wants the full-screen look sets `full` itself and posts the notification.
struct FakeWindow : TouchBarWindow {
    bool full = false, ours = true;
    int toggles = 0;
    bool isWQWindow() const override { return ours; }
    bool isFullScreen() const override { return full; }
    void toggleFullScreen() override { ++toggles; }
};

// Adds to FakeWeb's recorded `actions` (checked in PressesReachThePageInTheirOrder) a count of
// recording starts and, in call order, the `send` flag of each stop: true for the send button,
// false for cancel.
struct RecordingWeb : FakeWeb {
    int recordings = 0;
    std::vector<bool> stops;
    void startAudioRecording() override { ++recordings; }
    void stopAudioRecording(bool send) override { stops.push_back(send); }
};

class TouchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh fake web view, container view and window. The fake is installed
        // as the delegate of the shared `Trellik` object, which outlives any one test, so TearDown
        // clears it again; otherwise the next test's shared object would still point at this
        // test's fake.
        web = std::make_shared<RecordingWeb>();
        Trellik::shared().setWebViewDelegate(web);
        view = std::make_shared<WQWebContainerView>(Trellik::shared());
        window = std::make_shared<FakeWindow>();
        view->setWindow(window);
    }
    void TearDown() override { Trellik::shared().setWebViewDelegate(nullptr); }

    // Asks the view for its current bar on every call, so after a rebuild it sees the new bar. It
    // returns an empty pointer when the identifier is unknown or the item is not a
    // CustomTouchBarItem, such as the attach popover while sending is enabled, so callers that
    // dereference it need a custom item.
    std::shared_ptr<platform::CustomTouchBarItem> custom(const std::string& identifier) {
        return std::dynamic_pointer_cast<platform::CustomTouchBarItem>(view->touchBar()->itemForIdentifier(identifier));
    }
    // Fails the test, naming the identifier, when the button's press reports false, as it does for
    // the disabled voice placeholder.
    void press(const std::string& identifier) { ASSERT_TRUE(custom(identifier)->view()->press()) << identifier; }

    // The identifier set comes from WQWebContainerView::identifiers() and is held by reference, so
    // every test compares against the same strings the view builds its bar from.
    const WQWebContainerView::Identifiers& id = WQWebContainerView::identifiers();
    std::shared_ptr<RecordingWeb> web;
    std::shared_ptr<WQWebContainerView> view;
    std::shared_ptr<FakeWindow> window;
};

}  // namespace

TEST_F(TouchBarTest, DefaultAndAllowedLists) {
    auto bar = view->touchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->customizationIdentifier(), id.mainTouchBar);
    // The default list mixes the view's own identifiers with two standard entries, the flexible
    // space and the other-items proxy. The allowed list has no proxy, but it adds search, archive,
    // stealth mode, attach and profile, which are not shown by default.
    EXPECT_EQ(bar->defaultItemIdentifiers(),
              (std::vector<std::string>{id.newChat, id.newGroup, id.doNotDisturb, id.toggleFullscreen,
                                        id.conversationInfo, std::string(platform::touchbar::kFlexibleSpace), id.camera,
                                        id.recordVoiceMessagePopover, std::string(platform::touchbar::kOtherItemsProxy)}));
    EXPECT_EQ(bar->customizationAllowedItemIdentifiers(),
              (std::vector<std::string>{id.doNotDisturb, id.conversationInfo, id.searchInConversation,
                                        id.toggleFullscreen, id.newChat, id.newGroup, id.archive, id.stealthMode,
                                        id.camera, id.attach, id.recordVoiceMessagePopover, id.profileAndStatus,
                                        std::string(platform::touchbar::kFlexibleSpace)}));
    EXPECT_EQ(bar->items().size(), 7u);  // nine entries less the two standard ones
    EXPECT_TRUE(id.doNotDisturb.ends_with(".TouchBarItem.doNotDisturb"));
    // An unknown identifier gives an empty pointer rather than a made-up item.
    EXPECT_FALSE(bar->itemForIdentifier("something.else"));
    EXPECT_TRUE(custom(id.activeContacts));  // made on request, offered nowhere
}

// Each round switches sending on or off and rebuilds. newChat and camera follow the setting, while
// newGroup stays enabled either way.
TEST_F(TouchBarTest, SendingDisabledDisablesSendingItemsAndMakesPlaceholders) {
    for (bool sending : {true, false}) {
        view->setSendingEnabled(sending);
        view->updateTouchBar();
        EXPECT_EQ(custom(id.newChat)->view()->isEnabled(), sending);
        EXPECT_EQ(custom(id.camera)->view()->isEnabled(), sending);
        EXPECT_TRUE(custom(id.newGroup)->view()->isEnabled());
        // Attach and voice change kind with the setting: popover items while sending, disabled
        // custom placeholders otherwise. Their customization labels stay the same in both cases.
        auto attach = view->touchBar()->itemForIdentifier(id.attach);
        auto voice = view->touchBar()->itemForIdentifier(id.recordVoiceMessagePopover);
        EXPECT_EQ(attach->customizationLabel(), "Send Media");  // from the strings table
        EXPECT_EQ(voice->customizationLabel(), "Voice Message");
        if (sending) {
            auto popover = std::dynamic_pointer_cast<platform::PopoverTouchBarItem>(attach);
            ASSERT_TRUE(popover);
            EXPECT_EQ(popover->popoverTouchBar()->defaultItemIdentifiers(),
                      (std::vector<std::string>{id.image, id.video, id.document, id.contact, id.camera}));
            auto voicePopover = std::dynamic_pointer_cast<tovak::WQPopoverTouchBarItem>(voice);
            ASSERT_TRUE(voicePopover);
            EXPECT_EQ(voicePopover->popoverTouchBar()->defaultItemIdentifiers(),
                      (std::vector<std::string>{id.cancel, id.send}));
        } else {
            auto placeholder = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(attach);
            ASSERT_TRUE(placeholder);
            EXPECT_FALSE(placeholder->view()->isEnabled());
            EXPECT_EQ(placeholder->view()->imageName(), "NSImageNameTouchBarShareTemplate");
            auto voicePlaceholder = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(voice);
            ASSERT_TRUE(voicePlaceholder);
            EXPECT_FALSE(voicePlaceholder->view()->isEnabled());
            EXPECT_FALSE(voicePlaceholder->view()->press());
        }
        // The items inside the two popover bars are fetched from the main bar by identifier, so
        // the main bar hands them out on request too, and they follow the same enabled rule.
        for (const std::string* inside : {&id.image, &id.video, &id.document, &id.contact, &id.send, &id.cancel})
            EXPECT_EQ(custom(*inside)->view()->isEnabled(), sending) << *inside;
    }
    // The style checks run after the loop's last round, with sending off. Cancel has a fixed
    // width, while send's width is zero.
    auto cancel = custom(id.cancel)->view();
    EXPECT_EQ(cancel->width(), 220.0);
    EXPECT_EQ(cancel->bezelColor(), (platform::TouchBarColor{0.92, 0.31, 0.24, 1.0}));
    EXPECT_EQ(custom(id.send)->view()->bezelColor(), (platform::TouchBarColor{0.42, 0.74, 0.25, 1.0}));
    EXPECT_FALSE(custom(id.send)->view()->width());
}

TEST_F(TouchBarTest, DoNotDisturbPressTogglesTheSettingAndRebuildsWithTheOtherImage) {
    auto& defaults = platform::UserDefaults::standard();
    // The standard defaults object is shared, so the key is set first rather than relying on what
    // an earlier test left.
    defaults.setBool(std::string(keys::doNotDisturbEnabled), false);
    view->updateTouchBar();
    // With the setting off the item shows "DoNotDisturbActive", and with it on it shows
    // "DoNotDisturbInactive".
    EXPECT_EQ(custom(id.doNotDisturb)->view()->imageName(), "DoNotDisturbActive");
    // The old bar is kept to show that a press rebuilds the whole bar rather than changing the
    // item in place.
    auto before = view->touchBar();
    press(id.doNotDisturb);
    EXPECT_TRUE(defaults.boolForKey(std::string(keys::doNotDisturbEnabled)));
    EXPECT_NE(view->touchBar(), before);  // the change notification dropped the bar
    EXPECT_EQ(custom(id.doNotDisturb)->view()->imageName(), "DoNotDisturbInactive");
    EXPECT_TRUE(custom(id.doNotDisturb)->view()->imageIsTemplate());
    press(id.doNotDisturb);
    EXPECT_FALSE(defaults.boolForKey(std::string(keys::doNotDisturbEnabled)));
}

TEST_F(TouchBarTest, FullScreenItemFollowsTheWindow) {
    EXPECT_EQ(custom(id.toggleFullscreen)->view()->imageName(), "NSImageNameTouchBarEnterFullScreenTemplate");
    window->full = true;
    // Only the notification is posted and updateTouchBar is not called, so the image change shows
    // that the view reacts to the window's full-screen notification on its own.
    platform::NotificationCenter::defaultCenter().post(windowDidEnterFullScreenNotification);
    EXPECT_EQ(custom(id.toggleFullscreen)->view()->imageName(), "NSImageNameTouchBarExitFullScreenTemplate");
    press(id.toggleFullscreen);
    EXPECT_EQ(window->toggles, 1);
    // For a window that isn't ours, the rebuilt bar has no full-screen item at all.
    window->ours = false;
    view->updateTouchBar();
    EXPECT_FALSE(view->touchBar()->itemForIdentifier(id.toggleFullscreen));
}

TEST_F(TouchBarTest, PressesReachThePageInTheirOrder) {
    // Each press sends one NativeAction, in press order. conversationInfo maps to
    // showConversationDetail and searchInConversation to searchConversationContent, while the
    // others map to the action of the same name. activeContacts can be pressed although no list
    // offers it.
    for (const std::string* item : {&id.conversationInfo, &id.searchInConversation, &id.newChat, &id.newGroup,
                                    &id.profileAndStatus, &id.archive, &id.activeContacts, &id.camera, &id.image,
                                    &id.video, &id.document, &id.contact})
        press(*item);
    using enum NativeAction;
    EXPECT_EQ(web->actions, (std::vector<NativeAction>{showConversationDetail, searchConversationContent, newChat,
                                                       newGroup, profileAndStatus, archive, activeContacts, camera,
                                                       image, video, document, contact}));
    press(id.send);
    press(id.cancel);
    EXPECT_EQ(web->stops, (std::vector<bool>{true, false}));
    // A stealth-mode press flips the shared privacy flag instead of sending an action, so the test
    // compares against the value read before the press and then resets it for later tests.
    const bool stealth = Trellik::shared().privacyStealthModeActive();
    press(id.stealthMode);
    EXPECT_NE(Trellik::shared().privacyStealthModeActive(), stealth);
    Trellik::shared().setPrivacyStealthModeActive(false);
    view->touchBarButtonClicked(nullptr);  // ignored
}

TEST_F(TouchBarTest, AttachChoicesCloseTheAttachBarAndTheVoiceItemStartsRecordingInstead) {
    auto attach = std::dynamic_pointer_cast<platform::PopoverTouchBarItem>(view->touchBar()->itemForIdentifier(id.attach));
    ASSERT_TRUE(attach);
    // Showing the attach popover and pressing a choice inside it dismisses the popover exactly
    // once.
    attach->showPopover(nullptr);
    auto inside = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(
        attach->popoverTouchBar()->itemForIdentifier(id.image));
    ASSERT_TRUE(inside->view()->press());
    EXPECT_FALSE(attach->isPopoverShown());
    EXPECT_EQ(attach->dismissCount(), 1);

    auto voice = std::dynamic_pointer_cast<tovak::WQPopoverTouchBarItem>(
        view->touchBar()->itemForIdentifier(id.recordVoiceMessagePopover));
    ASSERT_TRUE(voice);
    // The voice item never shows its bar: asking it to show starts one recording through the
    // delegate instead.
    voice->showPopover(nullptr);
    EXPECT_FALSE(voice->isPopoverShown());
    EXPECT_EQ(web->recordings, 1);
    Trellik::shared().setWebViewDelegate(nullptr);
    voice->showPopover(nullptr);  // no web view: nothing at all
    EXPECT_FALSE(voice->isPopoverShown());
    EXPECT_EQ(web->recordings, 1);

    // Camera with the attach item as a disabled placeholder: the command goes, nothing closes.
    Trellik::shared().setWebViewDelegate(web);
    // Rebuilding with sending off turns attach into a placeholder. The click is sent straight to
    // touchBarButtonClicked with the camera button's view, so it tests the view's dispatch and not
    // the button's own enabled state.
    view->setSendingEnabled(false);
    view->updateTouchBar();
    view->touchBarButtonClicked(custom(id.camera)->view().get());
    EXPECT_EQ(web->actions.back(), NativeAction::camera);
}
