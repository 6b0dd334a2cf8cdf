/*
 * Keeps one page-supplied text in the settings store and plays it back into a page later.
 * didReceiveScriptMessage checks each post's name, type, size and NUL characters before writing
 * settings_.localWebStore. updateStore reads that setting back, builds the call with updateScript
 * and evaluates it in the given web view. The two directions meet only through the stored setting,
 * so a post may arrive before or after any update.
 */
#include "app/web/WQLocalWebStore.h"

#include "kit/DebugPrint.h"
#include "kit/StringExtensions.h"

namespace parlivo {

WQLocalWebStore::WQLocalWebStore(platform::UserDefaults& defaults) : settings_(defaults) {}

platform::ScriptMessageShape WQLocalWebStore::messageShape(std::string_view) const {
    // The same bound that didReceiveScriptMessage checks again below, so the shape declared for
    // the channel matches what can be stored.
    return platform::ScriptMessageShape::text(maximumTextSize);
}

void WQLocalWebStore::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    if (message.name != messageName) return;
    const std::string* text = message.body.asString();
    if (!text) return;
    // Refused rather than stored altered: the page must get back exactly what it posted.
    if (text->size() > maximumTextSize) {
        tovak::debugPrint(kClassName, "WQLocalWebStore: text too large, not stored");
        return;
    }
    if (text->find('\0') != std::string::npos) {
        tovak::debugPrint(kClassName, "WQLocalWebStore: text with a NUL character, not stored");
        return;
    }
    settings_.localWebStore.set(*text);
}

std::string WQLocalWebStore::updateScript(std::string_view text) {
    // The page's function takes one single-quoted argument; the escaper makes any text safe there.
    return "wqLocalWebStore.update('" + tovak::stringEscapedForJavascript(text) + "');";
}

void WQLocalWebStore::updateStore(const std::shared_ptr<platform::JavaScriptEvaluator>& webView,
                                  std::function<void()> completion) {
    const auto text = settings_.localWebStore.get();
    // Both early exits still run `completion`, so a caller waiting on it always gets its call.
    if (!text || !webView) {
        if (!text) tovak::debugPrint(kClassName, "WQLocalWebStore: No Data to update!");
        if (completion) completion();
        return;
    }
    const std::string script = updateScript(*text);
    tovak::debugPrint(kClassName, "WQLocalWebStore: UpdateStore -> " + script);
    // The evaluation's result is not looked at: `completion` runs after success and after a script
    // error alike.
    webView->evaluateJavaScript(script, [completion = std::move(completion)](const auto&) {
        if (completion) completion();
    });
}

}  // namespace parlivo
