#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/accounts/AccountStore.h"
#include "platform/foundation/ObserverToken.h"

namespace parlivo {

// The narrow bar at the window's side with one button per account, in the store's order: the
// account's initial on its colour, its unread count as a badge, the shown one marked. It is shown
// only while there are two or more accounts (it manages its own visibility; a parent's show_all
// leaves it alone). A click, or Ctrl+1 to Ctrl+9 once attachShortcuts has been called on the
// window, asks for an account through `choose`; the bar marks whatever the store shows, so a
// choice the owner turns down leaves the mark where it was. Each button's accessible name is the
// account's name, its description the unread count; the shown one is "checked". Main thread only.
class AccountBar : public Gtk::Box {
public:
    static constexpr std::size_t maxShortcuts = 9;

    using Choose = std::function<void(const std::string& accountId)>;
    AccountBar(const AccountStore& store, Choose choose);
    ~AccountBar() override;

    // What a button's menu offers (rename, move, remove) is the owner's: a right click on a
    // button, or the Menu key / Shift+F10 on the focused one, asks for it. `event` is the click,
    // none from the keyboard.
    using MenuRequest = std::function<void(const std::string& accountId, Gtk::Widget& button, const GdkEvent* event)>;
    void setMenuRequest(MenuRequest request) { menuRequest_ = std::move(request); }

    // The account's unread count on its icon; 0 takes the badge away. Kept across changes of the
    // list, dropped with the account.
    void setUnreadCount(const std::string& accountId, long count);

    // Ctrl+1 ... Ctrl+9 on `window` ask for the first ... ninth account, whichever widget has the
    // focus (the page's included). Until the bar goes.
    void attachShortcuts(Gtk::Window& window);
    // The index (0 for Ctrl+1) a key press asks for, none for any other key: Ctrl and a digit key
    // of the top row or the keypad, on layouts whose digits need Shift (AZERTY) too; no Alt, no
    // Super.
    static std::optional<std::size_t> shortcutIndex(const GdkEventKey& event);
    // Handles a key press as attachShortcuts does: whether it asked for an account.
    bool handleKeyPress(const GdkEventKey& event);

    // The buttons, in order (the tests read them).
    struct Entry {
        std::string accountId;
        Gtk::RadioButton* button;
        Gtk::Label* initial;
        Gtk::Label* badge;
    };
    const std::vector<Entry>& entries() const { return entries_; }

    // The badge's text for a count: "1" to "99", "99+" above.
    static std::string badgeText(long count);

private:
    void rebuild();
    void markShown();
    void updateBadge(const Entry& entry);
    void clicked(const std::string& accountId);

    const AccountStore& store_;
    Choose choose_;
    MenuRequest menuRequest_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<Gtk::Widget>> owned_;
    Gtk::RadioButton::Group group_;
    std::map<std::string, long> unread_;
    bool marking_ = false;
    platform::ObserverToken accountsChanged_;
    platform::ObserverToken shownChanged_;
    sigc::connection keyPress_;
};

}  // namespace parlivo
