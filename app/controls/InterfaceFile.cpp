/*
 * Builds paths under kResourcePrefix and loads interface files and SVG images from the program's
 * GResource bundle. load treats a broken or missing interface file as fatal, tryLoad logs it and
 * returns nothing, and resourceImage returns an empty pointer. Every InterfaceFile that is made
 * installs the program style first.
 */
#include "app/controls/InterfaceFile.h"

#include <glib.h>

#include "app/controls/ScreenStyle.h"
#include "platform/foundation/Log.h"

namespace parlivo {

namespace {

// For example, "main" becomes the prefix followed by "ui/main.ui".
std::string uiPath(std::string_view name) { return resourcePath("ui/" + std::string(name) + ".ui"); }

}  // namespace

std::string resourcePath(std::string_view relative) { return std::string(kResourcePrefix) + std::string(relative); }

Glib::RefPtr<Gdk::Pixbuf> resourceImage(std::string_view name, int size) {
    try {
        // The SVG is rendered to a size × size square.
        return Gdk::Pixbuf::create_from_resource(resourcePath("images/" + std::string(name) + ".svg"), size, size);
    } catch (const Glib::Error&) {
        // A missing or undecodable image gives an empty pointer instead of an exception.
        return {};
    }
}

InterfaceFile::InterfaceFile(std::string name, Glib::RefPtr<Gtk::Builder> builder)
    : name_(std::move(name)), builder_(std::move(builder)) {
    // The views drawn from interface files read as the program's style sheet wants them.
    installProgramStyle();
}

InterfaceFile InterfaceFile::load(std::string_view name) {
    const std::string path = uiPath(name);
    try {
        return InterfaceFile(std::string(name), Gtk::Builder::create_from_resource(path));
    } catch (const Glib::Error& error) {
        // g_error aborts the program, so no return is needed after it.
        g_error("Could not load the interface file %s: %s", path.c_str(), error.what().c_str());
    }
}

std::optional<InterfaceFile> InterfaceFile::tryLoad(std::string_view name, std::string_view what) {
    try {
        return InterfaceFile(std::string(name), Gtk::Builder::create_from_resource(uiPath(name)));
    } catch (const Glib::Error& error) {
        // `what` names the file for the log, and GLib's error text follows it.
        platform::systemLog("Error: could not load " + std::string(what) + ": " + std::string(error.what()),
                            platform::LogLevel::error);
        return std::nullopt;
    }
}

// Asks the C builder directly, so a missing id gives null rather than an exception.
bool InterfaceFile::has(const char* name) const { return gtk_builder_get_object(builder_->gobj(), name) != nullptr; }

void InterfaceFile::missingOutlet(const char* name) const {
    // Fatal: g_error aborts.
    g_error("The interface file %s.ui lacks the outlet \"%s\"", name_.c_str(), name);
}

}  // namespace parlivo
