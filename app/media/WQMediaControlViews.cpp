/*
 * Builds the camera's record controls on top of WQMediaControlModel: a four-digit time field, a
 * fixed-size control view holding the record button and that field, and a bottom bar that lays out
 * three child widgets. The control view owns its model, registers itself as the model's animator,
 * and after every state call runs sync() to copy the model's image, digits, visibility, opacity
 * and button x into the widgets. Moves and fades run through tovak::ViewAnimation, and moves_ and
 * fades_ count the running ones so that sync() and size allocation leave an animated property to
 * its animation. Animation callbacks hold a weak_ptr to alive_, so they do nothing once the view
 * is destroyed.
 */
#include "app/media/WQMediaControlViews.h"

#include <atkmm/object.h>
#include <gdkmm/pixbuf.h>

#include <algorithm>

#include "kit/ViewAnimation.h"
#include "app/controls/InterfaceFile.h"
#include "app/controls/ScreenStyle.h"
#include "platform/foundation/Localized.h"

namespace parlivo {
namespace {

// Every call to styled() passes this same sheet, and only the class name differs; "tnum" asks for
// tabular figures, so each digit label keeps the same width as the time changes.
constexpr const char* kStyle = R"(
            .media-time { border: 1px solid rgba(230, 230, 230, 0.8); border-radius: 10px;
                          padding: 2px 10px; background-color: rgba(0, 0, 0, 0.25); }
            .media-time label { color: white; font-size: 17px; font-feature-settings: "tnum"; }
            .media-record-button { padding: 0; border: none; background: none; box-shadow: none;
                                   min-width: 0; min-height: 0; }
            .media-record-button:disabled { opacity: 0.45; }
        )";

void styled(Gtk::Widget& widget, const char* className) { styleWithClass(widget, kStyle, className); }

}  // namespace

// --- the time ---

WQMediaTimeTextField::WQMediaTimeTextField() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
    styled(*this, "media-time");
    colon_.set_text(":");
    // Packing in this order puts the colon between minutes and ten seconds, giving mm:ss.
    for (Gtk::Label* label : {&tenMinutesTextField, &minutesTextField, &colon_, &tenSecondsTextField, &secondsTextField})
        pack_start(*label, Gtk::PACK_SHRINK);
    set_valign(Gtk::ALIGN_CENTER);
    // The field reads 00:00 before any time is set.
    resetDigits();
    show_all_children();
}

void WQMediaTimeTextField::resetDigits() {
    showDigits({"0", "0", "0", "0"});
}

void WQMediaTimeTextField::setTime(std::int64_t value, std::int32_t timescale) {
    // For example, value 754 with timescale 1 is 754 s, which gives "1", "2", "3", "4" and shows
    // 12:34.
    showDigits(mediaTimeDigits(value, timescale));
}

void WQMediaTimeTextField::showDigits(const std::array<std::string, 4>& digits) {
    tenMinutesTextField.set_text(digits[0]);
    minutesTextField.set_text(digits[1]);
    tenSecondsTextField.set_text(digits[2]);
    secondsTextField.set_text(digits[3]);
}

std::string WQMediaTimeTextField::text() const {
    // The ten-minutes label can hold several digits, so 6000 s reads "100:00".
    return tenMinutesTextField.get_text() + minutesTextField.get_text() + ":" + tenSecondsTextField.get_text() +
           secondsTextField.get_text();
}

// --- the control view ---

WQMediaControlView::WQMediaControlView() : model_(WQMediaControlModel::create()) {
    // Without its own window, the view draws in its parent's window.
    set_has_window(false);
    styled(recordButton_, "media-record-button");
    recordButton_.set_relief(Gtk::RELIEF_NONE);
    recordButton_.set_image(recordImage_);
    recordButton_.set_always_show_image(true);
    recordButton_.set_size_request(buttonSize, buttonSize);
    recordButton_.set_focus_on_click(false);
    // Vertically centred: (64 - 56) / 2 = 4.
    put(recordButton_, recordButtonPositionLeft, (height - buttonSize) / 2);
    // The time field sits at 14 + 56 + 14 = 84, beside the button's left place.
    put(timeTextField_, recordButtonPositionLeft + buttonSize + 14, 0);
    recordButton_.show_all();
    // A later show_all on an ancestor leaves the field alone, so only sync() and fadeTimeField
    // decide whether it is visible.
    timeTextField_.set_no_show_all(true);

    // Loaded: the button's place in the layout is its left place; the time starts hidden.
    model_->awakeFromNib(recordButtonPositionLeft);
    // The animator must be set before sync(), because later model steps call back into this view
    // through it.
    model_->setAnimator(this);
    sync();
}

