/*
 * Turns pointer and click events into popover commands and picks the drawing colours from two
 * flags: whether the pointer is inside and whether the popover is shown.
 */
#include "app/controls/InfoButtonLogic.h"

namespace parlivo {

using controls::Color;

InfoButtonLogic::PopoverCommand InfoButtonLogic::mouseEntered() {
    mouseInside_ = true;
    // When the popover is already open (a click opened it), entering asks for nothing more.
    if (!showOnHover || popoverShown_) return PopoverCommand::none;
    return PopoverCommand::show;
}

InfoButtonLogic::PopoverCommand InfoButtonLogic::mouseExited() {
    mouseInside_ = false;
    // Without showOnHover, leaving never closes a popover that a click opened.
    if (!showOnHover || !popoverShown_) return PopoverCommand::none;
    return PopoverCommand::close;
}

InfoButtonLogic::PopoverCommand InfoButtonLogic::clicked() {
    return popoverShown_ ? PopoverCommand::close : PopoverCommand::show;
}

Color InfoButtonLogic::circleColor(const Color& primary) const {
    // A primary alpha of 1.0, dimmed, becomes 0.35.
    return mouseInside_ || popoverShown_ ? primary : primary.withAlpha(primary.alpha * dimmedAlpha);
}

Color InfoButtonLogic::markColor(const Color& primary, const Color& secondary) const {
    if (fillMode) return secondary;
    // In outline mode only the pointer brightens the mark; an open popover alone does not.
    return mouseInside_ ? primary : primary.withAlpha(primary.alpha * dimmedAlpha);
}

}  // namespace parlivo
