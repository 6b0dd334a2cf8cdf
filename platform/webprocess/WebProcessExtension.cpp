// The program's part of WebKit's web process: a gate before the page's capture functions in every
// frame, which keeps them to the page's main frame and tells the web view of every call with its
// frame and document (platform/web/WebProcessMessages.h).
//
// WebKit asks the embedder about the microphone and camera without saying which frame or document
// asks, so a request of a sub-frame (of another origin the page lets in, or an empty child frame
// the page made) looks like one of the page. The web process knows the frame: WebKit makes a
// frame's window object in each script world before any script of the frame runs (for an empty
// child frame, the moment another frame first reaches into it), and tells the module so
// ("window-object-cleared"). The gate is put in place then, from native code, so no script of the
// page has run in that window yet; it holds the original functions and the intrinsics it uses
// where no script can reach them. A frame's own realm holds only gates: there is no untouched copy
// left to borrow. The page may wrap or replace a gate (a script of its own may wrap getUserMedia),
// which reaches nothing the gate does not let through; it cannot remove it.
//
// The gate is no decision of its own for the main frame: the web view lets WebKit's request
// through only when a call of the main frame reported here stands behind it.
//
// This module is loaded into WebKit's process, not ours: it links GLib and WebKit's web-process
// library only, and it is built without the sanitizers even in the sanitizer build (WebKit's
// process carries no sanitizer runtime).
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

#include "platform/web/WebProcessMessages.h"

namespace {

namespace messages = platform::webprocess;

// The frame a gate stands in.
struct FrameGate {
    GWeakRef page;
    bool mainFrame = false;
};

std::uint64_t lastCall = 0;

std::string stringArgument(GPtrArray* arguments, guint index) {
    if (index >= arguments->len) return {};
    auto* value = static_cast<JSCValue*>(g_ptr_array_index(arguments, index));
    if (!jsc_value_is_string(value)) return {};
    gchar* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// report(event, kind, document[, call]) from the gate; returns the number of a "call".
JSCValue* report(GPtrArray* arguments, gpointer data) {
    auto* gate = static_cast<FrameGate*>(data);
    JSCContext* context = jsc_context_get_current();
    const std::string event = stringArgument(arguments, 0);
    const std::string kind = stringArgument(arguments, 1);
    const std::string document = stringArgument(arguments, 2);
    std::uint64_t call = 0;
    if (event == messages::kCaptureCall) {
        call = ++lastCall;
    } else if (event == messages::kCaptureSettled && arguments->len > 3) {
        auto* number = static_cast<JSCValue*>(g_ptr_array_index(arguments, 3));
        if (jsc_value_is_number(number)) call = static_cast<std::uint64_t>(jsc_value_to_double(number));
    }
    if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&gate->page))) {
        WebKitUserMessage* message = webkit_user_message_new(
            messages::kCaptureMessage, g_variant_new(messages::kCaptureMessageFormat, event.c_str(), kind.c_str(),
                                                     document.c_str(), gate->mainFrame ? TRUE : FALSE,
                                                     static_cast<guint64>(call)));
        webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
        g_object_unref(page);
    }
    return jsc_value_new_number(context, static_cast<double>(call));
}

void freeGate(gpointer data) {
    auto* gate = static_cast<FrameGate*>(data);
    g_weak_ref_clear(&gate->page);
    delete gate;
}

// Run in the frame's window before any of its own scripts; `report` is native and `mainFrame` fixed
// for the frame. Everything the gate uses later is taken now. What a call is for (its kind) is read
// from the page's constraints only when the call is refused: they are the page's objects, and the
// original function reads them itself.
constexpr const char* kGateSource = R"JS((function (report, mainFrame) {
    "use strict";
    if (typeof MediaDevices !== "function" || typeof navigator !== "object" || !navigator.mediaDevices) return;
    const apply = Reflect.apply;
    const defineProperty = Object.defineProperty;
    const then = Promise.prototype.then;
    const reject = Promise.reject.bind(Promise);
    const NotAllowed = DOMException;
    const own = navigator.mediaDevices;
    const place = location;
    const href = Object.getOwnPropertyDescriptor(place, "href").get;
    const prototype = MediaDevices.prototype;
    const documentAddress = function () { try { return apply(href, place, []); } catch (error) { return ""; } };
    const kindOf = function (name, constraints) {
        if (name === "getDisplayMedia") return "screen";
        let audio = false, video = false;
        try {
            audio = !!(constraints && constraints.audio);
            video = !!(constraints && constraints.video);
        } catch (error) {
        }
        return audio && video ? "microphone and camera" : audio ? "microphone" : video ? "camera" : "other";
    };
    for (const name of ["getUserMedia", "getDisplayMedia"]) {
        const original = prototype[name];
        if (typeof original !== "function") continue;
        const gate = {
            [name](constraints) {
                if (!mainFrame || this !== own) {
                    report(mainFrame ? "refusedForOtherFrame" : "refusedInSubFrame", kindOf(name, constraints),
                           documentAddress());
                    return reject(new NotAllowed("Only the page itself may use the microphone and camera.",
                                                 "NotAllowedError"));
                }
                const call = report("call", "", documentAddress());
                const settled = function () { report("settled", "", "", call); };
                let promise;
                try {
                    promise = apply(original, this, arguments);
                } catch (error) {
                    settled();
                    throw error;
                }
                apply(then, promise, [settled, settled]);
                return promise;
            }
        }[name];
        try {
            defineProperty(prototype, name, { value: gate, writable: true, enumerable: true, configurable: false });
        } catch (error) {
            // The window was made before (a realm WebKit keeps for the next document): its gate stands.
        }
    }
}))JS";

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    auto* gate = new FrameGate;
    g_weak_ref_init(&gate->page, page);
    gate->mainFrame = webkit_frame_is_main_frame(frame);
    JSCValue* reporter = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(report), gate, freeGate,
                                                         JSC_TYPE_VALUE);
    JSCValue* install = jsc_context_evaluate(context, kGateSource, -1);
    if (jsc_value_is_function(install)) {
        JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, reporter, G_TYPE_BOOLEAN,
                                                   gate->mainFrame ? TRUE : FALSE, G_TYPE_NONE);
        if (result) g_object_unref(result);
    }
    // An exception here leaves the frame without a gate: the web view then finds no call behind a
    // request of it and refuses it.
    jsc_context_clear_exception(context);
    g_object_unref(install);
    g_object_unref(reporter);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    // The page's own world only: the program's scripts run there too, and no other world has the
    // page's objects.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
}
