/*
 * Keeps a loaded photo, a scaled preview of it and a set of adjustments, and redraws the preview
 * on a work queue each time an adjustment changes, handing the result to previewHandler_ on the
 * main thread. A generation counter, bumped by each load, makes late results from an earlier photo
 * get dropped. Only one render runs at a time; changes made meanwhile set renderAgain_ so that one
 * more run follows, and at most two preview-sized buffers are recycled between runs. Sending
 * applies the same adjustments to the full-size photo and encodes it as JPEG. A touch bar with
 * back and send buttons routes presses to the same actions.
 */
#include "app/media/WQPhotoEditor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/DebugPrint.h"
#include "kit/JPEGEncoding.h"
#include "kit/WQApplicationInfo.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"

namespace parlivo {
namespace {

// The class name of the editor in the debug log.
constexpr std::string_view kClassName = "WQMediaImageView";

// Non-finite values give none, so the setter leaves the adjustment unchanged; finite values
// outside the range are pulled to its nearest end.
std::optional<double> within(double value, WQPhotoEditor::Range range) {
    if (!std::isfinite(value)) return std::nullopt;
    return std::clamp(value, range.minimum, range.maximum);
}

}  // namespace

// Built once from the bundle identifier and reused by both makeTouchBar and makeItemForIdentifier,
// so their identifiers always match.
const WQPhotoEditor::Identifiers& WQPhotoEditor::identifiers() {
    static const Identifiers ids = [] {
        const std::string b = tovak::WQApplicationInfo::bundleIdentifier();
        return Identifiers{b + ".mediaImageView", b + ".mediaImageViewTouchBar.back",
                           b + ".mediaImageViewTouchBar.send"};
    }();
    return ids;
}

// A local subclass lets make_shared build the editor; it always lives in a shared_ptr, which
// weak_from_this in the queued work needs.
std::shared_ptr<WQPhotoEditor> WQPhotoEditor::create() {
    struct Made : WQPhotoEditor {};
    return std::make_shared<Made>();
}

WQPhotoEditor::~WQPhotoEditor() {
    // A touch bar left pointing at this editor is detached so it cannot call into a destroyed
    // object.
    if (auto& bar = currentTouchBar(); bar && bar->delegate() == this) bar->setDelegate(nullptr);
}

void WQPhotoEditor::loadImage(tovak::RGBAImage photo) {
    // Bumping the generation first makes any scaling or render still running for the earlier photo
    // discard its result.
    ++generation_;
    preview_.reset();
    // Kept buffers have the old preview's size and would be refused by keepTarget anyway, so they
    // are dropped.
    targets_.clear();
    if (!photo.isValid()) {
        source_.reset();
        shown_ = {};
        // An invalid photo clears everything and still notifies the handler, with an empty image.
        if (previewHandler_) previewHandler_(shown_);
        return;
    }
    source_ = std::make_shared<const tovak::RGBAImage>(std::move(photo));
    // Scaling a large photo takes a while: off the main thread, then the first preview. The
    // pictures the first runs write into are made there too: fresh memory of a preview's size
    // costs far more than a run on a busy machine (the system maps and clears it page by page).
    platform::WorkQueue::global().async([weak = weak_from_this(), source = source_, generation = generation_] {
        auto preview = std::make_shared<const tovak::RGBAImage>(
            scaledToFit(*source, previewMaximumSize, previewMaximumSize));
        std::vector<tovak::RGBAImage> targets;
        for (int i = 0; i < 2; ++i) targets.emplace_back(preview->width, preview->height);
        platform::MainQueue::async([weak, generation, preview, targets = std::move(targets)]() mutable {
            auto self = weak.lock();
            // A newer load or a destroyed editor means this preview is no longer wanted.
            if (!self || generation != self->generation_) return;
            self->preview_ = preview;
            for (auto& target : targets) self->keepTarget(std::move(target));
            self->scheduleRender();
        });
    });
}

void WQPhotoEditor::setBrightness(double value) {
    if (auto v = within(value, brightnessRange)) {
        auto a = adjustments_;
        a.brightness = *v;
        change(a);
    }
}

void WQPhotoEditor::setContrast(double value) {
    if (auto v = within(value, contrastRange)) {
        auto a = adjustments_;
        a.contrast = *v;
        change(a);
    }
}

void WQPhotoEditor::setSaturation(double value) {
    if (auto v = within(value, saturationRange)) {
        auto a = adjustments_;
        a.saturation = *v;
        change(a);
    }
}

void WQPhotoEditor::setVignette(double value) {
    if (auto v = within(value, vignetteRange)) {
        auto a = adjustments_;
        a.vignette = *v;
        change(a);
    }
}

void WQPhotoEditor::setEffect(int rawValue) {
    if (auto effect = mediaEffect(rawValue)) {
        auto a = adjustments_;
        a.effect = *effect;
        change(a);
    }
}

void WQPhotoEditor::reset() {
    change(WQPhotoAdjustments{});
}

void WQPhotoEditor::change(WQPhotoAdjustments adjustments) {
    if (adjustments == adjustments_) return;
    adjustments_ = adjustments;
    scheduleRender();
}

void WQPhotoEditor::scheduleRender() {
    // Without a preview there is nothing to render yet; the load's completion calls this again
    // once the preview exists.
    if (!preview_) return;  // the load's own render follows
    // A change made during a run is remembered rather than started at once, so rapid slider moves
    // cost at most one extra run.
    if (rendering_) {
        renderAgain_ = true;
        return;
    }
    rendering_ = true;
    // The run captures the preview's shared_ptr, so a new load replacing preview_ cannot free the
    // image mid-run.
    platform::WorkQueue::global().async([weak = weak_from_this(), preview = preview_, adjustments = adjustments_,
                                         generation = generation_, result = takeTarget()]() mutable {
        applyPhotoAdjustments(*preview, adjustments, result);
        platform::MainQueue::async([weak, generation, result = std::move(result)]() mutable {
            if (auto self = weak.lock()) self->renderFinished(generation, std::move(result));
        });
    });
}

void WQPhotoEditor::renderFinished(unsigned generation, tovak::RGBAImage preview) {
    rendering_ = false;
    if (generation == generation_) {
        // The swap puts the picture that was on show into `preview`, so it is recycled below
        // instead of freed.
        std::swap(shown_, preview);
        if (previewHandler_) previewHandler_(shown_);
    }
    // The picture no longer on show (or a run for an earlier photo) serves a later run.
    keepTarget(std::move(preview));
    // The follow-up run uses whatever the adjustments are by now, folding all changes made during
    // the run into one.
    if (std::exchange(renderAgain_, false)) scheduleRender();
}

tovak::RGBAImage WQPhotoEditor::takeTarget() {
    if (targets_.empty()) return {};
    tovak::RGBAImage target = std::move(targets_.back());
    targets_.pop_back();
    return target;
}

void WQPhotoEditor::keepTarget(tovak::RGBAImage image) {
    // Only preview-sized images are kept, and at most two, matching the two buffers made at load
    // time.
    if (!preview_ || !image.isValid() || image.width != preview_->width || image.height != preview_->height) return;
    if (targets_.size() < 2) targets_.push_back(std::move(image));
}

void WQPhotoEditor::buttonClicked(const std::string& identifier) {
    if (identifier == "back") {
        // The action is copied before the call, so it stays alive even if it replaces backAction_
        // while running.
        if (auto action = backAction_) action();
    } else if (identifier == "send") {
        send();
    }
}

void WQPhotoEditor::send() {
    // While a send is running, further presses are ignored, so one press yields at most one photo.
    if (!sendAction_ || sending_) return;
    if (!source_) {
        auto action = sendAction_;
        // With no photo loaded, the send action still runs, with null.
        action(nullptr);
        return;
    }
    sending_ = true;
    platform::WorkQueue::global().async([weak = weak_from_this(), source = source_, adjustments = adjustments_] {
        auto photo = std::make_shared<WQEditedPhoto>();
        // Works on the full-size source, not the preview, with the adjustments as they were when
        // send was pressed.
        applyPhotoAdjustments(*source, adjustments, photo->image);
        if (auto jpeg = tovak::getJPEGDataWithQuality(photo->image, jpegQuality)) photo->jpegData = std::move(*jpeg);
        platform::MainQueue::async([weak, photo] {
            if (auto self = weak.lock()) self->sendFinished(photo);
        });
    });
}

void WQPhotoEditor::sendFinished(std::shared_ptr<WQEditedPhoto> photo) {
    sending_ = false;
    // Empty JPEG data means the encoding failed; the failure handler runs and the send action does
    // not.
    if (photo->jpegData.empty()) {
        // An empty file must never reach the chat as if it were the photo.
        tovak::debugPrint(kClassName, "Could not encode the edited photo");
        if (failureHandler_)
            failureHandler_(platform::localized("PHOTO_EDITOR_SEND_FAILED", "The photo could not be prepared for sending."));
        return;
    }
    if (auto action = sendAction_) action(std::move(photo));
}

std::shared_ptr<platform::TouchBar> WQPhotoEditor::makeTouchBar() {
    tovak::debugPrint(kClassName, "Make TouchBar!");
    auto bar = std::make_shared<platform::TouchBar>();
    bar->setDelegate(this);
    const Identifiers& id = identifiers();
    bar->setCustomizationIdentifier(id.touchBar);
    // The flexible space sits between back and send, pushing them to opposite ends of the bar.
    bar->setDefaultItemIdentifiers({id.back, std::string(platform::touchbar::kFlexibleSpace), id.send});
    return bar;
}

std::shared_ptr<platform::TouchBarItem> WQPhotoEditor::makeItemForIdentifier(platform::TouchBar&,
                                                                            const std::string& identifier) {
    const Identifiers& id = identifiers();
    std::string image, buttonIdentifier;
    // The long bar identifiers are mapped to the short "back" and "send" that buttonClicked
    // matches on; any other identifier gets no item.
    if (identifier == id.back) {
        image = "NSImageNameTouchBarGoBackTemplate";
        buttonIdentifier = "back";
    } else if (identifier == id.send) {
        image = "NSImageNameTouchBarGoForwardTemplate";
        buttonIdentifier = "send";
    } else {
        return nullptr;
    }
    auto button = std::make_shared<platform::TouchBarButton>(
        "", image, [weak = weak_from_this()](platform::TouchBarButton& sender) {
            // The weak capture makes a press after the editor is gone do nothing; a button without
            // an identifier is ignored as well.
            if (auto self = weak.lock(); self && sender.identifier()) self->buttonClicked(*sender.identifier());
        });
    button->setIdentifier(buttonIdentifier);
    auto item = std::make_shared<platform::CustomTouchBarItem>(identifier);
    item->setView(button);
    return item;
}

}  // namespace parlivo
