/*
 * Shows an HTML panel that a page asks for over the web container, and hands the panel page's
 * answer back to the page that asked. A show request reaches didReceiveScriptMessage and waits
 * behind the privacy gate. handleShowRequest then checks it, builds a fresh panel web view through
 * showNotificationPanel and puts it on a styled backdrop in the parent overlay. It loads the HTML
 * or the URL and may resize the window. The panel page's text comes back through
 * handlePanelMessage, which runs the callback in the asking page and removes the panel once that
 * finishes. panelGeneration_ and answered_ tie asynchronous completions to their own panel, and
 * the failure and end paths call removeNotificationPanel, which resets the panel state.
 */
#include "app/notifications/WQNotificationCenter.h"

#include <gdkmm/monitor.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "kit/DebugPrint.h"
#include "kit/StringExtensions.h"
#include "kit/WindowExtensions.h"
#include "app/config/DynamicData.h"
#include "app/config/WQDiagnosis.h"
#include "platform/foundation/URL.h"
#include "app/settings/Enums.h"
#include "app/privacy/PrivacyGate.h"
#include "app/settings/Settings.h"
#include "platform/ui/Appearance.h"

namespace parlivo {

namespace notificationpanel {

std::optional<Size> requestedSize(const platform::PropertyList& minSize) {
    const auto* elements = minSize.asArray();
    // Fewer than two numbers name no size (a lone width would have to guess the height).
    if (!elements || elements->size() < 2) return std::nullopt;
    // Elements past the second are ignored; asReal gives nothing for an element that is not a
    // number.
    const auto width = (*elements)[0].asReal();
    const auto height = (*elements)[1].asReal();
    // Infinities, NaN and values below 1 are refused, so [0, 200] or [320, NaN] ask for no size
    // while [320, 240.5] gives 320 by 240.5.
    if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height) || *width < 1 || *height < 1)
        return std::nullopt;
    return Size{*width, *height};
}

Rect fitIntoWorkArea(const Rect& current, Size size, const Rect& workArea) {
    // The size is clamped to the work area first, so keepInside can always find an origin at which
    // the window fits.
    Rect fitted{current.x, current.y, std::min(size.width, workArea.width), std::min(size.height, workArea.height)};
    auto keepInside = [](double origin, double length, double areaOrigin, double areaLength) {
        // Example: origin 900 and length 400 in an area starting at 0 with width 1200 end at 1300,
        // so the origin moves back to 800; std::max then pulls an origin left of the area's start
        // back to that start.
        if (origin + length > areaOrigin + areaLength) origin = areaOrigin + areaLength - length;
        return std::max(origin, areaOrigin);
    };
    // The two axes are fitted independently; a window only too far down keeps its x.
    fitted.x = keepInside(fitted.x, fitted.width, workArea.x, workArea.width);
    fitted.y = keepInside(fitted.y, fitted.height, workArea.y, workArea.height);
    return fitted;
}

std::string callbackScript(std::int64_t notificationId, std::string_view answer) {
    // The answer is the panel page's text: escaped, it reaches the page as it was sent, quotes
    // and all, and can never end the literal it stands in.
    return "wqNotificationCenter.callback(" + tovak::jsNumber(notificationId) + ", '" +
           tovak::stringEscapedForJavascript(answer) + "');";
}

// Only a URL that parses, is http or https and has a non-empty host passes; a relative path or any
// other scheme is refused.
bool isPanelURL(std::string_view url) {
    const auto parsed = platform::URL::parse(url);
    return parsed && parsed->isHTTP() && !parsed->host().empty();
}

}  // namespace notificationpanel

namespace {

void log(std::string_view message) { tovak::debugPrint(WQNotificationCenter::kClassName, message); }

// The Mac's vibrancy stands for a translucent backdrop in the theme's light or dark tone; cairo
// has no blur, so it is a little denser than the Mac's.
Glib::RefPtr<Gtk::CssProvider> backdropStyle() {
    // Built once on first use and shared by every backdrop; both rules need the base class, so the
    // tone depends only on the extra "light" or "dark" class that handleShowRequest sets.
    static Glib::RefPtr<Gtk::CssProvider> provider = [] {
        auto css = Gtk::CssProvider::create();
        const std::string name = WQNotificationCenter::backdropStyleClass;
        css->load_from_data("." + name + ".light { background-color: rgba(246, 246, 246, 0.93); }\n." + name +
                            ".dark { background-color: rgba(38, 38, 38, 0.93); }\n");
        return css;
    }();
    return provider;
}

}  // namespace

