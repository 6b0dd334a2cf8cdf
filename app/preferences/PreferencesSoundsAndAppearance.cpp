/*
 * Builds the sounds and appearance pane: a radio menu of notification sounds, a visual-style menu,
 * a font-size slider, a monochrome checkbox and a wallpaper image well. The sound menu is not
 * bound to its setting. showSound sets it from notificationSoundManager_ with showingSound_
 * raised, and a user's pick goes through soundChanged to be played and saved; the custom entry
 * instead goes through a file chooser and the sound's own import. Every asynchronous answer (file
 * dialog, import, alert, wallpaper load or store) checks alive_. Wallpaper answers also check
 * wallpaperRequest_, so an older answer never overwrites a newer choice.
 */
#include "app/preferences/PreferencesSoundsAndAppearance.h"

#include <gtkmm/box.h>
#include <gtkmm/window.h>
#include <pangomm/attributes.h>


#include "kit/DebugPrint.h"
#include "app/controls/DadizSliderCell.h"
#include "app/controls/ImageFileLoader.h"
#include "app/controls/WQChooseImageView.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "app/preferences/WallpaperStore.h"
#include "app/settings/Enums.h"
#include "app/settings/Settings.h"
#include "app/web/Wallpaper.h"
#include "app/settings/Trellik.h"
#include "app/controls/DialogWindow.h"

namespace parlivo {

namespace fs = std::filesystem;

namespace {

// The tag that this file's debug messages are logged under.
constexpr std::string_view kClassName = "PreferencesSoundsAndAppearance";

void log(std::string_view message) { tovak::debugPrint(kClassName, message); }

// The custom entry stands out in the list (and on the button while it is selected).
Pango::AttrList customSoundAttributes() {
    // Built fresh on every call: bold plus italic.
    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    auto style = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
    attributes.insert(weight);
    attributes.insert(style);
    return attributes;
}

// Used for both the menu items and the button label, so the custom entry looks the same in both
// places; a plain sound gets an empty attribute list, which clears a custom sound's styling from
// the reused button label.
void showSoundName(Gtk::Label& label, const WQNotificationSound& sound) {
    label.set_text(sound.name);
    Pango::AttrList attributes = sound.isUserSelectedCustomSound() ? customSoundAttributes() : Pango::AttrList();
    label.set_attributes(attributes);
}

// get_toplevel returns the topmost ancestor even when it is not a window; only a real toplevel
// window is returned, otherwise nullptr, and dialogs then open without a parent.
Gtk::Window* windowOf(Gtk::Widget& widget) {
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
    return window && window->get_is_toplevel() ? window : nullptr;
}

}  // namespace

// setUpControls runs before loadWallpaper and bindControls, so the sound items already exist when
// showSound looks for the stored sound.
PreferencesSoundsAndAppearance::PreferencesSoundsAndAppearance(Trellik& trellik, Wallpaper& wallpaper,
                                                               Services services)
    : trellik_(trellik),
      wallpaper_(wallpaper),
      services_(std::move(services)),
      notificationSoundManager_(trellik.settings()),
      support_(interfaceFile, trellik) {
    // The file dialog and the failure alert are the defaults only when the caller leaves these
    // services empty.
    if (!services_.chooseSoundFile)
        services_.chooseSoundFile = [this](std::function<void(std::optional<fs::path>)> answer) {
            runSoundFileDialog(std::move(answer));
        };
    if (!services_.showImportFailure) services_.showImportFailure = [this] { showImportFailureAlert(); };

    const InterfaceFile& file = support_.file();
    view_.reset(file.outlet<Gtk::Widget>("view"));
    outlets_.souapSoundPopupButton = file.outlet<Gtk::MenuButton>("souapSoundPopupButton");
    outlets_.souapSoundPopupLabel = file.outlet<Gtk::Label>("souapSoundPopupLabel");
    outlets_.souapSoundPreviewButton = file.outlet<Gtk::Button>("souapSoundPreviewButton");
    outlets_.souapMonochromeMenuBarButton = file.outlet<Gtk::CheckButton>("souapMonochromeMenuBarButton");
    outlets_.souapVisualStylePupUpButton = file.outlet<Gtk::ComboBoxText>("souapVisualStylePupUpButton");
    outlets_.souapFontSizeSlider = file.outlet<Gtk::Scale>("souapFontSizeSlider");

    // The sound menu and the wallpaper well are ours; the layout keeps their places.
    outlets_.souapSoundMenu = Gtk::manage(new Gtk::Menu());
    outlets_.souapSoundPopupButton->set_popup(*outlets_.souapSoundMenu);
    // The menu opens as wide as its button, as a pop-up button's list does.
    outlets_.souapSoundPopupButton->signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
        int width = 0, height = 0;
        outlets_.souapSoundMenu->get_size_request(width, height);
        if (width != allocation.get_width()) outlets_.souapSoundMenu->set_size_request(allocation.get_width(), -1);
    });
    outlets_.souapWallpaperImageView = Gtk::manage(new WQChooseImageView());
    // Gives the wallpaper well a minimum size of 200 by 125.
    outlets_.souapWallpaperImageView->set_size_request(200, 125);
    file.outlet<Gtk::Box>("souapWallpaperImageViewContainer")
        ->pack_start(*outlets_.souapWallpaperImageView, Gtk::PACK_SHRINK);
    outlets_.souapWallpaperImageView->show();
    // The well takes its accessible name from the layout's wallpaper label.
    outlets_.souapWallpaperImageView->get_accessible()->set_name(
        file.outlet<Gtk::Label>("souapWallpaperLabel")->get_text());
    DadizSliderCell::attach(*outlets_.souapFontSizeSlider);

    outlets_.souapSoundPreviewButton->signal_clicked().connect([this] { buttonClicked(outlets_.souapSoundPreviewButton); });
    outlets_.souapWallpaperImageView->signalAction().connect([this](WQChooseImageView& sender) { imageViewAction(&sender); });

    setUpControls();
    loadWallpaper();
    bindControls();
}