WQMediaControlView::~WQMediaControlView() {
    *alive_ = false;
    // No later model step can reach this view through the animator pointer. alive_ goes with the
    // view's other members, which makes the weak pointers held by pending animation callbacks
    // expire.
    model_->setAnimator(nullptr);
}

void WQMediaControlView::get_preferred_width_vfunc(int& minimum, int& natural) const {
    // The width is fixed whatever the children ask for.
    minimum = natural = width;
}

void WQMediaControlView::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = height;
}

void WQMediaControlView::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    // While idle, layout() recentres the model's button x. With a width of 220 and a button of 56,
    // that gives 110 - 28 = 82.
    model_->layout(allocation.get_width(), buttonSize);
    // During a move, the animation's ticks own shownButtonX_, so the model's end value is taken
    // only when no move runs.
    if (moves_ == 0) shownButtonX_ = model_->recordButtonX();
    Gtk::Allocation button(allocation.get_x() + int(shownButtonX_), allocation.get_y() + (allocation.get_height() - buttonSize) / 2,
                           buttonSize, buttonSize);
    recordButton_.size_allocate(button);
    if (timeTextField_.get_visible()) {
        int minimumWidth = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0;
        timeTextField_.get_preferred_width(minimumWidth, naturalWidth);
        timeTextField_.get_preferred_height(minimumHeight, naturalHeight);
        // The field's x is fixed at 84 and does not follow the button's animated x.
        const int x = recordButtonPositionLeft + buttonSize + 14;
        Gtk::Allocation time(allocation.get_x() + x, allocation.get_y() + (allocation.get_height() - naturalHeight) / 2,
                             std::min(naturalWidth, std::max(0, allocation.get_width() - x)), naturalHeight);
        timeTextField_.size_allocate(time);
    }
}

void WQMediaControlView::setMediaType(WQMediaType type) {
    model_->setMediaType(type);
    // The model holds end values at once; if it starts an animation, its completion goes through
    // thenSync and syncs again.
    sync();
}

void WQMediaControlView::showRecordingState() {
    model_->showRecordingState();
    sync();
}

void WQMediaControlView::showIdleState() {
    model_->showIdleState();
    sync();
}

void WQMediaControlView::setTime(std::int64_t value, std::int32_t timescale) {
    model_->setTime(value, timescale);
    // Only the digits change here, so the rest of sync() is not needed.
    timeTextField_.showDigits(model_->digits());
}

void WQMediaControlView::moveRecordButton(double fromX, double toX, double duration, std::function<void()> completion) {
    // The counter rises before anything else, so sync() and on_size_allocate stop placing the
    // button from the model while the move runs.
    ++moves_;
    shownButtonX_ = fromX;
    queue_allocate();
    std::weak_ptr<bool> alive = alive_;
    tovak::ViewAnimation::run(
        G_OBJECT(recordButton_.gobj()), duration,
        [this, alive, fromX, toX](double progress) {
            if (alive.expired()) return;
            // Linear: a move from 82 to 14 is at 48 when progress is 0.5.
            shownButtonX_ = fromX + (toX - fromX) * progress;
            queue_allocate();
        },
        [this, alive, completion = thenSync(std::move(completion))] {
            if (alive.expired()) return;
            // The count drops before the completion runs, so the sync() inside it can settle x
            // unless the completion has already started another move.
            --moves_;
            completion();
        });
}

void WQMediaControlView::fadeTimeField(double fromAlpha, double toAlpha, double duration, std::function<void()> completion) {
    ++fades_;
    timeTextField_.set_opacity(fromAlpha);
    // The field is shown first so that a fade-in is visible from its first frame.
    timeTextField_.show();
    std::weak_ptr<bool> alive = alive_;
    tovak::ViewAnimation::run(
        G_OBJECT(timeTextField_.gobj()), duration,
        [this, alive, fromAlpha, toAlpha](double progress) {
            if (alive.expired()) return;
            timeTextField_.set_opacity(fromAlpha + (toAlpha - fromAlpha) * progress);
        },
        [this, alive, completion = thenSync(std::move(completion))] {
            if (alive.expired()) return;
            // As with moves, the counter drops before the wrapped completion syncs.
            --fades_;
            completion();
        });
}

