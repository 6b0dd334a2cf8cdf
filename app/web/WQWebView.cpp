/*
 * Extends the platform web view for the main window. create builds the touch-bar message handler,
 * adds it to the configuration's handlers and constructs the view. It then points the handler's
 * delegate back at the view, so the page's "show" and "hide" reach updateTouchBarItems, which
 * drops the bar for makeTouchBar to rebuild. The key, tooltip, context-menu and drag hooks each
 * consult state set from outside: ignoreKeyInput, settingsModel_, overlayDelegate, owner and
 * dropView. The weak references among them are locked on every use.
 */
#include "app/web/WQWebView.h"

#include <webkit2/webkit2.h>

#include "kit/DebugPrint.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"

namespace parlivo {

// The page's touch-bar channel as a script-message handler. The web view keeps it; WebKit's
// registration only names it.
class WQWebView::TouchBarMessageHandler : public platform::ScriptMessageHandler {
public:
    WQTouchBarHandler handler;
    // A body that is not a string reaches the handler as null, which it ignores.
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override {
        handler.didReceiveScriptMessage(message.name, message.body.asString());
    }
};

std::shared_ptr<WQWebView> WQWebView::create(Configuration configuration) {
    auto touchBar = std::make_shared<TouchBarMessageHandler>();
    // Registered on the same content manager, after the configuration's own handlers.
    configuration.scriptMessageHandlers.emplace_back(std::string(WQTouchBarHandler::handlerName), touchBar);
    // The delegate is set only after the shared_ptr exists, because a weak_ptr to the view cannot
    // be made earlier. Holding it weakly keeps the view and handler from owning each other.
    auto view = std::shared_ptr<WQWebView>(new WQWebView(std::move(configuration), touchBar));
    touchBar->handler.setDelegate(std::weak_ptr<WQTouchBarHandlerDelegate>(view));
    return view;
}

WQWebView::WQWebView(Configuration configuration, std::shared_ptr<TouchBarMessageHandler> touchBarHandler)
    : platform::WebView(std::move(configuration)), touchBarMessageHandler_(std::move(touchBarHandler)) {}

WQTouchBarHandler* WQWebView::touchBarHandler() const {
    return touchBarMessageHandler_ ? &touchBarMessageHandler_->handler : nullptr;
}

void WQWebView::updateTouchBarItems(bool show) {
    showTouchBarIcons_ = show;
    // Dropping the current bar leaves makeTouchBar to build the next one from the new flag.
    setTouchBar(nullptr);
}

std::shared_ptr<platform::TouchBar> WQWebView::makeTouchBar() {
    // With the icons hidden there is no bar at all.
    if (!showTouchBarIcons_) return nullptr;
    auto bar = std::make_shared<platform::TouchBar>();
    bar->setCustomizationIdentifier(WQTouchBarHandler::inputTouchBarIdentifier());
    bar->setDefaultItemIdentifiers({std::string(platform::touchbar::kCharacterPicker)});
    bar->setCustomizationAllowedItemIdentifiers({std::string(platform::touchbar::kCharacterPicker)});
    return bar;
}

bool WQWebView::handleKeyEvent(platform::KeyEvent& event) {
    // Returning false drops the event. Returning true passes it on: unchanged for releases and
    // other keys, possibly with Shift flipped for a Return press.
    if (ignoreKeyInput) return false;
    if (event.type != platform::KeyEvent::Type::press || event.keyval != platform::KeyEvent::returnKey) return true;
    // Before the view controller hands the view its settings model, Return sends, as by default.
    const auto action = settingsModel_ ? settingsModel_->settings().returnKeyAction.get() : ReturnKeyAction::send;
    // With "new line" chosen, Return reaches the page as Shift+Return and the other way round.
    if (action == ReturnKeyAction::newLine) event.modifiers ^= platform::KeyEvent::shiftMask;
    return true;
}

bool WQWebView::toolTipAllowedAt(double x, double y) {
    auto delegate = overlayDelegate.lock();
    return !(delegate && delegate->overlayCovers(x, y));
}

void WQWebView::willOpenContextMenu(std::vector<platform::ContextMenuItem>& items) {
    const std::size_t count = items.size();
    // Actions capture a weak reference, so an open menu does not keep the view alive, and a click
    // after the view is gone does nothing.
    std::weak_ptr<WQWebView> weak = std::static_pointer_cast<WQWebView>(shared_from_this());
    auto action = [weak](const platform::ContextMenuItem& item) {
        if (auto self = weak.lock()) self->handleMenuItemClick(item.identifier);
    };
    // The count is taken before appending, so the added items are never visited. Each WebKit
    // Reload found is hidden rather than removed, which keeps index `i` valid, and the four items
    // go at the end. A menu without that item is left unchanged.
    for (std::size_t i = 0; i < count; ++i) {
        if (items[i].identifier != kWKMenuItemIdentifierReload) continue;
        platform::ContextMenuItem reload;
        reload.identifier = kWQMenuItemIdentifierReload;
        reload.title = platform::localizedComment("GENERAL_RELOAD", "Reload");
        reload.action = action;
        platform::ContextMenuItem preferences;
        preferences.identifier = kWQMenuItemIdentifierPreferences;
        preferences.title = platform::localizedComment("PREFERENCES", "Preferences");
        preferences.action = action;
        platform::ContextMenuItem separator;
        separator.separator = true;
        platform::ContextMenuItem alwaysOnTop;
        alwaysOnTop.identifier = kWQMenuItemIdentifierAlwaysOnTop;
        alwaysOnTop.title = platform::localizedComment("ALWAYS_ON_TOP", "Always on Top");
        // Unchecked when there is no settings model.
        alwaysOnTop.checked = settingsModel_ && settingsModel_->windowMode() == WindowMode::alwaysOnTop;
        alwaysOnTop.action = action;
        items.push_back(std::move(reload));
        items.push_back(std::move(preferences));
        items.push_back(std::move(separator));
        items.push_back(std::move(alwaysOnTop));
        items[i].hidden = true;
    }
}

void WQWebView::handleMenuItemClick(const std::string& identifier) {
    if (identifier == kWQMenuItemIdentifierPreferences) {
        // The application delegate keeps the preferences closed while the program is locked.
        if (auto application = settingsModel_ ? settingsModel_->applicationDelegate() : nullptr)
            application->showPreferencesWindow();
    } else if (identifier == kWKMenuItemIdentifierReload || identifier == kWQMenuItemIdentifierReload) {
        // After the menu has closed: the reload takes this web view down.
        platform::MainQueue::async([owner = owner] {
            if (auto page = owner.lock()) page->reloadPage();
        });
    } else if (identifier == kWQMenuItemIdentifierAlwaysOnTop && settingsModel_) {
        // Only defaultMode switches to alwaysOnTop; any other mode goes back to defaultMode.
        settingsModel_->setWindowMode(settingsModel_->windowMode() == WindowMode::defaultMode ? WindowMode::alwaysOnTop
                                                                                             : WindowMode::defaultMode);
    }
}

// The drop overlay is asked first about every drag; what it leaves goes on to WebKit.
bool WQWebView::dragMotion(GdkDragContext* context, int x, int y, unsigned time) {
    // Without an overlay, or when it declines, the result is false and WebKit handles the drag.
    auto overlay = dropView.lock();
    return overlay && overlay->dragMotion({GTK_WIDGET(gobj()), context, x, y, time});
}

bool WQWebView::dragDrop(GdkDragContext* context, int x, int y, unsigned time) {
    auto overlay = dropView.lock();
    return overlay && overlay->dragDrop({GTK_WIDGET(gobj()), context, x, y, time});
}

bool WQWebView::dragDataReceived(GdkDragContext* context, GtkSelectionData* data, unsigned time) {
    auto overlay = dropView.lock();
    return overlay && overlay->dragDataReceived(GTK_WIDGET(gobj()), context, data, time);
}

}  // namespace parlivo