// Clearing alive_ makes every pending callback return; a file chooser that is still open is
// hidden.
PreferencesSoundsAndAppearance::~PreferencesSoundsAndAppearance() {
    *alive_ = false;
    if (soundPanel_) soundPanel_->hide();
}

std::string PreferencesSoundsAndAppearance::toolbarItemLabel() const {
    return platform::localized("PREFERENCES_SOUNDS_AND_APPEARANCE", "Sounds and Appearance");
}

void PreferencesSoundsAndAppearance::setUpControls() {
    // The sound list and the styles are fixed for the pane's life (the manager reads its list
    // once): they are built here, and the stored choice is selected in them.
    Gtk::RadioMenuItem::Group group;
    // One radio item in one group per sound, with a separate label so the custom entry can be
    // styled; soundItems_ keeps each item, label and sound together for showSound and
    // soundChanged.
    for (const auto& sound : notificationSoundManager_.soundList) {
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_xalign(0);
        showSoundName(*label, *sound);
        auto* item = Gtk::manage(new Gtk::RadioMenuItem(group));
        item->add(*label);
        item->show_all();
        outlets_.souapSoundMenu->append(*item);
        soundItems_.push_back({item, label, sound});
    }
    // Each style entry's id is the decimal text of its raw value, which the binding to
    // kVisualStyle selects.
    for (VisualStyle style : allCases<VisualStyle>())
        outlets_.souapVisualStylePupUpButton->append(std::to_string(rawValue(style)), title(style));
    for (const auto& entry : soundItems_) {
        Gtk::RadioMenuItem* item = entry.item;
        // A radio item is activated as it is chosen, again when it is chosen while selected,
        // and also as it loses the selection to another: only the item that ends up selected
        // speaks for the menu, and only when the user chose it.
        item->signal_activate().connect([this, item] {
            if (item->get_active() && !showingSound_) popUpButtonChanged(outlets_.souapSoundPopupButton);
        });
    }
}

void PreferencesSoundsAndAppearance::bindControls() {
    const Settings& settings = trellik_.settings();
    // The sound menu is no plain control: it follows the stored sound by hand.
    support_.follow({&settings.notificationSoundFileName}, [this] { showSound(); });
    // These three use the default writer, with no lock check.
    support_.bind(*outlets_.souapMonochromeMenuBarButton, settings.kMonochromeMenuBar);
    support_.bind(*outlets_.souapVisualStylePupUpButton, settings.kVisualStyle);
    support_.bind(*outlets_.souapFontSizeSlider, settings.kFontSize);
}

