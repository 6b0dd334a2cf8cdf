/*
 * Tests the touch bar model. A bar asks its delegate for one item per default identifier and
 * caches the answers. A provider builds its bar on demand through makeTouchBar and builds a new
 * one after it is cleared. Buttons run their action only while enabled and only when they have
 * one, and popover items count their show and dismiss calls. The two local subclasses count their
 * calls, so the tests can tell cached results from new requests.
 */
#include "platform/ui/TouchBar.h"

#include <gtest/gtest.h>

#include <map>

using namespace platform;

namespace {

// Makes a button item for every identifier starting with "item.", nothing for the rest, and
// counts how often it was asked.
class CountingDelegate : public TouchBarDelegate {
public:
    // Requests are counted even when no item is made, so the test can see that standard
    // identifiers never reach the delegate and refused ones are not asked again.
    std::map<std::string, int> asked;
    std::shared_ptr<TouchBarItem> makeItemForIdentifier(TouchBar&, const std::string& identifier) override {
        ++asked[identifier];
        // rfind starting at position 0 only matches "item." at the very start, which makes it a
        // prefix test.
        if (identifier.rfind("item.", 0) != 0) return nullptr;
        auto item = std::make_shared<CustomTouchBarItem>(identifier);
        item->setView(std::make_shared<TouchBarButton>("", "NSImageNameTouchBarComposeTemplate"));
        return item;
    }
};

class Provider : public TouchBarProvider {
public:
    // Grows on each makeTouchBar call, letting the test tell a cached bar from a rebuilt one.
    int built = 0;

protected:
    std::shared_ptr<TouchBar> makeTouchBar() override {
        ++built;
        auto bar = std::make_shared<TouchBar>();
        bar->setCustomizationIdentifier("net.vantreo.mac.WhatsApp.mainTouchBar");
        return bar;
    }
};

}  // namespace

TEST(TouchBar, ItemsComeFromTheDelegateOnceAndLeaveOutStandardAndMissingOnes) {
    CountingDelegate delegate;
    TouchBar bar;
    bar.setDelegate(&delegate);
    // Of the five identifiers, two are standard ones that the bar handles itself and one is
    // refused by the delegate, which leaves two items in their given order.
    bar.setDefaultItemIdentifiers({"item.a", std::string(touchbar::kFlexibleSpace), "unknown", "item.b",
                                   std::string(touchbar::kOtherItemsProxy)});
    auto items = bar.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->identifier(), "item.a");
    EXPECT_EQ(items[1]->identifier(), "item.b");
    // Asked again: the same items, no new requests, and never for standard identifiers.
    EXPECT_EQ(bar.itemForIdentifier("item.a"), items[0]);
    bar.items();
    // "unknown" still shows a count of 1 after the second items() call, so a refused identifier is
    // not retried.
    EXPECT_EQ(delegate.asked, (std::map<std::string, int>{{"item.a", 1}, {"item.b", 1}, {"unknown", 1}}));

    // Without a delegate, no identifier can become an item.
    TouchBar orphan;
    orphan.setDefaultItemIdentifiers({"item.a"});
    EXPECT_TRUE(orphan.items().empty());
}

TEST(TouchBar, AProviderBuildsOnDemandAndRebuildsAfterClearing) {
    Provider provider;
    EXPECT_EQ(provider.currentTouchBar(), nullptr);
    auto first = provider.touchBar();
    EXPECT_EQ(provider.touchBar(), first);
    EXPECT_EQ(provider.built, 1);
    // Clearing the bar drops the cached one, so the next touchBar() calls makeTouchBar again.
    provider.setTouchBar(nullptr);
    auto second = provider.touchBar();
    EXPECT_NE(second, first);
    EXPECT_EQ(provider.built, 2);
    EXPECT_EQ(second->customizationIdentifier(), "net.vantreo.mac.WhatsApp.mainTouchBar");
}

TEST(TouchBar, APressRunsTheActionOnlyWhenEnabled) {
    int presses = 0;
    const TouchBarButton* sender = nullptr;
    TouchBarButton button("PTT_SEND", "", [&](TouchBarButton& b) {
        ++presses;
        sender = &b;
    });
    button.setIdentifier("net.vantreo.mac.WhatsApp.TouchBarItem.recordVoiceMessagePopover.Send");
    EXPECT_TRUE(button.press());
    EXPECT_EQ(sender, &button);
    button.setEnabled(false);
    EXPECT_FALSE(button.press());
    EXPECT_EQ(presses, 1);
    // A button made without an action returns false from press.
    TouchBarButton placeholder("", "NSImageNameTouchBarShareTemplate");
    EXPECT_FALSE(placeholder.press());
}

TEST(TouchBar, APopoverItemTracksWhetherItsBarIsShown) {
    PopoverTouchBarItem item("net.vantreo.mac.WhatsApp.TouchBarItem.attach");
    auto inner = std::make_shared<TouchBar>();
    inner->setDefaultItemIdentifiers({"image", "video"});
    item.setPopoverTouchBar(inner);
    EXPECT_FALSE(item.isPopoverShown());
    item.showPopover(nullptr);
    EXPECT_TRUE(item.isPopoverShown());
    item.dismissPopover(&item);
    EXPECT_FALSE(item.isPopoverShown());
    // Each show and each dismiss is counted once, and the inner bar stays attached after
    // dismissal.
    EXPECT_EQ(item.showCount(), 1);
    EXPECT_EQ(item.dismissCount(), 1);
    EXPECT_EQ(item.popoverTouchBar()->defaultItemIdentifiers().size(), 2u);
}
