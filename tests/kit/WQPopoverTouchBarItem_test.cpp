/*
 * Tests how WQPopoverTouchBarItem gates showing and dismissing through a delegate. Each step first
 * asks the delegate's can-question, and only a yes leads to the will call, the change of the shown
 * state and the did call, with the caller's sender passed through unchanged. RecordingDelegate
 * logs every callback together with the shown state at that moment, so the tests check both the
 * order of calls and when the state flips. GateOnly shows that callbacks a delegate leaves out let
 * the step go ahead, and a delegate that clears itself in willShow shows the item survives losing
 * its only reference mid-call.
 */
#include "kit/WQPopoverTouchBarItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tovak::WQPopoverTouchBarItem;
using tovak::WQPopoverTouchBarItemDelegate;

namespace {

// Records every call with whether the bar was shown at that moment; the can-answers are set per test.
class RecordingDelegate : public WQPopoverTouchBarItemDelegate {
public:
    // Each entry is a callback name with "+shown" appended when isPopoverShown() was true at that
    // moment; senders runs parallel to it, one entry per call.
    std::vector<std::string> calls;
    std::vector<const void*> senders;
    bool allowShow = true, allowDismiss = true;
    // When set, willShow drops the item's reference to this delegate; in the last test that is the
    // only reference, so the delegate is destroyed while its own method is still running.
    bool clearDelegateInWillShow = false;

    // The shown state is read as the callback arrives, so "didShow+shown" proves the popover
    // opened before didShow, and a plain "didDismiss" proves it closed before didDismiss.
    void record(WQPopoverTouchBarItem& item, const char* what, const void* sender) {
        calls.push_back(std::string(what) + (item.isPopoverShown() ? "+shown" : ""));
        senders.push_back(sender);
    }
    bool popoverCanShow(WQPopoverTouchBarItem& item, const void* sender) override {
        record(item, "canShow", sender);
        return allowShow;
    }
    void popoverWillShow(WQPopoverTouchBarItem& item, const void* sender) override {
        record(item, "willShow", sender);
        if (clearDelegateInWillShow) item.setDelegate(nullptr);
    }
    void popoverDidShow(WQPopoverTouchBarItem& item, const void* sender) override { record(item, "didShow", sender); }
    bool popoverCanDismiss(WQPopoverTouchBarItem& item, const void* sender) override {
        record(item, "canDismiss", sender);
        return allowDismiss;
    }
    void popoverWillDismiss(WQPopoverTouchBarItem& item, const void* sender) override {
        record(item, "willDismiss", sender);
    }
    void popoverDidDismiss(WQPopoverTouchBarItem& item, const void* sender) override {
        record(item, "didDismiss", sender);
    }
};

// Implements only the can-show question, as the main window's bar does.
class GateOnly : public WQPopoverTouchBarItemDelegate {
public:
    bool answer = false;
    int asked = 0;
    bool popoverCanShow(WQPopoverTouchBarItem&, const void*) override {
        ++asked;
        return answer;
    }
};

// Any identifier serves here: the tests only need one to construct the item.
const char* const kIdentifier = "net.vantreo.mac.WhatsApp.TouchBarItem.recordVoiceMessagePopover";

}  // namespace

TEST(WQPopoverTouchBarItem, ADelegateIsAskedThenToldAroundTheShowingAndDismissing) {
    WQPopoverTouchBarItem item(kIdentifier);
    auto delegate = std::make_shared<RecordingDelegate>();
    item.setDelegate(delegate);
    int sender = 0;
    item.showPopover(&sender);
    EXPECT_TRUE(item.isPopoverShown());
    // The dismiss carries its own sender, nullptr, unlike the show's &sender, so the sender log
    // below proves each step passes on its own caller's value.
    item.dismissPopover(nullptr);
    EXPECT_FALSE(item.isPopoverShown());
    // The bar opens between will and did.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"canShow", "willShow", "didShow+shown", "canDismiss+shown",
                                                         "willDismiss+shown", "didDismiss"}));
    EXPECT_EQ(delegate->senders, (std::vector<const void*>{&sender, &sender, &sender, nullptr, nullptr, nullptr}));
}

