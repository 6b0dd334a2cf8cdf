/*
 * Maps a request's kind to the media kinds involved and decides it from the circumstances and the
 * stored answers. The checks run in a fixed order, and the first one that fails supplies the
 * reason for the log.
 */
#include "app/web/PagePermissions.h"

#include "platform/foundation/URL.h"

namespace parlivo::pagepermissions {

using platform::PermissionKind;

const WritableSetting<std::optional<bool>>& answerSetting(MediaKind kind, const Settings& settings) {
    return kind == MediaKind::microphone ? settings.pageMicrophoneAllowed : settings.pageCameraAllowed;
}

std::string_view settingKey(MediaKind kind) {
    return kind == MediaKind::microphone ? keys::pageMicrophoneAllowed : keys::pageCameraAllowed;
}

std::string_view name(MediaKind kind) { return kind == MediaKind::microphone ? "microphone" : "camera"; }

std::vector<MediaKind> mediaKinds(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::microphone: return {MediaKind::microphone};
    case PermissionKind::camera: return {MediaKind::camera};
    case PermissionKind::microphoneAndCamera: return {MediaKind::microphone, MediaKind::camera};
    // Every other permission kind maps to no media kind, which decide refuses as never allowed.
    default: return {};
    }
}

Decision decide(const Circumstances& c, const Settings& settings) {
    using Answer = Decision::Answer;
    // Notifications are checked before the media mapping so they get their own log reason.
    if (c.kind == PermissionKind::notifications)
        return {Answer::deny, "the page's notifications come through the page scripts", {}};
    const auto kinds = mediaKinds(c.kind);
    if (kinds.empty()) return {Answer::deny, "never allowed", {}};
    if (c.locked) return {Answer::deny, "the privacy lock is on", {}};
    // The document that asked is on its way out (and the view's address may already be the next
    // one's).
    if (c.navigating) return {Answer::deny, "a navigation is under way", {}};
    if (!c.mainFrame) return {Answer::deny, "not the page's main frame", {}};
    const auto document = platform::URL::parse(c.documentURL);
    // An empty origin means no configured page, so nothing matches it; a document URL that does
    // not parse is refused too.
    if (c.pageOrigin.empty() || !document || document->origin() != c.pageOrigin)
        return {Answer::deny, "not the page's own origin", {}};
    Decision decision{Answer::allow, "agreed before", {}};
    // One stored refusal denies the whole request: for microphone and camera with the microphone
    // unanswered and the camera refused, the loop queues the microphone, then returns deny at the
    // camera. With the microphone agreed and the camera unanswered, the result asks about the
    // camera only.
    for (MediaKind kind : kinds) {
        const auto stored = answerSetting(kind, settings).get();
        if (stored == false) return {Answer::deny, "refused before", {}};
        if (!stored) decision.ask.push_back(kind);
    }
    if (!decision.ask.empty()) {
        decision.answer = Answer::ask;
        decision.reason = "the user is asked";
    }
    return decision;
}

}  // namespace parlivo::pagepermissions
