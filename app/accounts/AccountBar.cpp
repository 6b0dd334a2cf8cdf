#include "app/accounts/AccountBar.h"

#include <atkmm/object.h>

#include <algorithm>
#include <utility>

#include "platform/foundation/Localized.h"
#include "platform/foundation/Translation.h"

namespace parlivo {

namespace {

constexpr int kIconSize = 32;

// One widget's own looks (ids and colours come from the store, which checks their form).
void style(Gtk::Widget& widget, const std::string& css) {
    auto provider = Gtk::CssProvider::create();
    try {
        provider->load_from_data(css);
    } catch (const Glib::Error&) {
        return;  // the theme's looks stay
    }
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::optional<std::size_t> digitIndex(guint keyval) {
    if (keyval >= GDK_KEY_1 && keyval <= GDK_KEY_9) return keyval - GDK_KEY_1;
    if (keyval >= GDK_KEY_KP_1 && keyval <= GDK_KEY_KP_9) return keyval - GDK_KEY_KP_1;
    return std::nullopt;
}

}  // namespace

AccountBar::AccountBar(const AccountStore& store, Choose choose)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), store_(store), choose_(std::move(choose)) {
    set_name("account-bar");
    get_style_context()->add_class("account-bar");
    property_margin() = 6;
    // Shown only with two accounts or more, whatever the window shows.
    set_no_show_all(true);
    accountsChanged_ = store_.accountsChanged().observe([this] { rebuild(); });
    shownChanged_ = store_.shownChanged().observe([this] { markShown(); });
    rebuild();
}

AccountBar::~AccountBar() {
    keyPress_.disconnect();
    entries_.clear();
    // Children before the widgets that hold them.
    while (!owned_.empty()) owned_.pop_back();
}

std::string AccountBar::badgeText(long count) { return count > 99 ? "99+" : std::to_string(count); }

void AccountBar::rebuild() {
    entries_.clear();
    while (!owned_.empty()) owned_.pop_back();
    Gtk::RadioButton::Group group;
    for (const Account& account : store_.accounts()) {
        auto button = std::make_unique<Gtk::RadioButton>(group);
        button->set_mode(false);  // a button, not a round indicator
        button->set_relief(Gtk::RELIEF_NONE);
        button->set_can_focus(true);
        button->set_tooltip_text(account.name);
        if (auto accessible = button->get_accessible()) accessible->set_name(account.name);
        // The round indicator is not drawn, but the theme's image for it (an SVG) would still be
        // loaded, and with it librsvg: 0.7 MiB of memory and 5 MiB of code that the program maps
        // for nothing else, paid as soon as a second account shows the bar.
        style(*button, "button { padding: 2px; } button:checked { box-shadow: inset 3px 0 0 0 currentColor; } "
                       "radio { -gtk-icon-source: none; }");

        auto overlay = std::make_unique<Gtk::Overlay>();
        auto initial = std::make_unique<Gtk::Label>(account.initial);
        initial->set_size_request(kIconSize, kIconSize);
        style(*initial, "label { background-color: " + account.color +
                            "; color: #ffffff; border-radius: 16px; font-weight: bold; }");
        auto badge = std::make_unique<Gtk::Label>();
        badge->set_halign(Gtk::ALIGN_END);
        badge->set_valign(Gtk::ALIGN_START);
        badge->set_no_show_all(true);
        style(*badge, "label { background-color: #d32f2f; color: #ffffff; border-radius: 8px; padding: 0 4px; "
                      "font-size: 8pt; font-weight: bold; }");

        overlay->add(*initial);
        overlay->add_overlay(*badge);
        button->add(*overlay);
        pack_start(*button, Gtk::PACK_SHRINK);
        initial->show();
        overlay->show();
        button->show();
        const std::string id = account.id;
        // A radio button that another one's click turns off is clicked too: only the one turned on
        // (or clicked again while on) asks.
        button->signal_clicked().connect([this, id, pressed = button.get()] {
            if (pressed->get_active()) clicked(id);
        });

        button->add_events(Gdk::BUTTON_PRESS_MASK);
        button->signal_button_press_event().connect(
            [this, id, pressed = button.get()](GdkEventButton* event) {
                if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY || !menuRequest_) return false;
                menuRequest_(id, *pressed, reinterpret_cast<const GdkEvent*>(event));
                return true;
            },
            false);
        button->signal_popup_menu().connect([this, id, pressed = button.get()] {
            if (!menuRequest_) return false;
            menuRequest_(id, *pressed, nullptr);
            return true;
        });

        Entry entry{account.id, button.get(), initial.get(), badge.get()};
        owned_.push_back(std::move(button));
        owned_.push_back(std::move(overlay));
        owned_.push_back(std::move(initial));
        owned_.push_back(std::move(badge));
        entries_.push_back(entry);
    }
    // Unread counts of accounts that are gone go with them.
    std::erase_if(unread_, [this](const auto& item) { return store_.account(item.first) == nullptr; });
    for (const Entry& entry : entries_) updateBadge(entry);
    markShown();
    set_visible(entries_.size() >= 2);
}

