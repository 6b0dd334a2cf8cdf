/*
 * Turns each page permission request into an allow, a deny or a question to the user, with
 * pagepermissions::decide choosing from the current circumstances. A request that needs asking is
 * parked in waiting_ while one MediaPermissionDialog is shown; its answer is stored in the
 * settings and every parked request is decided again. The dialog and lock callbacks hold only a
 * weak reference, so they do nothing once this object is gone.
 */
#include "app/web/PagePermissionRequests.h"

#include <gtkmm/window.h>

#include "kit/DebugPrint.h"
#include "platform/foundation/URL.h"
#include "app/privacy/PrivacyGate.h"
#include "app/web/MediaPermissionDialog.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(PagePermissionRequests::kClassName, message); }

void logPermission(const platform::PermissionRequest& request, const std::string& outcome) {
    debugLog("Permission " + std::string(platform::permissionKindName(request.kind())) + " for " +
             request.documentURL() + ": " + outcome);
}

// Shared by refuse, the unanswered question and refuseWaiting, so each refusal is logged with its
// reason before the request is denied.
void denyPermission(platform::PermissionRequest& request, std::string_view reason) {
    logPermission(request, "denied (" + std::string(reason) + ")");
    request.deny();
}

}  // namespace

PagePermissionRequests::PagePermissionRequests(const Settings& settings, PrivacyGate& gate,
                                               std::function<std::string()> pageOrigin,
                                               std::function<bool()> lockScreenShown)
    : settings_(settings),
      gate_(gate),
      pageOrigin_(std::move(pageOrigin)),
      lockScreenShown_(std::move(lockScreenShown)) {}

PagePermissionRequests::~PagePermissionRequests() = default;

void PagePermissionRequests::refuse(platform::PermissionRequest request, std::string_view reason) {
    denyPermission(request, reason);
}

void PagePermissionRequests::decide(platform::PermissionRequest request) {
    pagepermissions::Circumstances circumstances;
    circumstances.kind = request.kind();
    const auto& requester = request.requester();
    circumstances.documentURL = requester.documentURL;
    circumstances.pageOrigin = pageOrigin_();
    // Either the lock screen or the gate counts as locked, and decide denies a locked request
    // outright.
    circumstances.locked = lockScreenShown_() || gate_.isLocked();
    // A main-frame request already refused in the page counts as not from the main frame, which
    // decide denies.
    circumstances.mainFrame = requester.mainFrame && !requester.refusedInPage;
    circumstances.navigating = requester.duringNavigation;
    const auto decision = pagepermissions::decide(circumstances, settings_);
    using Answer = pagepermissions::Decision::Answer;
    const std::string answer = decision.answer == Answer::allow ? "allowed" : decision.answer == Answer::deny ? "denied" : "asking";
    logPermission(request, answer + " (" + decision.reason + ")");
    switch (decision.answer) {
    case Answer::allow: request.allow(); break;
    case Answer::deny: request.deny(); break;
    case Answer::ask:
        // The request is parked before ask because ask returns at once while a question is
        // showing; the parked request is then decided again after that answer.
        waiting_.push_back(std::move(request));
        ask(decision.ask);
        break;
    }
}

void PagePermissionRequests::ask(const std::vector<pagepermissions::MediaKind>& kinds) {
    // One question at a time; requests that come meanwhile are decided again after its answer.
    if (dialog_) return;
    auto window = window_.lock();
    const auto page = platform::URL::parse(pageOrigin_());
    std::string site = page ? page->host() : std::string("the page");
    // For an origin with port 8443 the dialog names "host:8443"; an origin that does not parse is
    // named "the page".
    if (page && page->port()) site += ":" + std::to_string(*page->port());
    std::weak_ptr<PagePermissionRequests> weak = weak_from_this();
    dialog_ = std::make_unique<MediaPermissionDialog>(window.get(), kinds, site, [weak, kinds](std::optional<bool> agreed) {
        if (auto self = weak.lock()) self->answered(kinds, agreed);
    });
    // The lock closes the question unanswered: nothing is kept, and the page is refused this
    // time, as when the user closes it; asked again after the release, it asks again.
    dialogLock_ = gate_.closeOnLock("permission question", [weak] {
        if (auto self = weak.lock()) self->refuseWaiting("the privacy lock is on");
    });
}

void PagePermissionRequests::answered(std::vector<pagepermissions::MediaKind> kinds, std::optional<bool> agreed) {
    // Both the lock token and the dialog are cleared first, so decide below may open a fresh
    // question for requests that still lack an answer.
    dialogLock_.reset();
    dialog_.reset();
    if (agreed) {
        for (auto kind : kinds) pagepermissions::answerSetting(kind, settings_).set(*agreed);
        debugLog(std::string("The user ") + (*agreed ? "agreed" : "refused"));
    } else {
        debugLog("The user closed the question without an answer");
    }
    // Moving and then clearing leaves waiting_ empty for certain, so requests that decide parks
    // again during the loop start a new queue.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& request : waiting) {
        // Closed without an answer: nothing is kept, and the page is refused this time.
        if (!agreed) {
            denyPermission(request, "no answer");
            continue;
        }
        decide(std::move(request));
    }
}

void PagePermissionRequests::refuseWaiting(std::string_view reason) {
    dialogLock_.reset();
    dialog_.reset();
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& request : waiting) denyPermission(request, reason);
}

}  // namespace parlivo
