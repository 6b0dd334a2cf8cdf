/*
 * Binds a control and a setting both ways, through make alone. Each bind overload supplies three
 * closures for its kind of control: show writes the stored value into the control, take hands the
 * control's value to the writer, and connect hooks the control's change signal. make keeps show
 * and take in a shared State and connects both the control's signal and the setting's observer
 * through weak pointers. It then shows the stored value once. The showing flag keeps the control's
 * own change signal, fired while a value is shown, from being taken as the user's.
 */
#include "app/controls/SettingBinding.h"

#include <cmath>

namespace parlivo {

struct SettingBinding::State {
    std::function<void()> show;
    std::function<void()> take;
    // While the control is being shown the setting's value: its own change signal is no user's.
    bool showing = false;

    void showStored() {
        showing = true;
        show();
        showing = false;
    }
};

SettingBinding SettingBinding::make(const SettingKey& setting, std::function<void()> show, std::function<void()> take,
                                    const std::function<sigc::connection(std::function<void()>)>& connect) {
    SettingBinding binding;
    // The State lives only as long as this binding holds it. The closures keep weak pointers, so
    // once the binding lets go they find nothing and return.
    auto state = std::make_shared<State>(State{std::move(show), std::move(take)});
    binding.state_ = state;
    std::weak_ptr<State> weak = state;
    binding.connection_ = connect([weak] {
        auto state = weak.lock();
        // A change signal that fires while show() runs comes from the stored value being put into
        // the control, and is not written back.
        if (!state || state->showing) return;
        state->take();
        // What was stored, which a refused or clamped change makes differ from the control.
        state->showStored();
    });
    // Fires on any change of the setting, made here or elsewhere, so every bound control follows
    // it.
    binding.observer_ = setting.observe([weak] {
        if (auto state = weak.lock()) state->showStored();
    });
    // The control shows the stored value as soon as it is bound.
    state->showStored();
    return binding;
}

void SettingBinding::show() const {
    // A default-constructed or moved-from binding has no state, and showing does nothing.
    if (state_) state_->showStored();
}

SettingBinding SettingBinding::bind(Gtk::CheckButton& box, const SettingKey& setting, std::function<bool()> read,
                                    std::function<void(bool)> write) {
    return make(
        setting, [&box, read = std::move(read)] { box.set_active(read()); },
        [&box, write = std::move(write)] { write(box.get_active()); },
        [&box](std::function<void()> changed) { return box.signal_toggled().connect(std::move(changed)); });
}

SettingBinding SettingBinding::bind(Gtk::FileChooserButton& folder, const SettingKey& setting,
                                    std::function<std::string()> read, std::function<void(const std::string&)> write) {
    return make(
        setting, [&folder, read = std::move(read)] { folder.set_filename(read()); },
        [&folder, write = std::move(write)] {
            const std::string chosen = folder.get_filename();
            // An empty name, with no folder chosen, writes nothing. The showStored that follows
            // puts the stored folder back.
            if (!chosen.empty()) write(chosen);
        },
        [&folder](std::function<void()> changed) { return folder.signal_file_set().connect(std::move(changed)); });
}

SettingBinding SettingBinding::bind(Gtk::CheckButton& box, const Setting<bool>& setting,
                                    std::function<void(bool)> write) {
    return bind(box, setting, [setting] { return setting.get(); }, std::move(write));
}

SettingBinding SettingBinding::bind(Gtk::CheckButton& box, const WritableSetting<bool>& setting) {
    return bind(box, setting, [setting](bool value) { setting.set(value); });
}

SettingBinding SettingBinding::bind(Gtk::CheckButton& box, const WritableSetting<std::optional<bool>>& setting) {
    // A setting that holds no value shows unchecked. A toggle stores a definite true or false.
    return bind(box, setting, [setting] { return setting.get().value_or(false); },
                [setting](bool value) { setting.set(value); });
}

SettingBinding SettingBinding::bind(QORSwitch& onOff, const Setting<bool>& setting, std::function<void(bool)> write) {
    return make(
        setting, [&onOff, setting] { onOff.setChecked(setting.get()); },
        [&onOff, write = std::move(write)] { write(onOff.checked()); },
        [&onOff](std::function<void()> changed) {
            // Drops the switch argument the signal passes. setChecked sends no action, so showing
            // the value never reaches take.
            return onOff.signalAction().connect([changed = std::move(changed)](QORSwitch&) { changed(); });
        });
}

SettingBinding SettingBinding::bind(Gtk::Range& slider, const Setting<double>& setting,
                                    std::function<void(double)> write) {
    return make(
        setting, [&slider, setting] { slider.set_value(setting.get()); },
        [&slider, write = std::move(write)] { write(slider.get_value()); },
        [&slider](std::function<void()> changed) { return slider.signal_value_changed().connect(std::move(changed)); });
}

SettingBinding SettingBinding::bind(Gtk::Range& slider, const Setting<std::int64_t>& setting,
                                    std::function<void(std::int64_t)> write) {
    return make(
        setting, [&slider, setting] { slider.set_value(double(setting.get())); },
        [&slider, write = std::move(write)] { write(std::llround(slider.get_value())); },
        [&slider](std::function<void()> changed) { return slider.signal_value_changed().connect(std::move(changed)); });
}

}  // namespace parlivo