void AccountBar::markShown() {
    marking_ = true;
    const std::string& shown = store_.shown().id;
    for (const Entry& entry : entries_) entry.button->set_active(entry.accountId == shown);
    marking_ = false;
}

void AccountBar::clicked(const std::string& accountId) {
    if (marking_) return;
    if (choose_) choose_(accountId);
    // The mark shows what the store shows, whatever the owner made of the choice.
    markShown();
}

void AccountBar::setUnreadCount(const std::string& accountId, long count) {
    if (!store_.account(accountId)) return;
    unread_[accountId] = std::max(0L, count);
    for (const Entry& entry : entries_)
        if (entry.accountId == accountId) updateBadge(entry);
}

void AccountBar::updateBadge(const Entry& entry) {
    const auto found = unread_.find(entry.accountId);
    const long count = found == unread_.end() ? 0 : found->second;
    entry.badge->set_text(count > 0 ? badgeText(count) : "");
    entry.badge->set_visible(count > 0);
    if (auto accessible = entry.button->get_accessible())
        accessible->set_description(
        count > 0 ? platform::localizedFormat(platform::translatedPlural("%@ unread message", "%@ unread messages",
                                                                         static_cast<unsigned long>(count)),
                                              {std::to_string(count)})
                  : "");
}

std::optional<std::size_t> AccountBar::shortcutIndex(const GdkEventKey& event) {
    const auto modifiers = event.state & gtk_accelerator_get_default_mod_mask();
    if (!(modifiers & GDK_CONTROL_MASK) || (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)))
        return std::nullopt;
    if (auto index = digitIndex(event.keyval)) return index;
    // Layouts whose digit keys give a digit only with Shift (AZERTY: Ctrl+& is Ctrl+1): the key's
    // digit at either level.
    GdkDisplay* display = event.window ? gdk_window_get_display(event.window) : gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    for (const auto level : {GdkModifierType(0), GDK_SHIFT_MASK}) {
        guint keyval = 0;
        if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, level, event.group, &keyval, nullptr,
                                                nullptr, nullptr))
            if (auto index = digitIndex(keyval)) return index;
    }
    return std::nullopt;
}

bool AccountBar::handleKeyPress(const GdkEventKey& event) {
    // With one account the keys are the page's, as they always were.
    if (entries_.size() < 2) return false;
    const auto index = shortcutIndex(event);
    if (!index || *index >= entries_.size() || *index >= maxShortcuts) return false;
    clicked(entries_[*index].accountId);
    return true;
}

void AccountBar::attachShortcuts(Gtk::Window& window) {
    keyPress_.disconnect();
    // Before the window hands the key to its focus widget: the page does not see these.
    keyPress_ = window.signal_key_press_event().connect(
        [this](GdkEventKey* event) { return event && handleKeyPress(*event); }, false);
}

}  // namespace parlivo