std::string WQNotificationCenter::defaultStartScript(const Settings& settings, WQDiagnosis& diagnosis,
                                                     DynamicData& configuration) {
    // The style word is escaped into a quoted literal, the system info JSON is inserted as it is,
    // and a configuration without a start script adds nothing.
    const std::string style(settings.visualStyleName());
    return "var wqStyle = '" + tovak::stringEscapedForJavascript(style) + "'; " + "var wqPlatform = " +
           diagnosis.systemInfoJSON() + "; " + configuration.injectionScriptStart().value_or("");
}

WQNotificationCenter::WQNotificationCenter(const Settings& settings, WQDiagnosis& diagnosis,
                                           DynamicData& configuration, PrivacyGate& gate, Environment environment)
    : gate_(gate),
      environment_(std::move(environment)), visualEffectView_(std::make_unique<Gtk::EventBox>()) {
    // Only missing functions are filled in, so replacements passed in the environment stay; the
    // defaults hold the settings, diagnosis and configuration by reference.
    if (!environment_.startScript)
        environment_.startScript = [&settings, &diagnosis, &configuration] {
            return defaultStartScript(settings, diagnosis, configuration);
        };
    if (!environment_.appearance)
        environment_.appearance = [&settings] { return std::string(settings.visualAppearance()); };
    Gtk::EventBox& backdrop = *visualEffectView_;
    // No window of its own (it could not be translucent over its siblings); its input window
    // still takes every click, so none reaches the page under it.
    backdrop.set_visible_window(false);
    // With its input window below the child, the panel web view inside still receives its own
    // events.
    backdrop.set_above_child(false);
    // Filling and expanding both ways makes the backdrop cover the whole overlay.
    backdrop.set_halign(Gtk::ALIGN_FILL);
    backdrop.set_valign(Gtk::ALIGN_FILL);
    backdrop.set_hexpand(true);
    backdrop.set_vexpand(true);
    auto context = backdrop.get_style_context();
    context->add_class(backdropStyleClass);
    context->add_provider(backdropStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // A windowless event box paints no background itself, so this handler paints the style's
    // colour over the allocation; returning false lets drawing go on to the child web view.
    backdrop.signal_draw().connect(
        [&backdrop](const Cairo::RefPtr<Cairo::Context>& cr) {
            backdrop.get_style_context()->render_background(cr, 0, 0, backdrop.get_allocated_width(),
                                                            backdrop.get_allocated_height());
            return false;
        },
        false);
}

WQNotificationCenter::~WQNotificationCenter() {
    // The backdrop is taken out of the overlay before the unique_ptr deletes it, so the overlay is
    // left holding no widget that is about to be destroyed.
    targetWebView_.reset();
    if (auto* parent = visualEffectView_->get_parent()) dynamic_cast<Gtk::Container&>(*parent).remove(*visualEffectView_);
}

platform::ScriptMessageShape WQNotificationCenter::pageMessageShape(std::string_view name) {
    platform::ScriptMessageShape shape;
    // Both kinds of message allow at most 16 nodes; an answer must be a flat value.
    shape.maxNodes = 16;
    if (name == kWQNotificationCallbackHandler) {
        shape.maxDepth = 1;
        shape.maxStringBytes = maximumAnswerBytes;
    } else {
        shape.maxDepth = 2;  // the request, its "minSize" array, the array's numbers
        shape.maxStringBytes = maximumRequestTextBytes;
    }
    return shape;
}

void WQNotificationCenter::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    // Messages of any other name are ignored.
    if (message.name == messageName) {
        // A panel asked for behind the privacy lock waits for the lock's release: it would load
        // the page's content and may grow the window.
        gate_.showWhenUnlocked([weak = weak_from_this(), message] {
            if (auto self = weak.lock()) self->handleShowRequest(message);
        });
    } else if (message.name == kWQNotificationCallbackHandler) {
        handlePanelMessage(message);
    }
}

void WQNotificationCenter::decidePermission(platform::WebView&, platform::PermissionRequest request) {
    log("Permission " + std::string(platform::permissionKindName(request.kind())) + " for " + request.documentURL() +
        ": denied (the notification panel)");
    // Each request is logged and denied whatever its kind.
    request.deny();
}

void WQNotificationCenter::setContentObscured(bool obscured) {
    // The flag is kept so that showNotificationPanel applies it to a panel built later too.
    contentObscured_ = obscured;
    if (targetWebView_) targetWebView_->setContentObscured(obscured);
}

void WQNotificationCenter::setContentWithdrawn(bool withdrawn) {
    contentWithdrawn_ = withdrawn;
    if (targetWebView_) targetWebView_->setContentWithdrawn(withdrawn);
}