TEST(WQPopoverTouchBarItem, ANoStopsTheStepAndNothingElseIsSent) {
    WQPopoverTouchBarItem item(kIdentifier);
    auto delegate = std::make_shared<RecordingDelegate>();
    // A no to canShow is expected to stop everything after it: no willShow or didShow, the item
    // stays hidden and showCount() stays 0.
    delegate->allowShow = false;
    item.setDelegate(delegate);
    item.showPopover(nullptr);
    EXPECT_FALSE(item.isPopoverShown());
    EXPECT_EQ(item.showCount(), 0);

    delegate->allowShow = true;
    // Second round: the show is allowed and completes, but a no to canDismiss leaves the popover
    // shown and sends neither willDismiss nor didDismiss.
    delegate->allowDismiss = false;
    item.showPopover(nullptr);
    item.dismissPopover(nullptr);
    EXPECT_TRUE(item.isPopoverShown());
    // The first "canShow" is the refused attempt; nothing follows it in the log before the second,
    // allowed attempt.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"canShow", "canShow", "willShow", "didShow+shown",
                                                         "canDismiss+shown"}));
}

TEST(WQPopoverTouchBarItem, ADelegateWithOnlyTheGateDecidesAlone) {
    WQPopoverTouchBarItem item(kIdentifier);
    auto gate = std::make_shared<GateOnly>();
    item.setDelegate(gate);
    // GateOnly starts with answer false, so this first attempt is refused; the second, after
    // answer becomes true, succeeds.
    item.showPopover(nullptr);
    EXPECT_FALSE(item.isPopoverShown());
    gate->answer = true;
    item.showPopover(nullptr);
    EXPECT_TRUE(item.isPopoverShown());
    item.dismissPopover(nullptr);  // no can-dismiss: allowed
    EXPECT_FALSE(item.isPopoverShown());
    // Two questions, one per show attempt: the dismiss never reached GateOnly, since it overrides
    // only popoverCanShow.
    EXPECT_EQ(gate->asked, 2);
}

TEST(WQPopoverTouchBarItem, WithoutADelegateItBehavesAsAPlainPopover) {
    WQPopoverTouchBarItem item(kIdentifier);
    // With no delegate set, delegate() is null and both steps go ahead unasked.
    EXPECT_EQ(item.delegate(), nullptr);
    item.showPopover(nullptr);
    EXPECT_TRUE(item.isPopoverShown());
    item.dismissPopover(nullptr);
    EXPECT_FALSE(item.isPopoverShown());
}

TEST(WQPopoverTouchBarItem, ADelegateClearedByACallbackIsNotToldTheRest) {
    WQPopoverTouchBarItem item(kIdentifier);
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->clearDelegateInWillShow = true;
    item.setDelegate(delegate);
    std::weak_ptr<RecordingDelegate> watch = delegate;
    delegate.reset();  // the item held the only reference: clearing it inside the callback must be safe
    // During willShow the delegate clears itself and is destroyed; the show must still complete
    // without calling didShow on the freed object.
    item.showPopover(nullptr);
    EXPECT_TRUE(item.isPopoverShown());
    EXPECT_EQ(item.delegate(), nullptr);
    // The weak pointer expiring shows no reference to the delegate outlived the show call.
    EXPECT_TRUE(watch.expired());
}

TEST(WQPopoverTouchBarItem, ItLivesInABarLikeAnyPopoverItem) {
    auto item = std::make_shared<WQPopoverTouchBarItem>(kIdentifier);
    // The item is used through the platform base pointer; the delegate is still asked, so the
    // gating holds even for callers that only know the base type.
    std::shared_ptr<platform::PopoverTouchBarItem> base = item;
    auto gate = std::make_shared<GateOnly>();
    item->setDelegate(gate);
    base->showPopover(nullptr);  // through the model's interface, as the bar's owner calls it
    EXPECT_EQ(gate->asked, 1);
    // GateOnly's default answer is false, so the show is refused and the base reports the popover
    // as hidden.
    EXPECT_FALSE(base->isPopoverShown());
}
