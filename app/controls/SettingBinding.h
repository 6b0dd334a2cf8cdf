#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/filechooserbutton.h>
#include <gtkmm/range.h>
#include <sigc++/connection.h>

#include "app/controls/QORSwitch.h"
#include "app/settings/Settings.h"
#include "platform/foundation/ObserverToken.h"

namespace parlivo {

// A control bound to a setting both ways, as g_settings_bind binds a property to a key: the
// control shows the setting's value at once and after every change of it, made here or anywhere
// (another pane, a menu, another program); a change the user makes goes to `write`, and the
// control then shows what was stored (a refused change goes back, a clamped value shows clamped).
// Showing the value never writes it back. One line per control:
//
//     bindings.push_back(SettingBinding::bind(*box, settings.desktopNotificationsShowSender));
//     bindings.push_back(SettingBinding::bind(*box, settings.showDockIcon,
//                                             [&](bool on) { trellik.setShowDockIcon(on); }));
//
// Without a `write` the setting stores the change itself (a WritableSetting). The binding is held
// by the control's owner; letting go of it unbinds. Main thread only.
class SettingBinding {
public:
    SettingBinding() = default;
    // A sigc::connection copies as a second handle on the same slot: the one left behind is
    // emptied, so that it does not disconnect the binding as it goes.
    SettingBinding(SettingBinding&& other) noexcept
        : state_(std::move(other.state_)),
          connection_(std::exchange(other.connection_, sigc::connection())),
          observer_(std::move(other.observer_)) {}
    SettingBinding& operator=(SettingBinding&& other) noexcept {
        if (this != &other) {
            connection_.disconnect();
            state_ = std::move(other.state_);
            connection_ = std::exchange(other.connection_, sigc::connection());
            observer_ = std::move(other.observer_);
        }
        return *this;
    }
    ~SettingBinding() { connection_.disconnect(); }

    // A check box and a Bool; a setting that holds no Bool shows unchecked.
    static SettingBinding bind(Gtk::CheckButton& box, const Setting<bool>& setting, std::function<void(bool)> write);
    static SettingBinding bind(Gtk::CheckButton& box, const WritableSetting<bool>& setting);
    static SettingBinding bind(Gtk::CheckButton& box, const WritableSetting<std::optional<bool>>& setting);
    // A check box that shows what `read` makes of the setting (shown again by show() when
    // something else it depends on changes).
    static SettingBinding bind(Gtk::CheckButton& box, const SettingKey& setting, std::function<bool()> read,
                               std::function<void(bool)> write);
    // A folder button that shows the folder `read` makes of the setting; the user's choice of a
    // folder goes to `write`.
    static SettingBinding bind(Gtk::FileChooserButton& folder, const SettingKey& setting,
                               std::function<std::string()> read, std::function<void(const std::string&)> write);
    // A switch and a Bool: the switch's action is the user's change.
    static SettingBinding bind(QORSwitch& onOff, const Setting<bool>& setting, std::function<void(bool)> write);
    // A slider and a number; a whole number is written rounded.
    static SettingBinding bind(Gtk::Range& slider, const Setting<double>& setting, std::function<void(double)> write);
    static SettingBinding bind(Gtk::Range& slider, const Setting<std::int64_t>& setting,
                               std::function<void(std::int64_t)> write);
    // A list of an enumeration's cases, each entry's id its raw value (as allCases lists them).
    template <class E>
    static SettingBinding bind(Gtk::ComboBoxText& list, const Setting<E>& setting,
                               std::type_identity_t<std::function<void(E)>> write) {
        return make(
            setting, [&list, setting] { list.set_active_id(std::to_string(rawValue(setting.get()))); },
            [&list, write = std::move(write)] {
                if (auto chosen = caseOf<E>(list.get_active_id())) write(*chosen);
            },
            [&list](std::function<void()> changed) { return list.signal_changed().connect(std::move(changed)); });
    }
    template <class E>
    static SettingBinding bind(Gtk::ComboBoxText& list, const WritableSetting<E>& setting) {
        return bind(list, static_cast<const Setting<E>&>(setting), [setting](E value) { setting.set(value); });
    }

    // Shows the setting's value in the control again (nothing is written).
    void show() const;

private:
    struct State;
    // `show` puts the stored value into the control, `take` hands the control's value to the
    // writer, `connect` connects the control's change signal.
    static SettingBinding make(const SettingKey& setting, std::function<void()> show, std::function<void()> take,
                               const std::function<sigc::connection(std::function<void()>)>& connect);
    // The case whose raw value an entry's id holds; none for anything else.
    template <class E>
    static std::optional<E> caseOf(const std::string& id) {
        std::int64_t raw = 0;
        const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), raw);
        if (id.empty() || error != std::errc() || end != id.data() + id.size()) return std::nullopt;
        return fromRaw<E>(raw);
    }

    std::shared_ptr<State> state_;
    sigc::connection connection_;
    platform::ObserverToken observer_;
};

}  // namespace parlivo
