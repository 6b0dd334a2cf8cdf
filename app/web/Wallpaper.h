#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/settings/TrellikWebViewDelegate.h"

namespace parlivo {

// The chat wallpaper the user chose: "wallpaper.jpg" in the user-content folder, and the page
// told of each change. A failed write keeps the old file (and says so in the log). The shell
// makes it beside the settings model and hands it to the Sounds and Appearance pane. Main
// thread only.
class Wallpaper {
public:
    // Where the wallpaper is kept; the page and the preferences read it there.
    static std::filesystem::path file();

    // `webView` finds the settings model's web-view delegate as it is at the moment.
    explicit Wallpaper(WebViewDelegateSource webView) : webView_(std::move(webView)) {}

    // Stores (or with none removes) the wallpaper, then tells the page.
    void set(const std::optional<std::vector<std::uint8_t>>& jpegData);

private:
    WebViewDelegateSource webView_;
};

}  // namespace parlivo
