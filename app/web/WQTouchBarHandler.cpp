/*
 * Turns the page's "show" and "hide" posts into a stored flag and a delegate call, and names the
 * input touch bar after the bundle identifier.
 */
#include "app/web/WQTouchBarHandler.h"

#include "kit/WQApplicationInfo.h"

namespace parlivo {

const std::string& WQTouchBarHandler::inputTouchBarIdentifier() {
    // Built once on first use and never freed, so the returned reference stays valid until the
    // program ends.
    static const auto* identifier = new std::string(tovak::WQApplicationInfo::bundleIdentifier() + ".webViewInputTouchBar");
    return *identifier;
}

void WQTouchBarHandler::didReceiveScriptMessage(std::string_view name, const std::string* stringBody) {
    if (name != handlerName || stringBody == nullptr) return;
    bool show;
    if (*stringBody == "show") {
        show = true;
    } else if (*stringBody == "hide") {
        show = false;
    } else {
        // Any other text changes neither the flag nor the delegate.
        return;
    }
    showTouchBarItems_ = show;
    // The flag is updated even when the delegate is gone, because the delegate is held weakly.
    if (auto delegate = delegate_.lock()) delegate->updateTouchBarItems(show);
}

}  // namespace parlivo
