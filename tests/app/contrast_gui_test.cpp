// Every text of the program's own views reads at WCAG AA contrast (4.5:1) in every visual style:
// the preference panes (all their pages, the notes shown only sometimes among them), the lock
// screen with its messages, the connection-error screen, the about window, the menu bar and the
// popovers (help, alert). Each label's colour is GTK's as the theme and the program's style
// sheets resolve it, faded by the opacity of the label and its ancestors (a dimmed label), over
// the background its ancestors paint. Text of a control that is switched off is left out, as WCAG
// does.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunLoop.h"
#include "tests/app/WidgetLookup.h"
#include "app/config/DynamicDataErrorViewController.h"
#include "app/controls/InfoButton.h"
#include "app/controls/ZOAAlertPopover.h"
#include "app/preferences/PreferencePanes.h"
#include "app/privacy/PrivacyViewController.h"
#include "app/settings/Enums.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/shell/MainMenu.h"
#include "app/shell/MenuBarView.h"
#include "app/shell/PreferencesWindowController.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/VEXAboutWindowController.h"
#include "platform/ui/Appearance.h"

using namespace parlivo;

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};

// A colour with `alpha` laid over `ground`, as cairo composes (in sRGB values).
Colour over(const Gdk::RGBA& top, double alpha, Colour ground) {
    return {top.get_red() * alpha + ground.r * (1 - alpha), top.get_green() * alpha + ground.g * (1 - alpha),
            top.get_blue() * alpha + ground.b * (1 - alpha)};
}

// WCAG 2: relative luminance, and the contrast ratio of two colours.
double luminance(Colour c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double contrast(Colour a, Colour b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

std::string hex(Colour c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                  int(std::lround(c.b * 255)));
    return text;
}

double cssOpacity(Gtk::Widget& widget) {
    GtkStyleContext* context = gtk_widget_get_style_context(widget.gobj());
    double opacity = 1;
    gtk_style_context_get(context, gtk_style_context_get_state(context), "opacity", &opacity, nullptr);
    return opacity;
}

// What the widget paints as its ground, at its middle: its background colour and image (a
// button's gradient) as GTK renders them.
Gdk::RGBA background(Gtk::Widget& widget) {
    GtkStyleContext* context = gtk_widget_get_style_context(widget.gobj());
    const int width = std::max(widget.get_allocated_width(), 8), height = std::max(widget.get_allocated_height(), 8);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_render_background(context, cr, 0, 0, width, height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) + (height / 2) * cairo_image_surface_get_stride(surface);
    const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[width / 2];
    cairo_surface_destroy(surface);
    const double alpha = (pixel >> 24 & 0xff) / 255.0;
    if (alpha == 0) return Gdk::RGBA("rgba(0,0,0,0)");
    // Premultiplied in the surface.
    Gdk::RGBA colour;
    colour.set_rgba((pixel >> 16 & 0xff) / 255.0 / alpha, (pixel >> 8 & 0xff) / 255.0 / alpha,
                    (pixel & 0xff) / 255.0 / alpha, alpha);
    return colour;
}

// What one label shows: its colour over its ground, and how it is named in a failure.
struct Reading {
    std::string label;
    Colour text, ground;
    double ratio = 0;
};

Reading read(Gtk::Label& label) {
    std::vector<Gtk::Widget*> chain;  // the label up to its toplevel
    for (Gtk::Widget* widget = &label; widget; widget = widget->get_parent()) chain.push_back(widget);
    // The toplevel's own ground, then every ancestor's paint over it, downwards.
    Colour ground{1, 1, 1};
    double opacity = 1;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Gdk::RGBA paint = background(**it);
        if (paint.get_alpha() > 0) ground = over(paint, paint.get_alpha(), ground);
        opacity *= cssOpacity(**it);
    }
    const Gdk::RGBA colour = label.get_style_context()->get_color(label.get_style_context()->get_state());
    Reading reading;
    const char* id = gtk_buildable_get_name(GTK_BUILDABLE(label.gobj()));
    reading.label = (id ? std::string(id) + " " : std::string()) + "\"" + label.get_text().substr(0, 40) + "\"";
    reading.text = over(colour, colour.get_alpha() * opacity, ground);
    reading.ground = ground;
    reading.ratio = contrast(reading.text, reading.ground);
    return reading;
}

