/*
 * Holds the main window's arithmetic and decisions, kept free of GTK: stealth opacity, the shake
 * animation, the full-screen restore choice, the saved frame's text form and the drag strip's
 * upper limit. followSettings turns each of two settings-model signals into one WindowApply value,
 * and the caller keeps the returned tokens for as long as it follows them. shakePath builds the
 * points of a shake, and shakePosition interpolates along them over time.
 */
#include "app/shell/MainWindowLogic.h"

#include <charconv>

#include "app/settings/Trellik.h"

namespace parlivo::mainwindow {

std::vector<platform::ObserverToken> followSettings(const Trellik& trellik, std::function<void(WindowApply)> apply) {
    std::vector<platform::ObserverToken> tokens;
    // The stealth signal covers the state and "privacyStealthModeAlpha" alike.
    tokens.push_back(trellik.observePrivacyStealthModeActive([apply] { apply(WindowApply::stealthMode); }));
    tokens.push_back(trellik.observeWindowMode([apply] { apply(WindowApply::windowMode); }));
    return tokens;
}

double stealthAlpha(bool stealthActive, double storedAlpha) {
    // Maps a stored alpha of 0 to 0.2 and of 1 to 1.0; 0.5 gives 0.6.
    return stealthActive ? 0.2 + 0.8 * storedAlpha : 1.0;
}

std::vector<WindowPoint> shakePath(double x, double y, double width) {
    // A window 800 wide swings 24 pixels to each side.
    const double d = 0.03 * width;
    std::vector<WindowPoint> path{{x, y}};
    for (int pair = 0; pair < 4; ++pair) {
        path.push_back({x - d, y});
        path.push_back({x + d, y});
    }
    path.push_back({x, y});  // closing the path
    return path;
}

WindowPoint shakePosition(const std::vector<WindowPoint>& path, double elapsed, double duration) {
    if (path.empty()) return {};
    if (path.size() == 1 || elapsed <= 0) return path.front();
    if (elapsed >= duration) return path.back();
    const double segments = static_cast<double>(path.size() - 1);
    // With ten points and a 0.7-second shake, 0.35 seconds gives a progress of 4.5: halfway from
    // point 4 to point 5. Because elapsed is below duration, index + 1 stays within the path.
    const double progress = elapsed / duration * segments;
    const auto index = static_cast<std::size_t>(progress);
    const double t = progress - static_cast<double>(index);
    const WindowPoint& a = path[index];
    const WindowPoint& b = path[index + 1];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

RestoreDecision restoreDecision(bool showDockIcon, bool wasOnScreen, bool wasFullScreen) {
    // The first failing condition picks the debug line, so its number shows which check stopped
    // the restore.
    if (showDockIcon) return {false, "Not restoring manually (0)"};
    if (!wasOnScreen) return {false, "Not restoring manually (1)"};
    if (!wasFullScreen) return {false, "Not restoring manually (2)"};
    return {true, "Manually restoring window"};
}

std::string frameString(const WindowFrame& frame) {
    // Integers only: no locale can change how they are written.
    return std::to_string(frame.x) + " " + std::to_string(frame.y) + " " + std::to_string(frame.width) + " " +
           std::to_string(frame.height);
}

std::optional<WindowFrame> parseFrameString(std::string_view text) {
    int values[4];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        while (p < end && *p == ' ') ++p;
        auto [next, error] = std::from_chars(p, end, values[i]);
        // A field that is missing or not numeric rejects the whole string.
        if (error != std::errc() || next == p) return std::nullopt;
        p = next;
    }
    while (p < end && *p == ' ') ++p;
    // Trailing text after four numbers, or a zero or negative size, gives none; "10 20 0 300" is
    // rejected.
    if (p != end || values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return WindowFrame{values[0], values[1], values[2], values[3]};
}

std::string frameDefaultsKey(std::string_view autosaveName) { return "NSWindow Frame " + std::string(autosaveName); }

WindowPoint dragOrigin(WindowPoint pointer, WindowPoint initialLocation, double screenTop, double stripHeight,
                       double windowHeight) {
    WindowPoint origin{pointer.x - initialLocation.x, pointer.y - initialLocation.y};
    // With screen top 0, strip 30 and window 600, origin.y may rise no higher than −570, which
    // leaves 30 pixels of the window below the top edge.
    const double highest = screenTop + stripHeight - windowHeight;
    if (origin.y < highest) origin.y = highest;
    return origin;
}

}  // namespace parlivo::mainwindow
