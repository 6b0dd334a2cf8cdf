/*
 * Converts media times to four digit strings, centres widths, and runs the control model's state
 * machine. The model stores end values at once and hands the motion to its Animator. Each animated
 * step increments change_ and wraps its completion with ifStillCurrent, so a step begun later
 * voids any pending completion. Without an animator, every completion runs inline and a whole
 * sequence finishes within one call.
 */
#include "app/media/WQMediaControls.h"

#include <cmath>

namespace parlivo {

std::array<std::string, 4> mediaTimeDigits(std::int64_t value, std::int32_t timescale) {
    // A timescale of 0 would divide by zero.
    if (timescale == 0) return {"0", "0", "0", "0"};
    // Halves round away from zero: 1500 with timescale 1000 is 1.5, which becomes 2.
    const double seconds = std::round(double(value) / double(timescale));
    // Beyond this a whole number of seconds no longer fits.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.0e18) return {"0", "0", "0", "0"};
    const auto whole = std::int64_t(seconds);
    // whole / 600 is not taken modulo 10, so the ten minutes can exceed 9.
    return {std::to_string(whole / 600), std::to_string((whole / 60) % 10), std::to_string((whole % 60) / 10),
            std::to_string(whole % 10)};
}

double centredX(double parentWidth, double childWidth) {
    return parentWidth * 0.5 - childWidth * 0.5;
}

std::shared_ptr<WQMediaControlModel> WQMediaControlModel::create() {
    return std::shared_ptr<WQMediaControlModel>(new WQMediaControlModel());
}

void WQMediaControlModel::awakeFromNib(double recordButtonX) {
    recordButtonX_ = recordButtonX;
    // The first x is also stored as the left place, which left() prefers from then on.
    positionLeft_ = recordButtonX;
    phase_ = Phase::idle;
}

void WQMediaControlModel::layout(double viewWidth, double recordButtonWidth) {
    viewWidth_ = viewWidth;
    buttonWidth_ = recordButtonWidth;
    // Only while the time is hidden does the button follow the width; a move already toward the
    // centre gets its target updated.
    if (timeFieldHidden()) recordButtonX_ = centred();
}

void WQMediaControlModel::setMediaType(WQMediaType type) {
    // While recording, the stop image stays whatever media type is set.
    if (!timeFieldHidden()) return;  // the stop image stays while a time is on show
    image_ = type == WQMediaType::photo ? photoImage : videoImage;
}

void WQMediaControlModel::showRecordingState() {
    resetDigits();
    image_ = stopImage;
    showTimeField();
}

void WQMediaControlModel::showTimeField() {
    // From the hidden state the steps are: move left, then fade in, then the recording phase. The
    // inner ifStillCurrent is made inside the outer completion with no increment between them, so
    // both carry the same change number.
    if (timeFieldHidden()) {
        ++change_;
        timeFieldAlpha_ = 0;
        phase_ = Phase::movingLeft;
        moveButton(centred(), left(), ifStillCurrent([](WQMediaControlModel& self) {
                       self.phase_ = Phase::fadingIn;
                       self.fadeTime(1, self.ifStillCurrent([](WQMediaControlModel& s) { s.phase_ = Phase::recording; }));
                   }));
    } else if (phase_ == Phase::fadingOut) {
        // Recording again before the time had gone: bring it back where it is.
        ++change_;
        phase_ = Phase::fadingIn;
        fadeTime(1, ifStillCurrent([](WQMediaControlModel& self) { self.phase_ = Phase::recording; }));
    }
}

void WQMediaControlModel::showIdleState() {
    resetDigits();
    // An idle state that is already fading out is not restarted; otherwise the fade-out is
    // followed by the move to the centre.
    if (!timeFieldHidden() && phase_ != Phase::fadingOut) {
        ++change_;
        phase_ = Phase::fadingOut;
        fadeTime(0, ifStillCurrent([](WQMediaControlModel& self) { self.centerRecordButton(); }));
    }
    image_ = videoImage;
}

void WQMediaControlModel::centerRecordButton() {
    // The increment voids the fade-out's pending completion, if one remains, along with any
    // earlier step's completion.
    ++change_;
    phase_ = Phase::movingToCentre;
    moveButton(left(), centred(), ifStillCurrent([](WQMediaControlModel& self) { self.phase_ = Phase::idle; }));
}

void WQMediaControlModel::resetDigits() {
    digits_ = {"0", "0", "0", "0"};
}

void WQMediaControlModel::setTime(std::int64_t value, std::int32_t timescale) {
    digits_ = mediaTimeDigits(value, timescale);
}

void WQMediaControlModel::moveButton(double from, double to, std::function<void()> then) {
    // The model's x becomes the target at once; only the shown x moves over time.
    recordButtonX_ = to;
    if (animator_)
        animator_->moveRecordButton(from, to, animationDuration, std::move(then));
    else
        then();
}

void WQMediaControlModel::fadeTime(double to, std::function<void()> then) {
    // The fade starts from the last end value, so a fade-in begun during a fade-out animates from
    // 0 to 1.
    const double from = timeFieldAlpha_;
    timeFieldAlpha_ = to;
    if (animator_)
        animator_->fadeTimeField(from, to, animationDuration, std::move(then));
    else
        then();
}

std::function<void()> WQMediaControlModel::ifStillCurrent(std::function<void(WQMediaControlModel&)> then) {
    // weak_from_this needs the model to be owned by a shared_ptr, which create() and the private
    // constructor guarantee. The current change number is captured here.
    return [weak = weak_from_this(), change = change_, then = std::move(then)] {
        auto self = weak.lock();
        if (self && self->change_ == change) then(*self);
    };
}

}  // namespace parlivo