void PreferencesSoundsAndAppearance::viewWillAppear() { fillControls(); }

void PreferencesSoundsAndAppearance::viewDidDisappear() {}

// Searches by name in list order: the first match is returned, and nullptr when no sound has that
// name.
Gtk::RadioMenuItem* PreferencesSoundsAndAppearance::soundMenuItem(std::string_view name) const {
    for (const auto& entry : soundItems_)
        if (entry.sound->name == name) return entry.item;
    return nullptr;
}

void PreferencesSoundsAndAppearance::fillControls() {
    showSound();
    support_.showAll();
}

// Activating the current sound's item deactivates the rest of the radio group; showingSound_ keeps
// those activations from counting as user choices. The button stays greyed while an import is
// running.
void PreferencesSoundsAndAppearance::showSound() {
    showingSound_ = true;
    const auto current = notificationSoundManager_.currentSound();
    for (const auto& entry : soundItems_)
        if (entry.sound == current) entry.item->set_active(true);
    showSoundName(*outlets_.souapSoundPopupLabel, *current);
    outlets_.souapSoundPopupButton->set_sensitive(!importingSound_);
    showingSound_ = false;
}

// --- Actions ---

void PreferencesSoundsAndAppearance::buttonClicked(Gtk::Widget* sender) {
    // The saved selection, which the menu shows.
    if (sender == outlets_.souapSoundPreviewButton) notificationSoundManager_.currentSound()->play();
}

void PreferencesSoundsAndAppearance::popUpButtonChanged(Gtk::Widget* sender) {
    if (sender == outlets_.souapSoundPopupButton) soundChanged();
}

// Each store increments wallpaperRequest_, and only the latest request acts on its answer. For
// example, with two quick choices the first answer arrives while the request is 2, holds 1, and is
// ignored.
void PreferencesSoundsAndAppearance::imageViewAction(WQChooseImageView* sender) {
    if (sender != outlets_.souapWallpaperImageView) return;
    const std::uint64_t request = ++wallpaperRequest_;
    std::weak_ptr<bool> alive = alive_;
    storeWallpaper(wallpaper_, sender->image(), [this, alive, request](bool stored) {
        if (!alive.lock() || request != wallpaperRequest_) return;
        // Not stored: the well shows again what is stored.
        if (!stored) loadWallpaper();
    });
}

// --- Sounds ---

void PreferencesSoundsAndAppearance::soundChanged() {
    // The active item after the user's pick is the choice; with no active item, or while an import
    // is running, nothing happens.
    std::shared_ptr<WQNotificationSound> chosen;
    for (const auto& entry : soundItems_)
        if (entry.item->get_active()) chosen = entry.sound;
    if (!chosen || importingSound_) return;

    // The custom entry is not saved here; the result of the import decides.
    if (chosen->isUserSelectedCustomSound()) {
        importCustomSound(chosen);
        return;
    }
    // Every choice plays what was chosen.
    chosen->play();
    // Saving before showSound makes the button label show the new name.
    notificationSoundManager_.saveCurrentSound(*chosen);
    showSound();
}

// importingSound_ and the greyed button last through both asynchronous steps: the file choice and
// the import.
void PreferencesSoundsAndAppearance::importCustomSound(std::shared_ptr<WQNotificationSound> sound) {
    importingSound_ = true;
    outlets_.souapSoundPopupButton->set_sensitive(false);
    std::weak_ptr<bool> alive = alive_;
    services_.chooseSoundFile([this, alive, sound](std::optional<fs::path> file) {
        if (!alive.lock()) return;
        if (!file) {
            // Cancelled: the saved selection stays, and the menu shows it again.
            importingSound_ = false;
            showSound();
            return;
        }
        // The import's answer is also dropped once the pane is gone.
        sound->importCustomSound(*file, [this, alive, sound](bool imported) {
            if (alive.lock()) customSoundImported(sound, imported);
        });
    });
}

