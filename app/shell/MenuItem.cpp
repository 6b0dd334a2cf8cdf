/*
 * Implements the toolkit-free menu model. Each setter of title, enabled, hidden or state stores
 * the value and then runs every change handler, so a view follows the item. activate runs the
 * action only for an enabled, shown item that has one. Menu::addItem appends an item and then
 * tells the added handlers, which a view uses for items that come after it has filled itself.
 */
#include "app/shell/MenuItem.h"

namespace parlivo {

MenuItem::MenuItem(std::string title, std::string accelerator, Action action)
    : title_(std::move(title)), accelerator_(std::move(accelerator)), action_(std::move(action)) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
    // A separator has no title, accelerator or action, so activate never does anything for it.
    auto item = std::make_shared<MenuItem>("");
    item->separator_ = true;
    return item;
}

void MenuItem::setTitle(std::string title) {
    // The handlers run on every call, even when the value is unchanged.
    title_ = std::move(title);
    changed();
}

void MenuItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

void MenuItem::setHidden(bool hidden) {
    hidden_ = hidden;
    changed();
}

void MenuItem::setState(tovak::ButtonState state) {
    state_ = state;
    changed();
}

void MenuItem::activate() {
    // Stops when the item is disabled, hidden or has no action.
    if (!enabled_ || hidden_ || !action_) return;
    // A copy: the action may replace itself or this item's action.
    Action action = action_;
    action(*this);
}

void MenuItem::addChangeHandler(std::function<void(const MenuItem&)> handler) {
    handlers_.push_back(std::move(handler));
}

void MenuItem::changed() {
    // Handlers run in the order they were added; none is ever removed.
    for (auto& handler : handlers_) handler(*this);
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    // Appended first, so a handler that reads items() already finds the new item there.
    items_.push_back(item);
    for (auto& handler : addedHandlers_) handler(item);
}

void Menu::addItemAddedHandler(std::function<void(const std::shared_ptr<MenuItem>&)> handler) {
    addedHandlers_.push_back(std::move(handler));
}

}  // namespace parlivo
