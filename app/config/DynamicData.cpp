/*
 * Fetches the program's configuration, checks it and hands its values out. A download goes to a
 * server or reads a bundled file, and the answer is checked off the main thread in handleResponse.
 * checkPayload decrypts it with AES-128-CBC, decompresses it, parses a property list and reads
 * every key. Only the verified bytes are kept, in cachedData on the main queue. The getters load
 * values from those bytes when first asked, through loadIfNeeded. cycle_ counts downloads so that
 * an answer from a replaced download is dropped, and a failed download is retried twice before
 * delegates, held weakly, are told of the failure. Each injection script is handed out once per
 * load.
 */
#include "app/config/DynamicData.h"

#include "platform/foundation/StartTimeline.h"
#include "platform/foundation/URL.h"

#include <algorithm>
#include <glib.h>

#include <cstring>
#include <string>

#include "kit/DebugPrint.h"
#include "app/config/EncryptionKey.h"
#include "kit/WQApplicationInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/Compression.h"
#include "platform/system/Crypto.h"
#include "platform/system/URLSession.h"

namespace parlivo {
namespace {

using platform::PropertyList;

// Compared with the payload's "ProductId" key; a missing key or any other number fails the check
// with DD16.
constexpr int64_t productId = 3200;
// The domain given to the error kept when the decompressed bytes do not parse (DD15).
constexpr const char* propertyListErrorDomain = "platform.PropertyList";


// Copies the bytes as they are, with no check. Callers test isUTF8Text first wherever the text
// must be UTF-8.
std::string textOf(std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// At most `limit` bytes of valid UTF-8 text, cut before a character that would not fit whole.
std::string utf8Prefix(std::string text, size_t limit) {
    // Walks back over continuation bytes (10xxxxxx). Example: "abcé" with limit 4 has text[4] =
    // 0xA9, a continuation byte, so the cut is at 3 and "abc" is kept. text[limit] exists because
    // text.size() > limit here.
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// With no flags, GLib accepts only an absolute URI, so a relative address such as "/page" fails.
bool parsesAsURL(const std::string& text) {
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// Reads every key of the configuration into `values`; false at the first key that is missing,
// of another type, or unusable (script text that is no UTF-8, a URL that does not parse, a patch
// list that does not decode).
bool readValues(const PropertyList& root, ConfigurationValues& values) {
    // Each reader writes out only when the key holds its type, and returns whether it did. So
    // readValues stops at the first gap, and fields filled before it stay written.
    auto text = [&](const char* key, std::string& out) {
        const std::string* s = root[key].asString();
        if (s) out = *s;
        return s != nullptr;
    };
    auto script = [&](const char* key, std::string& out) {
        const PropertyList::Data* d = root[key].asData();
        if (!d || !isUTF8Text(*d)) return false;
        out = textOf(*d);
        return true;
    };
    auto flag = [&](const char* key, bool& out) {
        auto b = root[key].asBool();
        if (b) out = *b;
        return b.has_value();
    };
    auto integer = [&](const char* key, int64_t& out) {
        auto i = root[key].asInt();
        if (i) out = *i;
        return i.has_value();
    };
    auto url = [&](const char* key, std::string& out) { return text(key, out) && parsesAsURL(out); };

    // A missing version is not a failure: "-1" stands in the logs, which is where storeValues
    // prints it.
    if (!text("DynamicDataVersion", values.version)) values.version = "-1";
    if (!script("InjectJsStart", values.injectionScriptStart) || !script("InjectJsEnd", values.injectionScriptEnd) ||
        !script("CouldNotConnect", values.couldNotConnect) || !text("UserAgent", values.userAgent) ||
        !flag("AllowMessageSendingFromNotification", values.messageSendingFromNotification) ||
        !flag("AddDraggingOverlay", values.draggingOverlay) || !flag("CustomPageLoading", values.customPageLoading) ||
        !url("PageURL", values.pageURL) || !url("BaseURL", values.baseURL))
        return false;
    // Only the integer type is required. An out-of-range mode passes here and is kept as an empty
    // optional, which movieFileMode reports as no value.
    int64_t mode = 0;
    if (!integer("MovieFileMode", mode)) return false;
    values.movieFileMode = movieFileModeFromRawValue(mode);
    if (!integer("MovieMaximumFileSize", values.movieMaximumFileSize) ||
        !integer("MovieTargetFileSize", values.movieTargetFileSize) ||
        !integer("MovieMaximumLength", values.movieMaximumLength))
        return false;
    // Every entry must be a string: one entry of another type fails the whole configuration.
    const PropertyList::Array* presets = root["MovieExportPresets"].asArray();
    if (!presets) return false;
    values.movieExportPresets.clear();
    for (const auto& preset : *presets) {
        const std::string* s = preset.asString();
        if (!s) return false;
        values.movieExportPresets.push_back(*s);
    }
    if (!text("MovieRecordPreset", values.movieRecordPreset)) return false;
    // The only keys whose absence is allowed, besides ChatLinkURL and the version; both default to
    // false.
    values.disableZoom = root["DisableZoom"].asBool().value_or(false);
    values.injectJQuery = root["InjectJQuery"].asBool().value_or(false);
    if (!url("SupportPageURL", values.supportPage) || !url("FAQURL", values.FAQ) ||
        !url("PrivacyURL", values.privacyStatement) || !flag("Send", values.enableSend))
        return false;
    // The patch list must both be data and decode through TextPatch::unarchiveList.
    const PropertyList::Data* archive = root["Patches"].asData();
    if (!archive) return false;
    auto patches = TextPatch::unarchiveList(*archive);
    if (!patches) return false;
    values.patches = std::move(*patches);
    // Optional, and checked where it is used: a configuration without it still works.
    if (const std::string* chatLink = root["ChatLinkURL"].asString()) values.chatLinkURL = *chatLink;
    return true;
}

}  // namespace

// Example: E0 80 80 decodes to code point 0, which is below 0x800, so it is refused as overlong.
// C0 and C1 leads (overlong two-byte forms) and leads from F5 up fall to the refusal below. An
// empty span is valid.
bool isUTF8Text(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    while (p < end) {
        // Scripts are mostly ASCII: skip eight such bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // The test sets a bit when any of the eight bytes has its top bit set. The bytewise
            // path then takes over from that word.
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        const uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        ptrdiff_t continuation;
        uint32_t codePoint;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            continuation = 2;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // Refuses when fewer than `continuation` bytes follow the lead, so p[i] below never reads
        // past end.
        if (end - p <= continuation) return false;
        for (ptrdiff_t i = 1; i <= continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (continuation == 2 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) return false;
        if (continuation == 3 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) return false;
        p += continuation + 1;
    }
    return true;
}

// Raw values 0, 1 and 2 are the three modes; anything else gives none.
std::optional<MovieFileMode> movieFileModeFromRawValue(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return MovieFileMode(raw);
}

// --- construction ---

DynamicData::DynamicData(platform::URLSession& session, Servers servers)
    : session_(session), servers_(std::move(servers)) {}

// The hosts come from the bundle's info keys, and an empty string stands for a missing key. The
// empty third field means no bundled payload, so the network is used.
std::shared_ptr<DynamicData> DynamicData::createForProgram() {
    // Completions on the session's queue hold the client (shared_from_this), so it lives until
    // the last one ran, whoever let go of it first.
    const auto& bundle = platform::Bundle::main();
    Servers servers{bundle.infoString("ParlivoConfigurationHost").value_or(""),
                    bundle.infoString("ParlivoConfigurationHost2").value_or(""), ""};
    // An installed program reads the payload installed beside its resources (the build's
    // choice, PARLIVO_CONFIG_SOURCE): same client, same checks, no server needed.
    if (auto file = bundle.infoString("ParlivoConfigurationFile"); file && !file->empty()) {
        // g_filename_to_uri needs an absolute path. When it fails, bundledPayloadURL stays empty
        // and the hosts are used instead.
        if (gchar* uri = g_filename_to_uri((bundle.resourcePath() / *file).c_str(), nullptr, nullptr)) {
            servers.bundledPayloadURL = uri;
            g_free(uri);
        }
    }
    // A development build asks the server its environment names, when it names one:
    // scripts/run serves on a free port, and tests point the program at their own servers.
    if (auto host = platform::ProcessInfo::developmentEnvironment("PARLIVO_CONFIG_HOST"); !host.empty()) {
        auto second = platform::ProcessInfo::developmentEnvironment("PARLIVO_CONFIG_HOST2");
        servers = {host, second.empty() ? host : second, ""};
    }
    return create(platform::URLSession::shared(), std::move(servers));
}

// Objects must live in a shared_ptr: sendConfigurationRequest and handleResponse call
// shared_from_this.
std::shared_ptr<DynamicData> DynamicData::create(platform::URLSession& session, Servers servers) {
    return std::shared_ptr<DynamicData>(new DynamicData(session, std::move(servers)));
}

// The observer is copied under the lock and called after it is released. An observer that calls
// setLogObserver therefore does not block on logMutex_, and a log line from any thread sees a
// whole observer.
void DynamicData::log(std::string_view line) const {
    tovak::debugPrint(kClassName, line);
    std::function<void(std::string_view)> observer;
    {
        std::lock_guard lock(logMutex_);
        observer = logObserver_;
    }
    if (observer) observer(line);
}

void DynamicData::setLogObserver(std::function<void(std::string_view)> observer) {
    std::lock_guard lock(logMutex_);
    logObserver_ = std::move(observer);
}

std::string DynamicData::applicationVersion() {
    return tovak::WQApplicationInfo::bundleVersionString();
}

// --- download ---

void DynamicData::addDelegate(std::weak_ptr<DynamicDataDelegate> delegate) {
    // Expired pointers and ones already listed are ignored, so a delegate is told each result
    // once.
    auto added = delegate.lock();
    if (!added) return;
    for (const auto& known : delegates_)
        if (known.lock() == added) return;
    delegates_.push_back(std::move(delegate));
}

void DynamicData::removeDelegate(const DynamicDataDelegate* delegate) {
    // Also drops every expired pointer it finds while it looks for the delegate.
    std::erase_if(delegates_, [delegate](const std::weak_ptr<DynamicDataDelegate>& known) {
        auto held = known.lock();
        return !held || held.get() == delegate;
    });
}

void DynamicData::tellDelegates(bool success) {
    // A delegate may add or remove delegates as it is told.
    const auto current = delegates_;
    for (const auto& known : current)
        if (auto delegate = known.lock()) delegate->handleConfigurationResult(success);
}

// Raising cycle_ first makes every answer still in flight stale, and resetValues drops the
// previous error and values. The request is sent with no receipt.
void DynamicData::startDownload() {
    ++cycle_;
    resetValues();
    sendConfigurationRequest(std::nullopt);
}

// cachedData is kept, so the last verified bytes still serve the getters while a new download
// runs.
void DynamicData::resetValues() {
    error.reset();
    errorDescription.reset();
    clearValues();
}

void DynamicData::clearValues() {
    values_.reset();
    injectionScriptStartTaken_ = injectionScriptEndTaken_ = false;
}

bool DynamicData::useAlternateData() {
    return platform::ProcessInfo::hasArgument("-alternate");
}

bool DynamicData::useSecondServer() {
    return platform::ProcessInfo::hasArgument("-server2");
}

std::string DynamicData::configurationBaseURL() const {
    return "https://" + (useSecondServer() ? servers_.secondaryHost : servers_.primaryHost) + "/ParlivoForWhatsApp/";
}

std::string DynamicData::configurationURL() const {
    // A bundled file replaces the server address entirely; -alternate and -server2 have no effect
    // then.
    if (!servers_.bundledPayloadURL.empty()) return servers_.bundledPayloadURL;
    // Example: "…/ParlivoForWhatsApp/" + version + "/Data/GetDynamicData.php", or
    // "…GetDynamicDataAlternate.php" with -alternate.
    return configurationBaseURL() + applicationVersion() + "/Data/GetDynamicData" +
           (useAlternateData() ? "Alternate" : "") + ".php";
}

void DynamicData::sendConfigurationRequest(std::optional<std::vector<uint8_t>> receiptData) {
    platform::URLRequest request;
    request.url = configurationURL();
    request.method = "POST";
    request.timeoutSeconds = timeout;
    // A payload is never larger than what it may decompress to; a larger answer is cut off.
    request.maximumBodySize = maximumPayloadSize;
    if (!servers_.bundledPayloadURL.empty()) {
        // A file has no request body to take.
        request.method = "GET";
        request.fileURL = true;
    }
    // With no receipt, the body is {"receipt-data":""}.
    const std::string receipt = receiptData ? platform::Crypto::base64(*receiptData) : std::string();
    // Base64 needs no JSON escaping.
    const std::string body = "{\"receipt-data\":\"" + receipt + "\"}";
    if (!request.fileURL) request.body.assign(body.begin(), body.end());
    log("Downloading Data from " + request.url);
    platform::StartTimeline::mark("configuration-download-started");

    // The completion holds self and the cycle of this request, so a later startDownload turns its
    // answer stale instead of letting it overwrite newer state.
    auto self = shared_from_this();
    const uint64_t cycle = cycle_.load();
    session_.dataTask(std::move(request), [self, cycle](platform::Expected<platform::URLResult> result) {
        if (result)
            self->handleResponse(std::move(result->data), std::nullopt, cycle);
        else
            self->handleResponse(std::nullopt, result.error(), cycle);
    });
}

// Takes the current cycle, so the answer given here is never stale when it arrives.
void DynamicData::handleConfigurationResponse(std::optional<std::vector<uint8_t>> data,
                                              std::optional<platform::Error> transportError) {
    handleResponse(std::move(data), std::move(transportError), cycle_.load());
}

// Runs on the main queue, where cycle_ only moves forward through startDownload.
bool DynamicData::isStale(uint64_t cycle) const {
    if (cycle == cycle_.load()) return false;
    log("Dropped the answer of a download that a newer one replaced");
    return true;
}

// Checks run in this order: a transport error (DD01, which keeps the error), no data (DD04), a
// body that is valid UTF-8 (DD02), then the payload check. An empty body is valid UTF-8, so it
// ends as DD02 with no text.
void DynamicData::handleResponse(std::optional<std::vector<uint8_t>> data,
                                 std::optional<platform::Error> transportError, uint64_t cycle) {
    // Only local values here: the fields belong to the main thread.
    platform::StartTimeline::mark("configuration-downloaded");
    auto self = shared_from_this();
    if (transportError) {
        log("Error Downloading: " + transportError->description());
        platform::MainQueue::async([self, cycle, e = std::move(*transportError)] {
            if (self->isStale(cycle)) return;
            self->error = e;
            self->errorDescription = "Error DD01";
            self->finishDownload(false);
        });
        return;
    }
    if (!data) {
        log("Error Downloading: No valid data");
        platform::MainQueue::async([self, cycle] {
            if (self->isStale(cycle)) return;
            self->errorDescription = "Error DD04";
            self->finishDownload(false);
        });
        return;
    }
    log("Data received -> Have to Verify");
    // Any body that decodes as UTF-8 is taken to be a message from the server, not a payload.
    if (isUTF8Text(*data)) {
        // A server's message is shown to the user and logged: only its start is kept.
        std::string text = utf8Prefix(textOf(*data), maximumServerMessageSize);
        log("Data converts to string -> FAIL: " + text);
        platform::MainQueue::async([self, cycle, text = std::move(text)] {
            if (self->isStale(cycle)) return;
            self->errorDescription = "Error DD02: " + text;
            self->finishDownload(false);
        });
        return;
    }
    // Decryption and parsing run here, in the completion, before the hop to the main queue. Only
    // the result crosses over.
    PayloadCheck check = checkPayload(*data, applicationVersion(), [self](std::string_view line) { self->log(line); });
    if (check.valid) {
        log("Downloaded data verified successfully -> Updating cache");
        // Only the bytes are kept. The values checkPayload read are dropped, and are read again
        // from cachedData by the next getter.
        platform::MainQueue::async([self, cycle, bytes = std::move(*data)]() mutable {
            if (self->isStale(cycle)) return;
            self->cachedData = std::move(bytes);
            // Values loaded from the old bytes must not outlive them.
            self->clearValues();
            self->notifyDelegate();
        });
        return;
    }
    log("Downloaded data verification failed");
    // The values are never used after a failure, so they are not carried into the closure.
    check.values = {};
    platform::MainQueue::async([self, cycle, check = std::move(check)] {
        if (self->isStale(cycle)) return;
        self->applyCheckFailure(check);
        if (!self->errorDescription) self->errorDescription = "Error DD03";
        self->finishDownload(false);
    });
}

void DynamicData::notifyDelegate() { tellDelegates(true); }

// Example: the first and second failures retry with retryCount at 1 and 2. The third resets it to
// 0 and tells the delegates of the failure, so three attempts are made in all.
void DynamicData::finishDownload(bool success) {
    if (success) {
        tellDelegates(true);
        return;
    }
    retryCount += 1;
    if (retryCount <= 2) {
        log("Retrying: " + std::to_string(retryCount) + " of " + std::to_string(totalRetryCount));
        startDownload();
        return;
    }
    retryCount = 0;
    tellDelegates(false);
}

// --- payload ---

PayloadCheck DynamicData::checkPayload(std::span<const uint8_t> data, const std::string& applicationVersion,
                                       const std::function<void(std::string_view)>& log) {
    auto say = [&](std::string_view line) {
        if (log) log(line);
    };
    PayloadCheck check;
    // Returns a copy of check with the code set. replacesError is true for decryption,
    // decompression and parsing failures, which bring an error of their own. It is false for
    // content checks, which leave the error already held in place.
    auto failWith = [&](const char* code, bool replacesError, std::optional<platform::Error> e = std::nullopt) {
        check.errorDescription = code;
        check.replacesError = replacesError;
        check.error = std::move(e);
        return check;
    };

    say("Decrypting");
    // The key and IV come from EncryptionKey. A wrong key or damaged ciphertext usually fails
    // here, for example on the padding.
    auto plaintext = platform::Crypto::aes128CbcDecrypt(data, EncryptionKey::key(), EncryptionKey::iv());
    if (!plaintext) {
        say("Decryption failed");
        return failWith("Error DD11", true, plaintext.error());
    }
    say("Decryption Successful");
    platform::StartTimeline::mark("configuration-decrypted");
    say("Decompressing");
    // Capped at maximumPayloadSize. A failure (DD13) and an empty result (DD12) are told apart.
    auto inflated = platform::Compression::decompress(*plaintext, maximumPayloadSize);
    if (!inflated) {
        say("Decompression Failed");
        return failWith("Error DD13", true, inflated.error());
    }
    if (inflated->empty()) {
        say("Decompression Failed");
        return failWith("Error DD12", true);
    }

    auto root = PropertyList::parse(*inflated);
    // The parser's message is kept under this file's property list domain, with code 1.
    if (!root) return failWith("Error DD15", true, platform::Error{propertyListErrorDomain, 1, root.error().message});
    if (!root->isDictionary()) return failWith("Error DD14", true);
    say("Deserialization Successful");

    // asInt gives an optional, so a missing or non-integer key compares unequal to productId.
    auto productMatches = [&] { return (*root)["ProductId"].asInt() == productId; };
    auto versionMatches = [&] {
        const std::string* v = (*root)["Version"].asString();
        return v && *v == applicationVersion;
    };
    if (!productMatches()) return failWith("Error DD16", false);
    if (!versionMatches()) return failWith("Error DD17", false);
    // The second pass covers every key a load needs, so nothing that passes here fails later.
    if (!readValues(*root, check.values)) return failWith("Error DD99", false);
    say("Validation Successful");
    platform::StartTimeline::mark("configuration-validated");
    check.valid = true;
    return check;
}

// error is overwritten only when the check brought its own. Otherwise a transport error from
// earlier stays.
void DynamicData::applyCheckFailure(const PayloadCheck& check) {
    errorDescription = check.errorDescription;
    if (check.replacesError) error = check.error;
}

// With loadValues false the bytes are only checked; the values read are discarded.
bool DynamicData::processConfigurationData(std::span<const uint8_t> data, bool loadValues) {
    PayloadCheck check = checkPayload(data, applicationVersion(), [this](std::string_view line) { log(line); });
    if (!check.valid) {
        applyCheckFailure(check);
        return false;
    }
    if (!loadValues) return true;
    storeValues(std::move(check.values));
    return true;
}

// A new load resets both taken flags, so each script can be handed out once more.
void DynamicData::storeValues(ConfigurationValues values) {
    log("Load Values: " + values.version);
    values_ = std::move(values);
    injectionScriptStartTaken_ = injectionScriptEndTaken_ = false;
}

// --- getters ---

void DynamicData::loadIfNeeded() {
    // When the cached bytes fail their check, values_ stays empty. Each later getter checks them
    // again and sets errorDescription again.
    if (values_ || !cachedData) return;
    // Copy first: a load never reads from bytes that a store could replace under it.
    const std::vector<uint8_t> bytes = *cachedData;
    processConfigurationData(bytes, true);
}

// field is a pointer to member, so one template serves every getter. The value is returned as a
// copy, and an empty optional means nothing could be loaded.
template <class T>
std::optional<T> DynamicData::loaded(T ConfigurationValues::*field) {
    loadIfNeeded();
    if (!values_) return std::nullopt;
    return (*values_).*field;
}

// Example: the first call for the start script returns it. A second call clears the values,
// reloads them from cachedData and returns it again. clearValues resets both flags, so the end
// script becomes available again too. Without cachedData, a second call gives none.
std::optional<std::string> DynamicData::takeScript(std::string ConfigurationValues::*script, bool& taken) {
    // A script already handed out loads everything again (when there are bytes to load from).
    if (taken && cachedData) clearValues();
    loadIfNeeded();
    if (!values_ || taken) return std::nullopt;
    taken = true;
    return (*values_).*script;
}

std::optional<std::string> DynamicData::injectionScriptStart() {
    return takeScript(&ConfigurationValues::injectionScriptStart, injectionScriptStartTaken_);
}

std::optional<std::string> DynamicData::injectionScriptEnd() {
    return takeScript(&ConfigurationValues::injectionScriptEnd, injectionScriptEndTaken_);
}

std::optional<std::string> DynamicData::couldNotConnect() { return loaded(&ConfigurationValues::couldNotConnect); }
std::optional<std::string> DynamicData::userAgent() { return loaded(&ConfigurationValues::userAgent); }
std::optional<bool> DynamicData::messageSendingFromNotification() {
    return loaded(&ConfigurationValues::messageSendingFromNotification);
}
std::optional<bool> DynamicData::draggingOverlay() { return loaded(&ConfigurationValues::draggingOverlay); }
std::optional<bool> DynamicData::customPageLoading() { return loaded(&ConfigurationValues::customPageLoading); }
std::optional<std::string> DynamicData::pageURL() { return loaded(&ConfigurationValues::pageURL); }
std::optional<std::string> DynamicData::baseURL() { return loaded(&ConfigurationValues::baseURL); }

std::optional<std::string> DynamicData::chatLinkAddressTemplate() {
    const auto page = pageURL();
    const auto pageAddress = page ? platform::URL::parse(*page) : std::nullopt;
    if (!pageAddress || pageAddress->origin().empty()) return std::nullopt;
    const std::string configured = loaded(&ConfigurationValues::chatLinkURL).value_or("");
    if (!configured.empty()) {
        // The placeholders filled in as a link fills them: the address must parse, and lead to
        // the page's own origin (a chat link never leaves the web client).
        std::string sample = configured;
        // The placeholders are filled with "1" and "t" only to test that the result parses. The
        // template is returned with its placeholders intact.
        for (const auto& [placeholder, value] : {std::pair<std::string_view, std::string_view>{"{phone}", "1"},
                                                  {"{text}", "t"}}) {
            for (auto at = sample.find(placeholder); at != std::string::npos; at = sample.find(placeholder))
                sample.replace(at, placeholder.size(), value);
        }
        const auto address = platform::URL::parse(sample);
        // A template without {phone} is refused, because a link would then lose its number.
        if (configured.find("{phone}") != std::string::npos && address && address->origin() == pageAddress->origin())
            return configured;
        log("The configuration's ChatLinkURL is no address of the page's own origin with {phone}: the web "
            "client's own form is used");
    }
    return pageAddress->origin() + "/send?phone={phone}&text={text}";
}
std::optional<int64_t> DynamicData::movieMaximumFileSize() { return loaded(&ConfigurationValues::movieMaximumFileSize); }
std::optional<int64_t> DynamicData::movieTargetFileSize() { return loaded(&ConfigurationValues::movieTargetFileSize); }
std::optional<int64_t> DynamicData::movieMaximumLength() { return loaded(&ConfigurationValues::movieMaximumLength); }
std::optional<std::vector<std::string>> DynamicData::movieExportPresets() {
    return loaded(&ConfigurationValues::movieExportPresets);
}
std::optional<std::string> DynamicData::movieRecordPreset() { return loaded(&ConfigurationValues::movieRecordPreset); }
std::optional<bool> DynamicData::injectJQuery() { return loaded(&ConfigurationValues::injectJQuery); }
std::optional<std::string> DynamicData::FAQ() { return loaded(&ConfigurationValues::FAQ); }
std::optional<bool> DynamicData::enableSend() { return loaded(&ConfigurationValues::enableSend); }
std::optional<std::vector<TextPatch>> DynamicData::patches() { return loaded(&ConfigurationValues::patches); }

// The inner optional is the mode read from the configuration, the outer one says whether anything
// was loaded. value_or flattens the two into one.
std::optional<MovieFileMode> DynamicData::movieFileMode() {
    // Out of range reads as no value, like an unloaded one.
    return loaded(&ConfigurationValues::movieFileMode).value_or(std::nullopt);
}

}  // namespace parlivo
