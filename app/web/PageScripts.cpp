/*
 * Builds the JavaScript source strings the host evaluates in the page: each function names one
 * page function and formats its arguments as JavaScript literals. quoted produces a whole string
 * literal, escaped only the inside of one for callers that add their own quotes, and Base64 passes
 * through unchanged.
 */
#include "app/web/PageScripts.h"

#include "kit/StringExtensions.h"

namespace parlivo::pagescripts {

namespace {
// Yields a complete literal, quotes included, so callers insert it directly as an argument.
std::string quoted(std::string_view text) { return tovak::javascriptStringLiteral(text); }
// Yields the escaped text without surrounding quotes; callers wrap it themselves, as
// changeAudioToURL does with single quotes.
std::string escaped(std::string_view text) { return tovak::stringEscapedForJavascript(text); }
// Base64 the program made itself holds only A-Z a-z 0-9 + / =, none of which needs escaping; large
// files cross as Base64, so it is inserted as it is.
std::string base64Literal(std::string_view base64) { return "\"" + std::string(base64) + "\""; }
}  // namespace

std::string didFinishNativeInit() { return "wqInit.didFinishNativeInit();"; }

std::string changeAudioToURL(std::string_view mimeType, std::string_view base64, std::string_view id) {
    // The escaper's output is safe between single quotes as well.
    return "changeAudioToURL('data:" + escaped(mimeType) + ";base64," + std::string(base64) + "', '" + escaped(id) + "');";
}

std::string ffmpegCallback(std::string_view id, const std::optional<std::string>& base64, std::string_view outDataType) {
    // Without output the page gets only the id and false, the failure form; with output it gets
    // true, the data and its type.
    if (!base64) return "wqFFmpegCallback(" + quoted(id) + ", " + tovak::jsString(false) + ");";
    return "wqFFmpegCallback(" + quoted(id) + ", " + tovak::jsString(true) + ", " + base64Literal(*base64) + ", " +
           quoted(outDataType) + ");";
}

std::string windowStatusDidChange(bool isKeyWindow) {
    return "wqWindowStatusDidChange(" + tovak::jsString(isKeyWindow) + ");";
}

std::string handleLogOut() { return "wqHandleLogOut();"; }

std::string modifyWallpaper(const std::optional<std::string>& base64Jpeg) {
    if (!base64Jpeg) return "wqModifyWallpaper()";
    return "wqModifyWallpaper('data:image/jpeg;base64," + *base64Jpeg + "')";
}

std::string setZoom(std::int64_t fontSize) { return "wqSetZoom(" + tovak::jsNumber(fontSize) + ");"; }

std::string setStyle(std::string_view styleName) { return "wqSetStyle(" + quoted(styleName) + ");"; }

std::string setDoNotDisturb(bool on) { return "wqSetDoNotDisturb(" + tovak::jsString(on) + ");"; }

std::string enableSending(bool on) { return "wqEnableSending(" + tovak::jsString(on) + ");"; }

std::string startAudioRecording() { return "wqStartAudioRecording();"; }

std::string stopAudioRecording(bool send) { return "wqStopAudioRecording(" + tovak::jsString(send) + ");"; }

std::optional<std::string> menuCommand(NativeAction action) {
    switch (action) {
    case NativeAction::showConversationDetail: return "wqShowConversationDetails();";
    case NativeAction::searchConversationContent: return "wqSearchConversationContent();";
    case NativeAction::newChat: return "wqOpenNewChat();";
    case NativeAction::newGroup: return "wqOpenNewGroup();";
    case NativeAction::profileAndStatus: return "wqShowProfileAndStatus();";
    case NativeAction::archive: return "wqShowArchive();";
    case NativeAction::activeContacts: return "wqShowActiveContacts();";
    case NativeAction::document: return "wqSendDocument();";
    case NativeAction::contact: return "wqSendContact();";
    case NativeAction::camera:
    case NativeAction::image:
    // These three have no page function and yield none, leaving them to the caller.
    case NativeAction::video: return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators, which also yields none.
    return std::nullopt;
}

std::string setStealthModeShowContentOnMouseOver(bool show) {
    return "wqSetStealthModeShowContentOnMouseOver(" + tovak::jsString(show) + ")";
}

std::string getChatListWidth() { return "wqGetChatListWidth();"; }

std::string sendMessageToChatWithTag(std::string_view text, std::string_view tag, std::string_view instance,
                                     std::string_view token, std::int64_t deadline) {
    // The reply's details go as one object literal, so the page reads instance, token and deadline
    // by name; the deadline is a plain number.
    return "wqSendMessageToChatWithTag(" + quoted(text) + ", " + quoted(tag) + ", {\"instance\": " + quoted(instance) +
           ", \"token\": " + quoted(token) + ", \"deadline\": " + tovak::jsNumber(deadline) + "});";
}

std::string cancelReply(std::string_view token) { return "wqCancelReply(" + quoted(token) + ");"; }

std::string sendSharedText(std::string_view text) {
    // Uses the same page function as a notification reply, but with a null tag and true in place
    // of the reply object.
    return "wqSendMessageToChatWithTag(" + quoted(text) + ", null, true);";
}

std::string openChat(std::string_view tag) { return "wqOpenChat(" + quoted(tag) + ");"; }

// The boolean's text sits inside double quotes, so the page receives the string "true" or "false",
// not a boolean.
std::string lockDown(bool locked) { return "wqLockDown(\"" + tovak::jsString(locked) + "\");"; }

std::string downloadBlob(std::string_view url) { return "wqDownloadBlob(" + quoted(url) + ");"; }

}  // namespace parlivo::pagescripts