void PreferencesSoundsAndAppearance::customSoundImported(const std::shared_ptr<WQNotificationSound>& sound,
                                                         bool imported) {
    // The flag is cleared either way, so the showSound at the end enables the button again; after
    // a failure it reselects the stored sound in place of the custom item.
    importingSound_ = false;
    if (imported) {
        sound->play();
        notificationSoundManager_.saveCurrentSound(*sound);
    } else {
        // The previous sound (and its file) stays as it was stored; nothing is written.
        log("Could not import the chosen sound file; the previous sound stays");
        services_.showImportFailure();
    }
    showSound();
}

void PreferencesSoundsAndAppearance::runSoundFileDialog(std::function<void(std::optional<fs::path>)> answer) {
    soundPanel_ = Gtk::FileChooserNative::create(platform::localized("SOUNDS_CHOOSE_TITLE", "Choose a Sound"),
                                                 Gtk::FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    if (Gtk::Window* window = windowOf(*view_)) soundPanel_->set_transient_for(*window);
    soundPanel_->set_modal(true);
    soundPanel_->set_select_multiple(false);
    auto filter = Gtk::FileFilter::create();
    filter->set_name(platform::localized("SOUNDS_CHOOSE_FILTER", "Sounds"));
    filter->add_mime_type("audio/*");
    soundPanel_->add_filter(filter);
    std::weak_ptr<bool> alive = alive_;
    soundPanel_->signal_response().connect([this, alive, answer = std::move(answer)](int response) {
        // A response that arrives after the chooser was released is ignored.
        if (!alive.lock() || !soundPanel_) return;
        std::optional<fs::path> file;
        if (response == Gtk::RESPONSE_ACCEPT) {
            const std::string name = soundPanel_->get_filename();
            if (!name.empty()) file = fs::path(name);
        }
        // The dialog is still handling the event that answered: it goes after it.
        soundPanel_->hide();
        // Moving the handle into an empty task empties soundPanel_ now and releases the chooser
        // only once that task runs, after this handler has returned.
        platform::MainQueue::async([panel = std::move(soundPanel_)] {});
        answer(file);
    });
    soundPanel_->show();
}

void PreferencesSoundsAndAppearance::showImportFailureAlert() {
    // Assigning a new alert destroys any earlier one still held in importFailureAlert_.
    importFailureAlert_ = std::make_unique<Gtk::MessageDialog>(
        platform::localized("SOUNDS_COULD_NOT_LOAD_TITLE", "Could not load sound file."), false, Gtk::MESSAGE_WARNING,
        Gtk::BUTTONS_OK, true);
    importFailureAlert_->set_secondary_text(platform::localized(
        "SOUNDS_COULD_NOT_LOAD_BODY", "Please choose MP3, AAC, WAV or AIF file with a maximum length of 15 seconds."));
    attachDialog(*importFailureAlert_, windowOf(*view_));
    std::weak_ptr<bool> alive = alive_;
    Gtk::MessageDialog* shown = importFailureAlert_.get();
    // The dialog's address is captured so the delayed release below can tell whether this alert is
    // still the current one.
    importFailureAlert_->signal_response().connect([this, alive, shown](int) {
        if (!alive.lock()) return;
        shown->hide();
        // Let go after the dialog's own signal is over, unless another alert took its place.
        platform::MainQueue::async([this, alive, shown] {
            if (alive.lock() && importFailureAlert_.get() == shown) importFailureAlert_.reset();
        });
    });
    importFailureAlert_->show();
}

// --- Wallpaper ---

fs::path PreferencesSoundsAndAppearance::wallpaperFile() const {
    return Wallpaper::file();
}

// Reads the current request without incrementing it: if the user picks an image before this load
// finishes, the count moves on and the loaded image is discarded instead of replacing the choice.
void PreferencesSoundsAndAppearance::loadWallpaper() {
    const std::uint64_t request = wallpaperRequest_;
    std::weak_ptr<bool> alive = alive_;
    // A missing or unreadable file leaves the well empty, without a message.
    ImageFileLoader::loadAsync(wallpaperFile(), [this, alive, request](Glib::RefPtr<Gdk::Pixbuf> image) {
        if (!alive.lock() || request != wallpaperRequest_) return;  // the user chose meanwhile
        outlets_.souapWallpaperImageView->setImage(image);
    });
}

}  // namespace parlivo
