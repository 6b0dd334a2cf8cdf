#include "app/controls/ScreenStyle.h"

#include <gdkmm/screen.h>
#include <glibmm/error.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <set>

#include <string>

#include "platform/foundation/Log.h"

namespace parlivo {

namespace {

// Adwaita dims secondary text to 55 %: 3.2:1 on its light ground, 4.4:1 on its dark one; at 75 %
// it reads at 5.5:1 and 6.7:1. Its error red (#cc0000) is 2.1:1 on its dark ground: drawn 60 % of
// the way to the text colour it stays red, and reads at 5:1 on the dark ground and 10:1 on the
// light one, whatever the variant, since the text colour is the variant's own. Its suggested
// button is white on #3584e4 (4.0:1) and its destructive one white on a lighter red when hovered
// (4.3:1): grounds of the theme's own colours made darker carry the white text at 4.7:1 or more,
// hovered or not.
constexpr const char* kProgramStyle = R"css(
.dim-label { opacity: 0.75; }
label.error { color: mix(@error_color, @theme_fg_color, 0.6); }
button.suggested-action:not(:disabled) {
    background-image: none; background-color: shade(@theme_selected_bg_color, 0.8);
    border-color: shade(@theme_selected_bg_color, 0.6); }
button.suggested-action:not(:disabled):hover { background-color: shade(@theme_selected_bg_color, 0.88); }
button.suggested-action:not(:disabled):active,
button.suggested-action:not(:disabled):checked { background-color: shade(@theme_selected_bg_color, 0.7); }
button.destructive-action:not(:disabled) {
    background-image: none; background-color: @error_color; border-color: shade(@error_color, 0.7); }
button.destructive-action:not(:disabled):hover { background-color: shade(@error_color, 1.08); }
button.destructive-action:not(:disabled):active,
button.destructive-action:not(:disabled):checked { background-color: shade(@error_color, 0.85); }
)css";

void install(const char* css) {
    static auto* installed = new std::set<const char*>();
    if (installed->count(css)) return;
    auto screen = Gdk::Screen::get_default();
    if (!screen) return;
    auto provider = Gtk::CssProvider::create();
    try {
        provider->load_from_data(css);
    } catch (const Glib::Error& error) {
        // Our own text: a mistake in it leaves the theme's look, never a crash.
        platform::systemLog("ScreenStyle: style rules not loaded: " + std::string(error.what()),
                            platform::LogLevel::warning);
    }
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed->insert(css);
}

}  // namespace

const char* programStyle() { return kProgramStyle; }

void installProgramStyle() { install(kProgramStyle); }

void installScreenStyle(const char* css) {
    installProgramStyle();
    install(css);
}

void styleWithClass(Gtk::Widget& widget, const char* css, const char* className) {
    installScreenStyle(css);
    widget.get_style_context()->add_class(className);
}

}  // namespace parlivo
