#pragma once

// The one answer the stand-in page's start-up waits for, as the bare windows give it: to its
// "didInit" on the "eventHandler" channel, the page's own call that the native side is ready.
// Connect it as "script-message-received::eventHandler" with the view as its data.
#include <webkit2/webkit2.h>

#include <cstring>

inline void answerStandinStartup(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    JSCValue* body = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(body)) return;
    char* text = jsc_value_to_string(body);
    if (std::strcmp(text, "didInit") == 0)
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "wqInit.didFinishNativeInit();", -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    g_free(text);
}
