#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <deque>
#include <vector>

#include "app/controls/InterfaceFile.h"
#include "app/controls/SettingBinding.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "platform/foundation/ObserverToken.h"

namespace parlivo {

class SettingKey;

// What the preference panes share: their interface file, the bindings of their controls to the
// settings (each control shows its setting as it changes, wherever it was changed, and writes the
// user's change), and the rules that grey controls out, applied again as the settings they depend
// on change. No pane fills itself as a whole on a change. Main thread only.
class PaneSupport {
public:
    // Loads the interface file ui/`interfaceName`.ui; a file that does not load is a programming
    // error that stops the program.
    // `model` writes the keys it owns for the controls bound to them.
    PaneSupport(std::string_view interfaceName, Trellik& model)
        : file_(InterfaceFile::load(interfaceName)), model_(model) {}
    PaneSupport(const PaneSupport&) = delete;
    PaneSupport& operator=(const PaneSupport&) = delete;

    // The pane's interface file, whose outlets it takes.
    const InterfaceFile& file() const { return file_; }

    // Binds a control to its setting for the pane's life (SettingBinding::bind's arguments).
    template <class... Arguments>
    SettingBinding& bind(Arguments&&... arguments) {
        return bindings_.emplace_back(SettingBinding::bind(std::forward<Arguments>(arguments)...));
    }
    // A control bound to a key the settings model owns: the model's setter writes it.
    template <class Control, class T>
    SettingBinding& bind(Control& control, const ModelSetting<T>& setting) {
        return bindings_.emplace_back(SettingBinding::bind(control, setting, model_.writer(setting)));
    }
    // The model's writer of a key it owns, for a pane that wraps it (the Privacy pane's "not
    // while locked").
    template <class T>
    auto writer(const ModelSetting<T>& setting) {
        return model_.writer(setting);
    }
    // Runs `apply` now and after every change of any of `settings`.
    void follow(std::initializer_list<const SettingKey*> settings, std::function<void()> apply);
    // Keeps an observation for the pane's life.
    void keep(platform::ObserverToken observation) { observations_.push_back(std::move(observation)); }
    // Shows every bound control's setting again (nothing is written).
    void showAll() const;

private:
    InterfaceFile file_;
    Trellik& model_;
    // After the file: they go before the widgets they are bound to.
    std::deque<SettingBinding> bindings_;  // a deque: a binding stays where it is as others come
    std::vector<platform::ObserverToken> observations_;
};

}  // namespace parlivo