void collectLabels(Gtk::Widget& root, std::vector<Gtk::Label*>& found) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root)) found.push_back(label);
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        // Every child, pages not on screen and notes not shown included.
        std::vector<Gtk::Widget*> children;
        gtk_container_forall(
            container->gobj(),
            [](GtkWidget* child, gpointer list) {
                static_cast<std::vector<Gtk::Widget*>*>(list)->push_back(Glib::wrap(child));
            },
            &children);
        for (auto* child : children) collectLabels(*child, found);
    }
    if (auto* menuItem = dynamic_cast<Gtk::MenuItem*>(&root))
        if (auto* submenu = menuItem->get_submenu()) collectLabels(*submenu, found);
}

class ContrastTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
        registerPreferencePanes(connectedSettingsModel().trellik, connectedSettingsModel().privacyLock,
                                connectedSettingsModel().wallpaper);
    }

    // The texts of every view in the style the settings hold now.
    std::vector<Reading> readEveryView() {
        std::vector<Reading> readings;
        auto readAll = [&](Gtk::Widget& root) {
            std::vector<Gtk::Label*> labels;
            collectLabels(root, labels);
            for (auto* label : labels)
                if (label->is_sensitive() && !label->get_text().empty()) readings.push_back(read(*label));
        };

        std::vector<std::unique_ptr<PreferencesPane>> panes;
        for (const char* id : {"General", "Privacy", "Sounds and Appearance"}) panes.push_back(makePreferencesPane(id));
        PreferencesWindowController preferences(std::move(panes), "Preferences");
        preferences.showWindow();
        readAll(*preferences.window());
        // The help buttons' popovers, once opened.
        for (const auto& pane : preferences.panes()) {
            preferences.selectPane(pane->paneIdentifier());
            std::vector<InfoButton*> helps;
            std::function<void(Gtk::Widget&)> findHelps = [&](Gtk::Widget& widget) {
                if (auto* help = dynamic_cast<InfoButton*>(&widget)) helps.push_back(help);
                if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
                    for (auto* child : container->get_children()) findHelps(*child);
            };
            findHelps(pane->view());
            for (auto* help : helps) {
                help->click();
                if (help->popover()) readAll(*help->popover());
                help->click();
            }
        }

        Gtk::Window lockWindow;
        auto lock = PrivacyViewController::create(Trellik::shared(), connectedSettingsModel().privacyLock);
        lockWindow.add(lock->view());
        lockWindow.show_all();
        // Its message line, as after a wrong password.
        if (auto* message = testsupport::findWidget<Gtk::Label>(lock->view(), "messageLabel"))
            message->set_text("Wrong password. Try again.");
        readAll(lockWindow);

        Gtk::Window errorWindow;
        auto error = DynamicDataErrorViewController::create(*connectedSettingsModel().configuration,
                                                            connectedSettingsModel().diagnosis);
        errorWindow.add(error->view());
        errorWindow.show_all();
        readAll(errorWindow);

        VEXAboutWindowController about;
        about.showWindow();
        if (about.window()) readAll(*about.window());

        Gtk::Window menuWindow;
        MainMenu menu;
        MenuBarView bar(menu.bar);
        menuWindow.add(bar.widget());
        menuWindow.show_all();
        readAll(menuWindow);

        Gtk::Button anchor("Forgot password?");
        Gtk::Window alertWindow;
        alertWindow.add(anchor);
        alertWindow.show_all();
        auto alert = ZOAAlertPopover::create(
            {"Disable privacy mode?", "You will be logged out of WhatsApp.", {"Proceed", "Cancel"}, ZOAAlert::Style::critical},
            {});
        alert->showRelativeTo(Gdk::Rectangle(), anchor, ZOAAlertPopover::RectEdge::maxY);
        if (alert->popover()) readAll(*alert->popover());
        alert->close();

        lockWindow.remove();
        errorWindow.remove();
        menuWindow.remove();
        preferences.close();
        testsupport::drainIdleWork();
        return readings;
    }
};

}  // namespace

TEST_F(ContrastTest, EveryTextMeetsAAInEveryVisualStyle) {
    Trellik& trellik = Trellik::shared();
    const Settings& settings = trellik.settings();
    for (VisualStyle style : allCases<VisualStyle>()) {
        trellik.setVisualStyle(style);
        const std::string appearance(settings.visualAppearance());
        SCOPED_TRACE(title(style) + " (" + appearance + ")");
        platform::Appearance::apply(appearance);
        ASSERT_TRUE(testsupport::drainIdleWork());
        const auto readings = readEveryView();
        EXPECT_GT(readings.size(), 60u) << "the views' texts were found";
        for (const auto& reading : readings)
            EXPECT_GE(reading.ratio, 4.5) << reading.label << ": " << hex(reading.text) << " on " << hex(reading.ground);
    }
}
