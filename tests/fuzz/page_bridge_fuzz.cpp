// A page's message, from its JSON text to the native side: the value conversion with its bounds,
// the page bridge's checks under every name it serves, and the scripts built from what passes.
// Any bytes give a refusal or a handled message, never a crash or a broken script. The same value
// is also read as the recorder, the web media controller and the notification centre declare
// their messages: what one of them takes holds no more UTF-8 bytes than its shape allows.
#include <jsc/jsc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/media/WQAudioRecorder.h"
#include "app/media/WQWebMediaController.h"
#include "app/notifications/WQNotificationCenter.h"
#include "app/privacy/PrivacyGate.h"
#include "app/web/PageMessageDispatcher.h"
#include "app/web/PageScripts.h"
#include "platform/web/ScriptValueConversion.h"

namespace {

using namespace parlivo;

// Builds the answer scripts from whatever reached it, as the main view controller would.
struct Host : PageBridgeHost {
    void use(std::string_view text) {
        volatile auto size = pagescripts::openChat(text).size() + pagescripts::downloadBlob(text).size();
        (void)size;
    }
    void showDesktopNotification(const IncomingMessage& m) override { use(m.id); }
    void openSettings() override {}
    void contactWithError() override {}
    void pageDidInit(const std::shared_ptr<platform::JavaScriptEvaluator>&) override {}
    void pageWillStartup() override {}
    void pageDidStartup() override {}
    void reloadRequested() override {}
    void logoutRequested() override {}
    void toggleDoNotDisturb() override {}
    void removeNotifications() override {}
    void checkForUpdates() override {}
    void saveDownload(std::string, const std::string& mime, const std::optional<std::string>& name) override {
        use(mime);
        if (name) use(*name);
    }
    void openExternalURL(const std::string& url) override { use(url); }
    void loadURLInWebView(const std::string& url) override { use(url); }
    std::optional<std::string> configuredPageURL() override { return std::string("https://web.example.org/"); }
    void sendMail(const std::string&, const std::string&, const std::string&) override {}
    void exitProcess(int) override {}
    void convertAudio(const std::string& id, const std::string& url, std::weak_ptr<platform::JavaScriptEvaluator>) override {
        use(pagescripts::changeAudioToURL("audio/mp4", "", id));
        use(url);
    }
    void runFFmpeg(const std::string& id, std::string, const std::string&, const std::string& out,
                   platform::ScriptValue::Array, std::weak_ptr<platform::JavaScriptEvaluator>) override {
        use(pagescripts::ffmpegCallback(id, std::string(), out));
    }
};

// The UTF-8 bytes of every string and key in `value`.
std::size_t textBytes(const platform::ScriptValue& value) {
    if (const auto* text = value.asString()) return text->size();
    std::size_t bytes = 0;
    if (const auto* elements = value.asArray())
        for (const auto& element : *elements) bytes += textBytes(element);
    if (const auto* entries = value.asDictionary())
        for (const auto& [key, element] : *entries) bytes += key.size() + textBytes(element);
    return bytes;
}

void readAsShaped(std::string_view json) {
    struct Unref {
        void operator()(void* object) const { g_object_unref(object); }
    };
    thread_local std::unique_ptr<JSCContext, Unref> context(jsc_context_new());
    const std::string text(json);
    std::unique_ptr<JSCValue, Unref> value(jsc_value_new_from_json(context.get(), text.c_str()));
    const bool thrown = jsc_context_get_exception(context.get()) != nullptr;
    jsc_context_clear_exception(context.get());
    if (!value || thrown) return;
    const platform::ScriptMessageShape shapes[] = {
        WQAudioRecorder::pageMessageShape(), WQWebMediaController::pageMessageShape(),
        WQNotificationCenter::pageMessageShape(WQNotificationCenter::messageName),
        WQNotificationCenter::pageMessageShape(WQNotificationCenter::kWQNotificationCallbackHandler)};
    for (const auto& shape : shapes) {
        auto reading = platform::readScriptMessage(value.get(), shape);
        for (auto& deferred : reading.deferred) g_object_unref(deferred.value);
        if (reading.body && textBytes(*reading.body) > shape.maxStringBytes) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::ScriptValueLimits limits;
    limits.maxDepth = 16;
    limits.maxNodes = 4096;
    limits.maxStringBytes = 1 << 20;
    readAsShaped(text);
    auto body = platform::scriptValueFromJSON(text, limits);
    if (!body) return 0;
    (void)platform::describeScriptValue(*body, 256);
    static auto host = std::make_shared<Host>();
    static parlivo::PrivacyGate gate;  // follows no lock
    PageMessageDispatcher dispatcher(gate, host);
    for (const char* name : {"incomingMessageHandler", "eventHandler", "audioHandler", "ffmpegHandler"})
        dispatcher.didReceiveScriptMessage({name, *body, {}});
    return 0;
}
