#include "app/shell/MenuBarView.h"

#include <gtkmm/accellabel.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>
#include <gtkmm/separatormenuitem.h>

namespace parlivo {

namespace {

// Applies the item's state to its widget without running the item's action again.
void sync(Gtk::MenuItem& widget, const MenuItem& item, bool& updating) {
    updating = true;
    widget.set_label(item.title());
    widget.set_sensitive(item.isEnabled());
    widget.set_visible(!item.isHidden());
    if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(&widget)) check->set_active(item.state() == tovak::ButtonState::on);
    updating = false;
}

}  // namespace

MenuBarView::MenuBarView(const std::shared_ptr<Menu>& bar)
    : menuBar_(Gtk::manage(new Gtk::MenuBar())), accelGroup_(Gtk::AccelGroup::create()) {
    // Held by us until the window takes it; released with the window.
    menuBar_->reference();
    fill(*menuBar_, bar);
    menuBar_->show();
}

MenuBarView::~MenuBarView() {
    *alive_ = false;
    menuBar_->unreference();
}

void MenuBarView::fill(Gtk::MenuShell& shell, const std::shared_ptr<Menu>& menu) {
    for (auto& item : menu->items()) add(shell, item);
    // Items appended later (the visual styles) get their widgets as they come.
    menu->addItemAddedHandler([this, &shell, alive = alive_](const std::shared_ptr<MenuItem>& item) {
        if (*alive) add(shell, item);
    });
}

void MenuBarView::add(Gtk::MenuShell& shell, const std::shared_ptr<MenuItem>& item) {
    if (item->isSeparator()) {
        auto* separator = Gtk::manage(new Gtk::SeparatorMenuItem());
        // A separator goes out of sight with the items it sets apart (the accounts of one).
        separator->set_visible(!item->isHidden());
        item->addChangeHandler([separator, alive = alive_](const MenuItem& changed) {
            if (*alive) separator->set_visible(!changed.isHidden());
        });
        shell.append(*separator);
        return;
    }
    Gtk::MenuItem* widget = nullptr;
    RadioGroup* radioGroup = nullptr;
    auto updating = std::make_shared<bool>(false);
    if (item->isRadio()) {
        radioGroup = &radioGroups_[&shell];
        auto* radio = Gtk::manage(new Gtk::RadioMenuItem(radioGroup->group, item->title()));
        radioGroup->members.push_back({radio, item, updating});
        widget = radio;
    } else if (item->isCheckable()) {
        widget = Gtk::manage(new Gtk::CheckMenuItem(item->title()));
    } else {
        widget = Gtk::manage(new Gtk::MenuItem(item->title()));
    }
    sync(*widget, *item, *updating);
    std::weak_ptr<MenuItem> weakItem = item;
    widget->signal_activate().connect([this, weakItem, updating, widget, radioGroup, alive = alive_] {
        if (*updating || !*alive) return;
        // A radio item that GTK turns off because another of its group came on: not a choice.
        if (radioGroup && !static_cast<Gtk::CheckMenuItem*>(widget)->get_active()) return;
        auto model = weakItem.lock();
        if (!model) return;
        model->activate();
        if (!*alive) return;
        // The model owns the check marks: GTK changed them already, so put the model's back.
        if (radioGroup) {
            showChoice(*radioGroup);
        } else {
            sync(*widget, *model, *updating);
        }
    });
    item->addChangeHandler([this, widget, updating, radioGroup, alive = alive_](const MenuItem& changed) {
        if (!*alive) return;
        sync(*widget, changed, *updating);
        // GTK keeps one item of a radio group on and cannot turn that one off by itself: the
        // group's choice is put back from the models after each change (an item changed before
        // its neighbour's state may have turned the chosen one off).
        if (radioGroup) showChoice(*radioGroup);
    });
    if (!item->accelerator().empty() && item->acceleratorShownOnly()) {
        guint key = 0;
        Gdk::ModifierType mods{};
        Gtk::AccelGroup::parse(item->accelerator(), key, mods);
        if (auto* label = dynamic_cast<Gtk::AccelLabel*>(widget->get_child()); label && key != 0) label->set_accel(key, mods);
    } else if (!item->accelerator().empty()) {
        guint key = 0;
        Gdk::ModifierType mods{};
        Gtk::AccelGroup::parse(item->accelerator(), key, mods);
        if (key != 0) widget->add_accelerator("activate", accelGroup_, key, mods, Gtk::ACCEL_VISIBLE);
        for (const auto& other : item->otherAccelerators()) {
            Gtk::AccelGroup::parse(other, key, mods);
            if (key != 0) widget->add_accelerator("activate", accelGroup_, key, mods, Gtk::AccelFlags(0));
        }
    }
    if (item->submenu()) {
        auto* submenu = Gtk::manage(new Gtk::Menu());
        submenu->set_accel_group(accelGroup_);
        fill(*submenu, item->submenu());
        widget->set_submenu(*submenu);
    }
    shell.append(*widget);
}

void MenuBarView::showChoice(RadioGroup& group) {
    // Turning the chosen one on turns the others off: GTK keeps one of a group on.
    for (auto& member : group.members) {
        auto item = member.item.lock();
        if (item && item->state() == tovak::ButtonState::on && !member.widget->get_active())
            sync(*member.widget, *item, *member.updating);
    }
}

}  // namespace parlivo