std::function<void()> WQMediaControlView::thenSync(std::function<void()> completion) {
    // The model's completion runs first, and may change the phase or start the next animation.
    // Only then are the widgets synced, and only if the view still exists. An empty completion is
    // skipped.
    return [this, alive = std::weak_ptr<bool>(alive_), completion = std::move(completion)] {
        if (completion) completion();
        if (!alive.expired()) sync();
    };
}

void WQMediaControlView::sync() {
    // The image and accessible name are rebuilt only when the model's image name changes.
    if (imageName_ != model_->recordButtonImage()) {
        imageName_ = model_->recordButtonImage();
        recordImage_.set(resourceImage(imageName_, WQMediaControlView::buttonSize));
        // The button shows only a picture: screen readers (and tests driving the program) need
        // its name.
        const bool photo = imageName_ == WQMediaControlModel::photoImage;
        const bool stop = imageName_ == WQMediaControlModel::stopImage;
        // The photo image is read as "Take Photo", the stop image as "Stop Recording", and any
        // other image as "Record Video".
        recordButton_.get_accessible()->set_name(
            photo  ? platform::localized("CAMERA_TAKE_PHOTO", "Take Photo")
            : stop ? platform::localized("CAMERA_STOP_RECORDING", "Stop Recording")
                   : platform::localized("CAMERA_RECORD_VIDEO", "Record Video"));
    }
    timeTextField_.showDigits(model_->digits());
    if (model_->timeFieldHidden()) {
        // A running fade keeps the field shown until it ends.
        if (fades_ == 0) timeTextField_.hide();
    } else {
        timeTextField_.show();
        // The model's alpha is the fade's end value, so it is applied only when no fade would
        // overwrite it.
        if (fades_ == 0) timeTextField_.set_opacity(model_->timeFieldAlpha());
    }
    // The button x settles on the model's value after the last move ends, or after a layout change
    // while idle.
    if (moves_ == 0 && shownButtonX_ != model_->recordButtonX()) {
        shownButtonX_ = model_->recordButtonX();
        queue_allocate();
    }
}

// --- the bottom bar ---

WQMediaBottomView::WQMediaBottomView(Gtk::Widget& controlView, Gtk::Widget& leading, Gtk::Widget& trailing)
    : controlView_(controlView), leading_(leading), trailing_(trailing) {
    set_has_window(false);
    // Every child starts at 0,0; on_size_allocate gives each one its real place.
    put(leading_, 0, 0);
    put(controlView_, 0, 0);
    put(trailing_, 0, 0);
}

void WQMediaBottomView::get_preferred_height_vfunc(int& minimum, int& natural) const {
    // Only the height is fixed; the width comes from the parent.
    minimum = natural = height;
}

void WQMediaBottomView::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    // Each child gets its natural width and height, vertically centred, at x relative to the bar.
    // The lambda returns that width.
    auto place = [&](Gtk::Widget& child, double x) {
        int minimumWidth = 0, width = 0, minimumHeight = 0, childHeight = 0;
        child.get_preferred_width(minimumWidth, width);
        child.get_preferred_height(minimumHeight, childHeight);
        Gtk::Allocation at(allocation.get_x() + int(x), allocation.get_y() + (allocation.get_height() - childHeight) / 2,
                           width, childHeight);
        child.size_allocate(at);
        return width;
    };
    int minimum = 0, controlWidth = 0;
    controlView_.get_preferred_width(minimum, controlWidth);
    // The control view is centred: in a bar 400 wide, a 220-wide control view sits at 90.
    controlViewX_ = centredX(allocation.get_width(), controlWidth);
    place(controlView_, controlViewX_);
    place(leading_, sideMargin);
    int trailingWidth = 0;
    trailing_.get_preferred_width(minimum, trailingWidth);
    // The trailing child is right-aligned inside the margin: at a width of 400, a 40-wide child
    // sits at 342. The leading child sits at 18.
    place(trailing_, allocation.get_width() - sideMargin - trailingWidth);
}

}  // namespace parlivo
