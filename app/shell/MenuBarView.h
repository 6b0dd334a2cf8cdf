#pragma once

#include <map>
#include <memory>
#include <vector>

#include <gtkmm/accelgroup.h>
#include <gtkmm/menubar.h>
#include <gtkmm/radiomenuitem.h>

#include "app/shell/MenuItem.h"

namespace parlivo {

// Shows the menu model as a GTK menu bar and keeps each widget in line with its item (title,
// check mark, enabled, hidden). Activating a widget activates the item.
class MenuBarView {
public:
    explicit MenuBarView(const std::shared_ptr<Menu>& bar);
    ~MenuBarView();

    Gtk::MenuBar& widget() { return *menuBar_; }
    // The accelerators of every item; the window adds it.
    const Glib::RefPtr<Gtk::AccelGroup>& accelGroup() const { return accelGroup_; }

private:
    struct RadioGroup {
        struct Member {
            Gtk::RadioMenuItem* widget;
            std::weak_ptr<MenuItem> item;
            std::shared_ptr<bool> updating;  // the widget's: set while the view changes it
        };
        Gtk::RadioMenuItem::Group group;
        std::vector<Member> members;
    };

    void fill(Gtk::MenuShell& shell, const std::shared_ptr<Menu>& menu);
    void add(Gtk::MenuShell& shell, const std::shared_ptr<MenuItem>& item);
    // Shows the group's choice as the model has it.
    void showChoice(RadioGroup& group);

    Gtk::MenuBar* menuBar_;
    // The radio items of each menu, one group per menu.
    std::map<Gtk::MenuShell*, RadioGroup> radioGroups_;
    Glib::RefPtr<Gtk::AccelGroup> accelGroup_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlivo
