#pragma once

namespace Gtk {
class Box;
class Dialog;
class Entry;
class Label;
class Window;
}

namespace parlivo {

// Makes `dialog` a window of `parent` (when there is one): the window manager keeps it over its
// parent and places it there, and it takes no taskbar or pager entry of its own (its parent has
// one). Without a parent it stays a window of its own, which the taskbar must be able to show.
// Every secondary window of the program goes through here: the preferences, the about window
// and the dialogs. Whether it may be resized is the caller's: a window whose content has a fixed
// size is not resizable, and then not maximizable either.
void attachDialog(Gtk::Window& dialog, Gtk::Window* parent);

// A dialog that asks for one line of text: `explanation` (its text set) above `entry`, which it
// names (the mnemonic and the screen reader's name), Return in the entry answering with the
// default response, and `problem`, which says what is wrong, styled as an error and shown only
// when the caller shows it. The explanation and the entry are packed into the dialog's content,
// which is returned: the caller packs what comes between, then `problem` last.
Gtk::Box& setUpEntryQuestion(Gtk::Dialog& dialog, Gtk::Label& explanation, Gtk::Entry& entry, Gtk::Label& problem);

}  // namespace parlivo
