#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/foundation/ObserverToken.h"

namespace parlivo {

class Settings;
class Trellik;

// What the page and its windows get of the settings: one table from each setting they follow to
// what applying it does. A setting reaches the page this way only: its key's signal (or, for the
// in-memory stealth state, the model's signal) runs the row, once per change; no setter tells the
// page. Main thread only.
namespace pagesettings {

enum class Apply {
    pageAppearance,    // the page's zoom ("kFontSize") and style ("kVisualStyle")
    windowAppearance,  // the windows' and the alert centre's light or dark variant
    doNotDisturb,      // "doNotDisturbEnabled" to the page
    stealthMode,       // whether the page shows its content under the pointer in stealth mode
};

struct Row {
    std::string_view setting;
    std::function<platform::ObserverToken(std::function<void()>)> observe;
    std::vector<Apply> applies;  // in this order
};

std::vector<Row> table(const Settings& settings, const Trellik& trellik);

// Follows every row of the table: `apply` runs for each of a row's applies when its setting
// changes. The tokens end it.
std::vector<platform::ObserverToken> follow(const Settings& settings, const Trellik& trellik,
                                            std::function<void(Apply)> apply);

}  // namespace pagesettings

}  // namespace parlivo