void WQNotificationCenter::showNotificationPanel() {
    // Each call throws away the previous panel web view and builds a new one; the caller must
    // place the widget, as handleShowRequest does on the backdrop.
    auto parent = parentView_.lock();
    if (!parent) return;
    platform::WebView::Configuration configuration;
    configuration.userScripts.push_back(
        {environment_.startScript(), platform::UserScript::InjectionTime::atDocumentStart, false});
    // The center registers itself, weakly, as the handler of the panel page's answers.
    configuration.scriptMessageHandlers.emplace_back(std::string(kWQNotificationCallbackHandler), weak_from_this());
    if (targetWebView_) {
        Gtk::Widget& old = targetWebView_->widget();
        // The old widget leaves its container first, so the backdrop never holds two web views.
        if (auto* container = old.get_parent()) dynamic_cast<Gtk::Container&>(*container).remove(old);
        targetWebView_.reset();
    }
    targetWebView_ = platform::WebView::create(std::move(configuration));
    targetWebView_->setDrawsBackground(false);
    targetWebView_->setAllowsBackForwardNavigationGestures(false);
    targetWebView_->setNavigationDelegate(weak_from_this());
    targetWebView_->setContentObscured(contentObscured_);
    targetWebView_->setContentWithdrawn(contentWithdrawn_);
    Gtk::Widget& widget = targetWebView_->widget();
    widget.set_halign(Gtk::ALIGN_FILL);
    widget.set_valign(Gtk::ALIGN_FILL);
    widget.set_hexpand(true);
    widget.set_vexpand(true);
}

void WQNotificationCenter::handleShowRequest(const platform::ScriptMessage& message) {
    const auto& body = message.body;
    auto source = message.webView.lock();
    // A body that is no dictionary, or lacks an integer "id" or a string "url", is an invalid
    // request.
    const auto id = body.isDictionary() ? body["id"].asInt() : std::nullopt;
    auto parent = parentView_.lock();
    const auto* url = body.isDictionary() ? body["url"].asString() : nullptr;
    if (!source || !id || !parent || !url || !notificationpanel::isPanelURL(*url)) {
        log("Invalid notification request");
        // An invalid request also takes away any panel already on screen.
        removeNotificationPanel();
        return;
    }
    showNotificationPanel();
    // Covers a web view that could not be created.
    if (!targetWebView_) {
        removeNotificationPanel();
        return;
    }
    // The new generation makes any pending answer completion of an earlier panel leave this one
    // alone; answered_ resets so this panel may answer once.
    ++panelGeneration_;
    answered_ = false;
    sourceWebView_ = source;

    Gtk::EventBox& backdrop = *visualEffectView_;
    auto context = backdrop.get_style_context();
    // Any appearance other than the vibrant dark one gets the light tone.
    const bool dark = environment_.appearance() == platform::Appearance::kVibrantDark;
    context->remove_class(dark ? "light" : "dark");
    context->add_class(dark ? "dark" : "light");
    // The backdrop moves into the current overlay when the parent has changed; in the same overlay
    // it is only raised.
    if (backdrop.get_parent() != parent.get()) {
        if (auto* old = backdrop.get_parent()) dynamic_cast<Gtk::Container&>(*old).remove(backdrop);
        parent->add_overlay(backdrop);
    } else {
        parent->reorder_overlay(backdrop, -1);  // frontmost again
    }
    backdrop.add(targetWebView_->widget());
    backdrop.show_all();

    notificationId_ = *id;
    if (const auto* html = body["html"].asString()) {
        // The "html" string is loaded with the URL as its base; without one the URL itself is
        // loaded, bounded by loadTimeout.
        targetWebView_->loadHTML(*html, *url);
    } else {
        targetWebView_->loadURL(*url, loadTimeout);
    }
    // Only a valid "minSize" resizes, and only when the parent's toplevel is a Gtk::Window.
    if (auto size = notificationpanel::requestedSize(body["minSize"])) {
        if (auto* window = dynamic_cast<Gtk::Window*>(parent->get_toplevel())) resizeWindow(*window, *size);
    }
    isDisplayingNotification_ = true;
    // The lock takes the panel away, page and all: a hidden web view would still hold the page's
    // text and take keys. The page's question is not lost: the same request waits for the
    // release and shows the panel anew. One that has answered already just goes.
    lockToken_ = gate_.closeOnLock("HTML panel", [weak = weak_from_this(), message] {
        auto self = weak.lock();
        if (!self) return;
        // Read before removeNotificationPanel, which clears the flag.
        const bool answered = self->answered_;
        self->removeNotificationPanel();
        // Sending the copied message through didReceiveScriptMessage again makes it wait on
        // showWhenUnlocked once more.
        if (!answered) self->didReceiveScriptMessage(message);
    });
}

