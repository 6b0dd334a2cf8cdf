/*
 * Turns a bar's default identifier list into items, asking the delegate at most once per
 * identifier and remembering each answer, null ones included, in made_. Standard identifiers never
 * reach the delegate or the cache. TouchBarProvider builds its bar lazily, buttons run their
 * action only when enabled, and popover items count each show and dismiss.
 */
#include "platform/ui/TouchBar.h"

namespace platform {

bool touchbar::isStandardIdentifier(std::string_view identifier) {
    return identifier == kFlexibleSpace || identifier == kFixedSpaceSmall || identifier == kFixedSpaceLarge ||
           identifier == kOtherItemsProxy || identifier == kCharacterPicker;
}

TouchBarButton::TouchBarButton(std::string title, std::string imageName, Action action)
    : title_(std::move(title)), imageName_(std::move(imageName)), action_(std::move(action)) {}

bool TouchBarButton::press() {
    if (!enabled_ || !action_) return false;
    // Calling action_ in place would let a self-replacing action destroy the function object it is
    // still running in.
    auto action = action_;  // the action may replace itself
    action(*this);
    return true;
}

void PopoverTouchBarItem::showPopover(const void*) {
    shown_ = true;
    ++showCount_;
}

void PopoverTouchBarItem::dismissPopover(const void*) {
    shown_ = false;
    ++dismissCount_;
}

void TouchBar::setDefaultItemIdentifiers(std::vector<std::string> identifiers) {
    defaultItemIdentifiers_ = std::move(identifiers);
}

std::shared_ptr<TouchBarItem> TouchBar::itemForIdentifier(const std::string& identifier) {
    if (touchbar::isStandardIdentifier(identifier)) return nullptr;
    // A cached null item is returned here too, so an identifier the delegate declined is never
    // asked for again.
    for (const auto& [id, item] : made_)
        if (id == identifier) return item;
    if (!delegate_) return nullptr;
    auto item = delegate_->makeItemForIdentifier(*this, identifier);
    made_.emplace_back(identifier, item);
    return item;
}

std::vector<std::shared_ptr<TouchBarItem>> TouchBar::items() {
    std::vector<std::shared_ptr<TouchBarItem>> out;
    for (const auto& identifier : defaultItemIdentifiers_)
        if (auto item = itemForIdentifier(identifier)) out.push_back(std::move(item));
    return out;
}

std::shared_ptr<TouchBar> TouchBarProvider::touchBar() {
    // A null result is not kept, so makeTouchBar runs again on the next call.
    if (!touchBar_) touchBar_ = makeTouchBar();
    return touchBar_;
}

}  // namespace platform
