/*
 * Serves the page's requests to have a script patched before it runs. A request is a dictionary
 * with "id", "src", "blob" and "mimeType". scriptFromDataURL decodes the blob's data URL, and
 * applyPatches rewrites the decoded text with the patches in patches_ whose prefix matches "src".
 * answerScript then sends the result back as Base64 inside a wqPatchJS call. Separately,
 * makePatchPrefixesScript turns a patch list into a page variable. The anonymous-namespace helpers
 * do the slicing and replacing.
 */
#include "app/web/WQPatchJSHandler.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <span>

#include "kit/DebugPrint.h"
#include "kit/StringExtensions.h"
#include "kit/WQBase64DataConverter.h"
#include "platform/system/Crypto.h"

namespace parlivo {

namespace {

constexpr std::string_view kBase64Marker = ";base64,";
constexpr std::string_view kDataMarker = "data:";

// The piece between the first `separator` and the next one (or the end); none when `text`
// holds no separator.
std::optional<std::string_view> secondPiece(std::string_view text, std::string_view separator) {
    // Example: "a;b;c" with ";" gives "b". "data:text/javascript" with "data:" gives
    // "text/javascript", because no second separator follows and the rest runs to the end.
    const size_t first = text.find(separator);
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(first + separator.size());
    return rest.substr(0, rest.find(separator));
}

// Builds a new string from left to right, so inserted text is never searched again: "a" to "aa" in
// "aba" gives "aabaa". A match starts only after the previous one, so "aa" to "b" in "aaa" gives
// "ba". `before` must not be empty, since an empty one is found at `from` every time. When
// `before` does not occur, `text` is left as it is without a copy.
void replaceAll(std::string& text, std::string_view before, std::string_view after) {
    size_t at = text.find(before);
    if (at == std::string::npos) return;
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (; at != std::string::npos; at = text.find(before, from)) {
        result.append(text, from, at - from);
        result.append(after);
        from = at + before.size();
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

// Null both when `key` is absent and when its value is not a string.
const std::string* stringEntry(const platform::PropertyList::Dictionary& body, const char* key) {
    const auto found = body.find(key);
    return found == body.end() ? nullptr : found->second.asString();
}

}  // namespace

std::string WQPatchJSHandler::makePatchPrefixesScript(const std::vector<TextPatch>& patches) {
    std::string script = "var wqPatchPrefixes = [";
    // The transparent comparator lets the set be searched with the prefix as given. The set only
    // filters repeats, so the output keeps the list's order of first occurrences.
    std::set<std::string, std::less<>> written;
    for (size_t index = 0; index < patches.size(); ++index) {
        const std::string& prefix = patches[index].namePrefix();
        if (!written.insert(prefix).second) continue;
        // The first patch is always written, so the index tells whether one stands before.
        if (index > 0) script += ",";
        script += "'" + tovak::stringEscapedForJavascript(prefix) + "'";
    }
    return script + "];";
}

std::string WQPatchJSHandler::applyPatches(std::string_view name, std::string text) const {
    if (!patches_) return text;
    for (const TextPatch& patch : *patches_) {
        // Nothing to find would mean "insert between every character": not a patch anyone wrote.
        if (patch.before().empty()) continue;
        if (!patch.namePrefix().empty() && !name.starts_with(patch.namePrefix())) continue;
        replaceAll(text, patch.before(), patch.after());
    }
    return text;
}

std::optional<std::string> WQPatchJSHandler::scriptFromDataURL(std::string_view blob, std::string_view mimeType) {
    // The size limit is checked before any scanning, so an oversized blob costs nothing more.
    if (blob.size() > maximumBlobSize) return std::nullopt;
    const size_t marker = blob.find(kBase64Marker);
    if (marker == std::string_view::npos) return std::nullopt;
    // Only the text before ";base64," is searched for "data:", and the MIME type is compared
    // exactly. So "data:text/javascript;charset=utf-8;base64,..." does not match
    // "text/javascript".
    const auto urlMimeType = secondPiece(blob.substr(0, marker), kDataMarker);
    if (!urlMimeType || *urlMimeType != mimeType) return std::nullopt;
    // Cannot be empty-optional: the marker was found above. The payload runs to the next
    // ";base64," or to the end.
    const std::string_view payload = *secondPiece(blob, kBase64Marker);

    // The one Base64 reader skips what is not Base64 (line breaks, blanks) and decodes what
    // follows its marker; commas are dropped first so none can pass for another marker.
    std::string marked = "base64,";
    marked.reserve(marked.size() + payload.size());
    std::copy_if(payload.begin(), payload.end(), std::back_inserter(marked), [](char c) { return c != ','; });
    auto bytes = tovak::WQBase64DataConverter().base64ToData(marked);
    if (!bytes) return std::nullopt;
    std::string script(bytes->begin(), bytes->end());
    // Bytes that are not valid UTF-8 give no script, so the patches only ever work on UTF-8 text.
    if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr)) return std::nullopt;
    return script;
}

std::string WQPatchJSHandler::answerScript(std::string_view id, std::string_view mimeType, std::string_view script) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(script.data());
    const std::string base64 = platform::Crypto::base64(std::span<const uint8_t>(bytes, script.size()));
    return "wqPatchJS(" + tovak::javascriptStringLiteral(id) + ", " + tovak::javascriptStringLiteral(mimeType) + ", " +
           tovak::javascriptStringLiteral(base64) + ");";
}

platform::ScriptMessageShape WQPatchJSHandler::messageShape(std::string_view) const {
    // Declares a dictionary body whose budget is four fields of maximumFieldSize, with "blob"
    // allowed up to maximumBlobSize.
    return platform::ScriptMessageShape::dictionary(4 * maximumFieldSize, {{"blob", maximumBlobSize}});
}

void WQPatchJSHandler::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    if (message.name != messageName) return;
    // The answer needs the sending web view. A request from a view that is already gone is
    // dropped.
    const auto webView = message.webView.lock();
    if (!webView) return;
    const auto* body = message.body.asDictionary();
    if (!body) return;
    const std::string* id = stringEntry(*body, "id");
    const std::string* src = stringEntry(*body, "src");
    const std::string* blob = stringEntry(*body, "blob");
    const std::string* mimeType = stringEntry(*body, "mimeType");
    // Any field that is missing or not a string drops the request without an answer, so the page's
    // call stays unanswered.
    if (!id || !src || !blob || !mimeType) return;
    if (id->size() > maximumFieldSize || src->size() > maximumFieldSize || mimeType->size() > maximumFieldSize)
        return;
    auto script = scriptFromDataURL(*blob, *mimeType);
    if (!script) return;

    tovak::debugPrint(kClassName, "Committing Script: " + *src + " --- " + *id + " --- nil");
    // Patches are chosen by "src", the script's name; "id" only routes the answer back.
    const std::string patched = applyPatches(*src, std::move(*script));
    const std::string answer = answerScript(*id, *mimeType, patched);
    // Padded Base64: four characters for every three bytes begun.
    const size_t base64Length = (patched.size() + 2) / 3 * 4;
    tovak::debugPrint(kClassName,
                      "Final Committing Script: " + *src + " --- " + std::to_string(base64Length) + " --- nil");
    // "src" is copied into the callback, so the log line does not depend on `message` outliving
    // the evaluation.
    webView->evaluateJavaScript(answer, [src = *src](const platform::JavaScriptEvaluator::Result& result) {
        const std::string errors = result ? std::string("nil") : result.error().message;
        tovak::debugPrint(kClassName, "Done Committing Script: " + src + " with Errors: " + errors);
    });
}

}  // namespace parlivo
