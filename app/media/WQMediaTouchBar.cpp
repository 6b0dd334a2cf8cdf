/*
 * Builds the camera's touch bar as item models and turns taps on them into calls on the host.
 * makeTouchBar lays out back, a space, one record button chosen by the stored mode, a space and
 * the mode selector. The bar then asks makeItemForIdentifier for each item, and that reads the
 * stored mode and the host's recording state at that moment. Taps come back through
 * touchBarButtonClicked and touchBarSelectionChanged. Nothing is cached: a change only shows once
 * the host drops the bar and it is built again.
 */
#include "app/media/WQMediaTouchBar.h"

#include "kit/WQApplicationInfo.h"
#include "app/media/WQMediaType.h"

namespace parlivo {
namespace {

constexpr platform::TouchBarColor kRed{1, 0, 0, 1};

}  // namespace

TouchBarSegmentedItem::TouchBarSegmentedItem(std::string identifier, std::vector<std::string> segmentImages,
                                             Action action)
    : platform::TouchBarItem(std::move(identifier)), images_(std::move(segmentImages)), action_(std::move(action)) {}

void TouchBarSegmentedItem::setSelectedSegment(int segment) {
    // Segments outside the images clear the selection rather than being kept; e.g. with two
    // images, 2 or -3 gives -1.
    selected_ = segment >= 0 && segment < int(images_.size()) ? segment : -1;
}

bool TouchBarSegmentedItem::tapSegment(int segment) {
    // A disabled control or an unknown segment changes nothing and runs no action, so the
    // selection stays as it was.
    if (!enabled_ || segment < 0 || segment >= int(images_.size())) return false;
    // Selected before the action runs, so the action reads the new segment through
    // selectedSegment().
    selected_ = segment;
    auto action = action_;  // the action may drop the bar that holds this item
    if (action) action(*this);
    return true;
}

const WQMediaTouchBar::Identifiers& WQMediaTouchBar::identifiers() {
    // Built once, on the first call, from the bundle identifier as it is then; later calls return
    // the same strings.
    static const Identifiers ids = [] {
        const std::string bar = tovak::WQApplicationInfo::bundleIdentifier() + ".mediaViewControllerTouchBar";
        return Identifiers{bar, bar + ".back", bar + ".takePhoto", bar + ".recording", bar + ".type"};
    }();
    return ids;
}

WQMediaTouchBar::~WQMediaTouchBar() {
    // The delegate is cleared only if the current bar still points at this object; with no bar, or
    // another delegate, nothing changes.
    if (auto& bar = currentTouchBar(); bar && bar->delegate() == this) bar->setDelegate(nullptr);
}

std::shared_ptr<platform::TouchBar> WQMediaTouchBar::makeTouchBar() {
    const Identifiers& id = identifiers();
    auto bar = std::make_shared<platform::TouchBar>();
    bar->setDelegate(this);
    bar->setCustomizationIdentifier(id.touchBar);
    const std::string space(platform::touchbar::kFlexibleSpace);
    // Only one of the two record buttons is placed; e.g. with photo stored the middle item is
    // takePhoto, otherwise recording.
    const std::string& middle = storedMediaType(settings_) == WQMediaType::photo ? id.takePhoto : id.recording;
    bar->setDefaultItemIdentifiers({id.back, space, middle, space, id.type});
    return bar;
}

std::shared_ptr<platform::CustomTouchBarItem> WQMediaTouchBar::button(const std::string& identifier,
                                                                      std::string image) {
    // The bar (and with it the button) belongs to this object, so the action may reach it.
    auto view = std::make_shared<platform::TouchBarButton>(
        "", std::move(image), [this](platform::TouchBarButton& sender) { touchBarButtonClicked(&sender); });
    // The view keeps the identifier too, because touchBarButtonClicked tells the buttons apart by
    // it.
    view->setIdentifier(identifier);
    auto item = std::make_shared<platform::CustomTouchBarItem>(identifier);
    item->setView(view);
    return item;
}

std::shared_ptr<platform::TouchBarItem> WQMediaTouchBar::makeItemForIdentifier(platform::TouchBar&,
                                                                              const std::string& identifier) {
    const Identifiers& id = identifiers();
    if (identifier == id.back) {
        auto item = button(identifier, "NSImageNameTouchBarGoBackTemplate");
        // Back is greyed out during a recording, read at build time only.
        item->view()->setEnabled(!recording());
        return item;
    }
    if (identifier == id.takePhoto) {
        auto item = button(identifier, std::string(cameraImage));
        item->view()->setImageIsTemplate(true);
        item->view()->setBezelColor(kRed);
        return item;
    }
    if (identifier == id.recording) {
        auto item = button(identifier, recording() ? "NSImageNameTouchBarRecordStopTemplate"
                                                   : "NSImageNameTouchBarRecordStartTemplate");
        item->view()->setBezelColor(kRed);
        return item;
    }
    if (identifier == id.type) {
        auto item = std::make_shared<TouchBarSegmentedItem>(
            identifier,
            std::vector<std::string>{"NSImageNameTouchBarCommunicationVideoTemplate", std::string(cameraImage)},
            [this](TouchBarSegmentedItem& sender) { touchBarSelectionChanged(sender.selectedSegment()); });
        // Segment order matches the enum: 0 is the video icon, 1 the camera, so the mode's integer
        // is the segment; no action runs here.
        item->setSelectedSegment(int(storedMediaType(settings_)));
        item->setEnabled(!recording());
        return item;
    }
    // Identifiers not listed above get no item.
    return nullptr;
}

void WQMediaTouchBar::touchBarButtonClicked(platform::TouchBarButton* sender) {
    if (!sender || !sender->identifier() || !host_) return;
    const Identifiers& id = identifiers();
    const std::string& pressed = *sender->identifier();
    if (pressed == id.back) {
        host_->backAction();
    } else if (pressed == id.takePhoto || pressed == id.recording) {
        // Either button: the stored mode decides what the record action does.
        host_->recordAction();
    }
}

void WQMediaTouchBar::touchBarSelectionChanged(int selectedSegment) {
    // Any other segment, such as -1 for none, stores nothing.
    if (selectedSegment != 0 && selectedSegment != 1) return;
    storeMediaType(settings_, selectedSegment == 1 ? WQMediaType::photo : WQMediaType::video);
    if (host_) host_->applyMediaType();
}

}  // namespace parlivo
