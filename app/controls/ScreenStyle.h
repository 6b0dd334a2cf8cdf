#pragma once

namespace Gtk {
class Widget;
}

namespace parlivo {

// Our own style rules for every window on the default screen, above the theme's. Each text is
// added once, the first time it is asked for while there is a screen (the text is a literal that
// lives as long as the program; its address is what is remembered). Main thread only.
void installScreenStyle(const char* css);

// Installs `css` as above and puts `className` on the widget.
void styleWithClass(Gtk::Widget& widget, const char* css, const char* className);

// The program's own rules for every window, above the theme's, so that every text reads at a
// contrast of at least 4.5:1 (WCAG AA) on its ground in the light and the dark variant alike.
// Installed with the first interface file and the first screen style, and at start-up.
void installProgramStyle();
const char* programStyle();

}  // namespace parlivo
