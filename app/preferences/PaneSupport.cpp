/*
 * Runs a pane's grey-out rules at once and after each change, and shows every binding's setting
 * again.
 */
#include "app/preferences/PaneSupport.h"

#include "app/settings/Settings.h"

namespace parlivo {

void PaneSupport::follow(std::initializer_list<const SettingKey*> settings, std::function<void()> apply) {
    // The first run comes before observing, so the controls are right before any change arrives.
    apply();
    observations_.push_back(Settings::observe(settings, std::move(apply)));
}

void PaneSupport::showAll() const {
    for (const auto& binding : bindings_) binding.show();
}

}  // namespace parlivo