void WQNotificationCenter::resizeWindow(Gtk::Window& window, notificationpanel::Size size) {
    auto gdkWindow = window.get_window();
    // Without a realized GDK window there is no monitor: the window neither moves nor is clamped,
    // and it is animated to the requested size as it is.
    auto monitor = gdkWindow ? window.get_display()->get_monitor_at_window(gdkWindow) : Glib::RefPtr<Gdk::Monitor>();
    notificationpanel::Rect target{0, 0, size.width, size.height};
    if (monitor) {
        Gdk::Rectangle area;
        monitor->get_workarea(area);
        int x = 0, y = 0, width = 0, height = 0;
        window.get_position(x, y);
        window.get_size(width, height);
        target = notificationpanel::fitIntoWorkArea(
            {double(x), double(y), double(width), double(height)}, size,
            {double(area.get_x()), double(area.get_y()), double(area.get_width()), double(area.get_height())});
        // Positions are truncated to int; the window moves only when fitting changed its corner.
        if (int(target.x) != x || int(target.y) != y) window.move(int(target.x), int(target.y));
    }
    tovak::animateToSize(window, {target.width, target.height});
}

void WQNotificationCenter::handlePanelMessage(const platform::ScriptMessage& message) {
    // Only the panel on screen answers; a message of a panel that is going away is no answer.
    if (!targetWebView_ || message.webView.lock().get() != static_cast<platform::JavaScriptEvaluator*>(targetWebView_.get()))
        return;
    // An answer that is not a string closes the panel without calling back.
    const auto* answer = message.body.asString();
    if (!answer) {
        removeNotificationPanel();
        return;
    }
    // One answer per panel: the panel is closing once it has answered.
    if (answered_) return;
    auto source = sourceWebView_.lock();
    if (!source) {
        // The page that asked is gone: nobody is left to answer.
        removeNotificationPanel();
        return;
    }
    // Set before the evaluation finishes, so another answer in the meantime is dropped; the
    // generation read now lets the completion remove only this panel.
    answered_ = true;
    const std::uint64_t generation = panelGeneration_;
    std::weak_ptr<WQNotificationCenter> weak = weak_from_this();
    source->evaluateJavaScript(notificationpanel::callbackScript(notificationId_, *answer),
                               [weak, generation](const platform::JavaScriptEvaluator::Result&) {
                                   auto self = weak.lock();
                                   // A newer panel replaced this one meanwhile: it stays.
                                   if (self && self->panelGeneration_ == generation) self->removeNotificationPanel();
                               });
}

void WQNotificationCenter::removeNotificationPanel() {
    // Raising the generation here too keeps a pending answer completion from removing a later
    // panel.
    ++panelGeneration_;
    // With the token dropped first, the lock no longer closes or requests again a panel that is
    // gone.
    lockToken_.reset();
    if (targetWebView_) {
        Gtk::Widget& widget = targetWebView_->widget();
        if (auto* container = widget.get_parent()) dynamic_cast<Gtk::Container&>(*container).remove(widget);
        targetWebView_.reset();
    }
    sourceWebView_.reset();
    answered_ = false;
    // Taking the backdrop out of the overlay stops it from catching clicks meant for the
    // container.
    if (auto* parent = visualEffectView_->get_parent()) dynamic_cast<Gtk::Container&>(*parent).remove(*visualEffectView_);
    // -1 is the value notificationId reports without a panel.
    notificationId_ = -1;
    isDisplayingNotification_ = false;
}

void WQNotificationCenter::panelLoadFailed(platform::WebView& webView, const platform::Error& error) {
    // Failures of any other web view, such as a panel already replaced, are ignored.
    if (targetWebView_.get() != &webView) return;
    // A newer load of the panel's own replaced this one: that is no failure of the panel.
    if (error.domain == platform::WebKitNetworkErrorDomain && platform::isLoadCancellation(error)) return;
    log("Notification panel failed to load: " + error.description());
    removeNotificationPanel();
}

void WQNotificationCenter::didFailProvisionalNavigation(platform::WebView& webView, const platform::Error& error) {
    panelLoadFailed(webView, error);
}

void WQNotificationCenter::didFailNavigation(platform::WebView& webView, const platform::Error& error) {
    panelLoadFailed(webView, error);
}

// Script dialogs are refused only while the privacy gate is locked.
bool WQNotificationCenter::webViewMayShowScriptDialog(platform::WebView&) { return !gate_.isLocked(); }

void WQNotificationCenter::printRequested(platform::WebView&) { log("The panel page asked to print: refused"); }

platform::ObserverToken WQNotificationCenter::pagePopupOpened(platform::WebView&, std::string_view kind,
                                                              std::function<void()> close) {
    // The popup's close function is registered with the gate, so locking closes it.
    return gate_.closeOnLock(std::string(kind), std::move(close));
}

void WQNotificationCenter::webContentProcessDidTerminate(platform::WebView& webView) {
    // The end of an earlier panel's process leaves the current panel alone.
    if (targetWebView_.get() != &webView) return;
    log("The notification panel's web process ended");
    removeNotificationPanel();
}

}  // namespace parlivo
