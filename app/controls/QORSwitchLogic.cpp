/*
 * The switch's state without a display. Changes from the program go through setChecked, and the
 * user's go through userSet, which refuses them all while the switch is disabled. A mouse press
 * marks the switch active, drags record which half of the track the pointer is over, and the
 * release decides the new state and clears that tracking. knobRect and frame turn the current
 * flags into the geometry and colours the widget draws.
 */
#include "app/controls/QORSwitchLogic.h"

#include <algorithm>

namespace parlivo {

using controls::Color;
using controls::Rect;

bool QORSwitchLogic::setChecked(bool checked) {
    if (checked_ == checked) return false;
    checked_ = checked;
    return true;
}

bool QORSwitchLogic::userSet(bool checked) {
    if (!enabled_) return false;
    return setChecked(checked);
}

void QORSwitchLogic::mouseDown() {
    if (!enabled_) return;
    active_ = true;
}

void QORSwitchLogic::mouseDragged(double x, double trackWidth) {
    if (!enabled_ || !active_) return;
    dragged_ = true;
    // The split is at exactly half the width: in a 40-wide track, x = 20 counts as on and x = 19.9
    // as off.
    draggingTowardsOn_ = x >= trackWidth / 2;
}

bool QORSwitchLogic::mouseUp() {
    // Only a press that began on the switch decides anything; the flags go in every case, so a
    // switch disabled while pressed does not stay stretched.
    const bool pressed = active_;
    // Read before cancelTracking, which clears both dragged_ and draggingTowardsOn_.
    const bool towardsOn = dragged_ ? draggingTowardsOn_ : !checked_;
    cancelTracking();
    if (!pressed) return false;
    return userSet(towardsOn);
}

void QORSwitchLogic::cancelTracking() {
    active_ = false;
    dragged_ = false;
    draggingTowardsOn_ = false;
}

// When the switch is already off, this answers false without reaching userSet.
bool QORSwitchLogic::moveLeft() { return checked_ && userSet(false); }

bool QORSwitchLogic::moveRight() { return !checked_ && userSet(true); }

bool QORSwitchLogic::toggle() { return userSet(!checked_); }

bool QORSwitchLogic::setCheckedByUser(bool checked) { return userSet(checked); }

Rect QORSwitchLogic::knobRect(double width, double height, bool pressed, bool onSide) {
    const double knobHeight = std::max(0.0, height - 2 * knobInset);
    const double inner = std::max(0.0, width - 2 * knobInset);
    // Example for a 40 x 22 track: the knob is 20 high and the inner width is 38, so the knob is
    // 38 / 1.618 ≈ 23.49 wide at rest and 38 / 1.38 ≈ 27.54 wide while pressed; on the on side at
    // rest, x = 40 − 23.49 − 1 = 15.51.
    const double knobWidth = inner / (pressed ? knobWidthDivisorPressed : knobWidthDivisorAtRest);
    const double x = onSide ? width - knobWidth - knobInset : knobInset;
    return {x, knobInset, knobWidth, knobHeight};
}

Rect QORSwitchLogic::knobRect(double width, double height) const {
    return knobRect(width, height, active_, showsOn());
}

QORSwitchFrame QORSwitchLogic::frame(double width, double height, std::optional<Color> tint,
                                     std::optional<Color> borderOverride) const {
    const Color tintColor = tint.value_or(defaultTint);
    QORSwitchFrame frame;
    frame.knob = knobRect(width, height);
    if (showsOn()) {
        frame.border = borderOverride.value_or(tintColor);
        frame.fill = tintColor;
    } else {
        frame.border = borderOverride.value_or(offBorder);
        frame.fill = tintColor.withAlpha(0);  // clear; fading to it keeps the hue
    }
    frame.opacity = enabled_ ? enabledOpacity : disabledOpacity;
    return frame;
}

}  // namespace parlivo
