/*
 * Builds the privacy preference pane from the interface file's outlets and packs its own switches
 * and help button into the places the layout leaves for them. It hands the password fields and
 * buttons to a PrivacyPasswordEntry, which shares outlets_ with the pane. Each control is bound to
 * its setting through support_, and every write is wrapped in unlessLocked. applyRules recomputes
 * images, tooltips and sensitivity whenever privacy, notification or icon settings change, when
 * the lock changes, and when the fingerprint answer changes; showCompositing handles compositor
 * changes. The constructor must look up every outlet before setUpControls, bindControls and the
 * observers use them, and alive_ drops fingerprint answers that arrive after the pane is gone.
 */
#include "app/preferences/PreferencesPrivacy.h"

#include <gdkmm/screen.h>

#include "kit/WQSecureTextField.h"
#include "kit/WQTouchID.h"
#include "app/controls/DadizSliderCell.h"
#include "app/controls/InfoButton.h"
#include "app/controls/QORSwitch.h"
#include "platform/foundation/Localized.h"
#include "app/settings/Enums.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/web/PagePermissions.h"

namespace parlivo {

namespace {

// The constructor uses this for the unavailable label's text, and applyRules uses it for the
// checkbox's tooltip and accessible description, so all three always say the same thing.
std::string touchIDUnavailableText() {
    return platform::localized("TOUCH_ID_UNAVAILABLE", "No fingerprint reader with an enrolled finger was found.");
}

// Gives the title of each lock-after menu entry; the switch covers every enum case, and the empty
// string only comes back for a value outside them.
std::string lockAfterTitle(PrivacyTimeInterval interval) {
    switch (interval) {
        case PrivacyTimeInterval::oneMinute: return platform::localized("ONE_MINUTE", "One minute");
        case PrivacyTimeInterval::fiveMinutes: return platform::localized("FIVE_MINUTES", "5 minutes");
        case PrivacyTimeInterval::tenMinutes: return platform::localized("TEN_MINUTES", "10 minutes");
        case PrivacyTimeInterval::halfHour: return platform::localized("THIRTY_MINUTES", "30 minutes");
        case PrivacyTimeInterval::oneHour: return platform::localized("ONE_HOUR", "One hour");
    }
    return {};
}

}  // namespace

// passwordEntry_ is created before any of the signal connections below, because each of them ends
// up calling into it.
PreferencesPrivacy::PreferencesPrivacy(Trellik& trellik, const PrivacyLock& lock, Services services)
    : trellik_(trellik), lock_(lock), services_(std::move(services)), support_(interfaceFile, trellik) {
    // A check supplied by the caller is kept; only an empty one falls back to
    // WQTouchID::checkSupported.
    if (!services_.checkTouchIDSupported) services_.checkTouchIDSupported = &tovak::WQTouchID::checkSupported;
    // With no cached answer, touchIDKnown_ stays false: the box is greyed, since touchIDSupported_
    // is false, but it is not yet called unavailable.
    const auto cached = tovak::WQTouchID::cachedSupported();
    touchIDSupported_ = cached.value_or(false);
    touchIDKnown_ = cached.has_value();

    const InterfaceFile& file = support_.file();
    // view_ owns the pane's root widget; the same widget is also kept as a Gtk::Stack in
    // outlets_.paneView, which applyRules greys out while the program is locked.
    view_.reset(file.outlet<Gtk::Widget>("paneView"));
    outlets_.paneView = file.outlet<Gtk::Stack>("paneView");
    outlets_.containerView = file.outlet<Gtk::Widget>("containerView");
    outlets_.setPasswordView = file.outlet<Gtk::Widget>("setPasswordView");
    outlets_.setPasswordTextField = file.derivedOutlet<tovak::WQSecureTextField>("setPasswordTextField");
    outlets_.confirmPasswordTextField = file.derivedOutlet<tovak::WQSecureTextField>("confirmPasswordTextField");
    outlets_.passwordsDifferLabel = file.outlet<Gtk::Label>("passwordsDifferLabel");
    outlets_.showNewPasswordButton = file.outlet<Gtk::CheckButton>("showNewPasswordButton");
    outlets_.setPasswordDoneButton = file.outlet<Gtk::Button>("setPasswordDoneButton");
    outlets_.setPasswordCancelButton = file.outlet<Gtk::Button>("setPasswordCancelButton");
    outlets_.verifyPasswordView = file.outlet<Gtk::Widget>("verifyPasswordView");
    outlets_.currentPasswordTextField = file.derivedOutlet<tovak::WQSecureTextField>("currentPasswordTextField");
    outlets_.wrongPasswordLabel = file.outlet<Gtk::Label>("wrongPasswordLabel");
    outlets_.verifyPasswordDoneButton = file.outlet<Gtk::Button>("verifyPasswordDoneButton");
    outlets_.verifyPasswordCancelButton = file.outlet<Gtk::Button>("verifyPasswordCancelButton");
    outlets_.privacyImageView = file.outlet<Gtk::Image>("privacyImageView");
    outlets_.lockAfterPopUpButton = file.outlet<Gtk::ComboBoxText>("lockAfterPopUpButton");
    outlets_.privacyResetPasswordButton = file.outlet<Gtk::Button>("privacyResetPasswordButton");
    outlets_.privacyEnableTouchIDButton = file.outlet<Gtk::CheckButton>("privacyEnableTouchIDButton");
    outlets_.privacyTouchIDUnavailableLabel = file.outlet<Gtk::Label>("privacyTouchIDUnavailableLabel");
    // The text is set only once here; applyRules shows or hides the label.
    outlets_.privacyTouchIDUnavailableLabel->set_text(touchIDUnavailableText());
    outlets_.privacyDesktopNotificationButton = file.outlet<Gtk::CheckButton>("privacyDesktopNotificationButton");
    outlets_.privacyDesktopNotificationShowSenderButton =
        file.outlet<Gtk::CheckButton>("privacyDesktopNotificationShowSenderButton");
    outlets_.privacyDesktopNotificationShowSenderPictureButton =
        file.outlet<Gtk::CheckButton>("privacyDesktopNotificationShowSenderPictureButton");
    outlets_.privacyDesktopNotificationShowMessagePreviewButton =
        file.outlet<Gtk::CheckButton>("privacyDesktopNotificationShowMessagePreviewButton");
    outlets_.privacyDesktopNotificationPlayAudioButton =
        file.outlet<Gtk::CheckButton>("privacyDesktopNotificationPlayAudioButton");
    outlets_.privacyMenuBarNotificationButton = file.outlet<Gtk::CheckButton>("privacyMenuBarNotificationButton");
    outlets_.privacyDockIconNotificationButton = file.outlet<Gtk::CheckButton>("privacyDockIconNotificationButton");
    outlets_.privacyStealthModeSlider = file.outlet<Gtk::Scale>("privacyStealthModeSlider");
    outlets_.stealthModeNoCompositorLabel = file.outlet<Gtk::Label>("stealthModeNoCompositorLabel");
    outlets_.stealthModeNoCompositorLabel->set_text(platform::localized(
        "STEALTH_MODE_NO_COMPOSITOR",
        "This desktop does not composite its windows, so the window cannot become see-through: stealth "
        "mode blurs the chats, and the opacity has no effect."));
    outlets_.privacyShowChatContentMouseOver = file.outlet<Gtk::CheckButton>("privacyShowChatContentMouseOver");
    outlets_.pageMicrophoneButton = file.outlet<Gtk::CheckButton>("pageMicrophoneButton");
    outlets_.pageCameraButton = file.outlet<Gtk::CheckButton>("pageCameraButton");

    // Our own controls take the places the layout keeps for them.
    auto place = [&file](const char* container, Gtk::Widget& widget, const char* label) {
        file.outlet<Gtk::Box>(container)->pack_start(widget, Gtk::PACK_SHRINK);
        widget.show();
        if (label) {
            auto* text = file.outlet<Gtk::Label>(label);
            text->set_mnemonic_widget(widget);
            widget.get_accessible()->set_name(text->get_text());
        }
    };
    // Gtk::manage hands the switch to the box it is packed into, so the pane never deletes it.
    outlets_.privacyEnableSwitch = Gtk::manage(new QORSwitch());
    place("privacyEnableSwitchContainer", *outlets_.privacyEnableSwitch, "privacyEnableLabel");
    outlets_.privacyStealthModeEnabledSwitch = Gtk::manage(new QORSwitch());
    place("privacyStealthModeEnabledSwitchContainer", *outlets_.privacyStealthModeEnabledSwitch, "privacyStealthModeLabel");
    outlets_.stealthModeHelpButton = Gtk::manage(new InfoButton(18));
    outlets_.stealthModeHelpButton->setContent(platform::localized(
        "STEALTH_MODE_HELP",
        "Stealth mode blurs the chats and makes the window see-through, so people around you cannot read "
        "them. Set how much shows with the opacity slider; the chats can show while the pointer is over the "
        "window."));
    // With nullptr, the help button gets no mnemonic label and no accessible name from this call.
    place("stealthModeHelpContainer", *outlets_.stealthModeHelpButton, nullptr);
    DadizSliderCell::attach(*outlets_.privacyStealthModeSlider);

    // The callback lets the password entry refill the whole pane through fillControls.
    passwordEntry_ = std::make_unique<PrivacyPasswordEntry>(trellik_, lock_, outlets_, [this] { fillControls(); });

    // Pressing Enter in either new-password field runs the same action as the buttons, with the
    // field passed as the sender.
    outlets_.setPasswordTextField->signal_activate().connect([this] { setPasswordAction(outlets_.setPasswordTextField); });
    outlets_.confirmPasswordTextField->signal_activate().connect(
        [this] { setPasswordAction(outlets_.confirmPasswordTextField); });
    // Both new-password fields change together, so they show the same way; the current-password
    // field is not affected.
    outlets_.showNewPasswordButton->signal_toggled().connect([this] {
        const bool shown = outlets_.showNewPasswordButton->get_active();
        outlets_.setPasswordTextField->set_visibility(shown);
        outlets_.confirmPasswordTextField->set_visibility(shown);
    });
    // Each lambda captures its own button, so setPasswordAction can tell Done apart from Cancel.
    for (Gtk::Button* button : {outlets_.setPasswordDoneButton, outlets_.setPasswordCancelButton})
        button->signal_clicked().connect([this, button] { setPasswordAction(button); });
    outlets_.currentPasswordTextField->signal_activate().connect(
        [this] { verifyPasswordAction(outlets_.currentPasswordTextField); });
    for (Gtk::Button* button : {outlets_.verifyPasswordDoneButton, outlets_.verifyPasswordCancelButton})
        button->signal_clicked().connect([this, button] { verifyPasswordAction(button); });
    // A password is never empty, and a new one is typed twice alike: the confirm buttons wait.
    for (tovak::WQSecureTextField* field :
         {outlets_.setPasswordTextField, outlets_.confirmPasswordTextField, outlets_.currentPasswordTextField})
        field->signal_changed().connect([this] { passwordEntry_->updateEntryButtons(); });
    outlets_.privacyResetPasswordButton->signal_clicked().connect(
        [this] { buttonClicked(outlets_.privacyResetPasswordButton); });
    outlets_.privacyStealthModeEnabledSwitch->signalAction().connect(
        [this](QORSwitch& sender) { privacyStealthModeEnabledSwitched(sender); });
    // The stealth switch follows the model's stealth state rather than a setting, so it is
    // observed here and not bound; the observation token is given to support_.
    support_.keep(trellik_.observePrivacyStealthModeActive([this] { showStealthMode(); }));

    // setUpControls must fill the lock-after menu before bindControls binds it, so the stored
    // choice has an entry to select; showStealthMode then sets the switch's first state.
    setUpControls();
    bindControls();
    showStealthMode();
    // A compositor that starts or ends (a window manager replaced) changes what the pane says.
    if (auto screen = Gdk::Screen::get_default())
        compositedChanged_ = screen->signal_composited_changed().connect([this] { showCompositing(); });
    showCompositing();
    // The lock engaging or releasing changes what may be touched here.
    privacyObserver_ = lock_.observePrivacyLockdown([this] { lockChanged(); });
    // Sets the first state of the Done buttons while all the fields are still empty.
    passwordEntry_->updateEntryButtons();
}

// alive_ is cleared first so a fingerprint answer that arrives later returns at once; the
// compositor connection and the lock observer are then released so neither calls into a destroyed
// pane.
PreferencesPrivacy::~PreferencesPrivacy() {
    *alive_ = false;
    compositedChanged_.disconnect();
    privacyObserver_.reset();
}

void PreferencesPrivacy::showCompositing() {
    const auto screen = Gdk::Screen::get_default();
    // A missing screen counts as composited, so no warning is shown when nothing can be checked.
    const bool composited = !screen || screen->is_composited();
    outlets_.stealthModeNoCompositorLabel->set_visible(!composited);
    // The slider stays usable: the value is kept for a desktop that composites later.
    outlets_.privacyStealthModeSlider->set_tooltip_text(composited ? "" : outlets_.stealthModeNoCompositorLabel->get_text());
}

std::string PreferencesPrivacy::toolbarItemLabel() const {
    return platform::localized("PREFERENCES_PRIVACY", "Privacy");
}

// Each interval gets an entry whose id is the decimal text of its raw value, in the order allCases
// gives.
void PreferencesPrivacy::setUpControls() {
    for (PrivacyTimeInterval interval : allCases<PrivacyTimeInterval>())
        outlets_.lockAfterPopUpButton->append(std::to_string(rawValue(interval)), lockAfterTitle(interval));
}

void PreferencesPrivacy::bindControls() {
    const Settings& settings = trellik_.settings();
    // Wraps a setting's set in unlessLocked, so a locked pane writes nothing.
    auto store = [this](const WritableSetting<bool>& setting) {
        return unlessLocked<bool>([setting](bool on) { setting.set(on); });
    };
    // The switch opens a password entry rather than writing (privacyEnabledSwitched).
    support_.bind(*outlets_.privacyEnableSwitch, settings.privacyModeEnabled,
                  [this](bool) { privacyEnabledSwitched(*outlets_.privacyEnableSwitch); });
    support_.bind(*outlets_.lockAfterPopUpButton, settings.privacyLockAfter,
                  unlessLocked(support_.writer(settings.privacyLockAfter)));
    // Without a reader the box promises nothing: it shows off, as the camera's controls do
    // without a camera. The stored choice stays for a reader to come.
    support_.bind(
        *outlets_.privacyEnableTouchIDButton, settings.privacyModeTouchIDEnabled,
        [this, &settings] { return touchIDSupported_ && settings.privacyModeTouchIDEnabled.get(); },
        store(settings.privacyModeTouchIDEnabled));
    support_.bind(*outlets_.privacyDesktopNotificationButton, settings.privacyDesktopNotificationsEnabled,
                  unlessLocked(support_.writer(settings.privacyDesktopNotificationsEnabled)));
    support_.bind(*outlets_.privacyDesktopNotificationShowSenderButton, settings.privacyDesktopNotificationsShowSender,
                  store(settings.privacyDesktopNotificationsShowSender));
    support_.bind(*outlets_.privacyDesktopNotificationShowSenderPictureButton,
                  settings.privacyDesktopNotificationsShowSenderImage,
                  store(settings.privacyDesktopNotificationsShowSenderImage));
    support_.bind(*outlets_.privacyDesktopNotificationShowMessagePreviewButton,
                  settings.privacyDesktopNotificationsShowPreview, store(settings.privacyDesktopNotificationsShowPreview));
    support_.bind(*outlets_.privacyDesktopNotificationPlayAudioButton, settings.privacyDesktopNotificationsPlayAudio,
                  store(settings.privacyDesktopNotificationsPlayAudio));
    support_.bind(*outlets_.privacyMenuBarNotificationButton, settings.privacyMenuBarNotification,
                  store(settings.privacyMenuBarNotification));
    support_.bind(*outlets_.privacyDockIconNotificationButton, settings.privacyDockIconNotification,
                  store(settings.privacyDockIconNotification));
    support_.bind(*outlets_.privacyStealthModeSlider, settings.privacyStealthModeAlpha,
                  unlessLocked(support_.writer(settings.privacyStealthModeAlpha)));
    support_.bind(*outlets_.privacyShowChatContentMouseOver, settings.privacyStealthModeShowContentOnMouseOver,
                  unlessLocked(support_.writer(settings.privacyStealthModeShowContentOnMouseOver)));
    // A media answer may be unset (never asked); it shows as unchecked, and any click writes an
    // explicit true or false, so the box never sets it back to unset.
    for (auto kind : {pagepermissions::MediaKind::microphone, pagepermissions::MediaKind::camera}) {
        const auto& answer = pagepermissions::answerSetting(kind, settings);
        support_.bind(*(kind == pagepermissions::MediaKind::microphone ? outlets_.pageMicrophoneButton
                                                                        : outlets_.pageCameraButton),
                      answer, [answer] { return answer.get().value_or(false); },
                      unlessLocked<bool>([answer](bool on) { answer.set(on); }));
    }
    // Changes to any of these four settings rerun applyRules; showMenuBarIcon and showDockIcon
    // only grey out the menu-bar and dock notification boxes here.
    support_.follow({&settings.privacyModeEnabled, &settings.privacyDesktopNotificationsEnabled,
                     &settings.showMenuBarIcon, &settings.showDockIcon},
                    [this] { applyRules(); });
}

// Refills the pane and then asks about fingerprint support again on every appearance. The answer
// is dropped if the pane is gone or if it matches a known answer. For example, if true is known
// and true comes back, nothing happens; if nothing was known yet and false comes back, the state
// is stored and the pane is refilled.
void PreferencesPrivacy::viewWillAppear() {
    fillControls();
    std::weak_ptr<bool> alive = alive_;
    services_.checkTouchIDSupported([this, alive](bool supported) {
        if (!alive.lock() || (touchIDKnown_ && supported == touchIDSupported_)) return;
        touchIDSupported_ = supported;
        touchIDKnown_ = true;
        fillControls();
    });
}

void PreferencesPrivacy::viewDidDisappear() {}

bool PreferencesPrivacy::locked() const { return lock_.privacyLockdown(); }

void PreferencesPrivacy::lockChanged() {
    // Nothing half done stays open behind a lock.
    if (locked() && passwordEntry_->entry() != Entry::none) passwordEntry_->closeEntry();
    applyRules();
}

// showAll re-shows every bound control from its setting; the stealth switch, which has no setting,
// comes next, and then the grey-out rules.
void PreferencesPrivacy::fillControls() {
    support_.showAll();
    showStealthMode();
    applyRules();
}

void PreferencesPrivacy::showStealthMode() {
    outlets_.privacyStealthModeEnabledSwitch->setChecked(trellik_.privacyStealthModeActive());
}

void PreferencesPrivacy::applyRules() {
    const Settings& settings = trellik_.settings();
    const bool privacy = settings.privacyModeEnabled.get();
    // The name is kept for the privacyImageName() accessor.
    privacyImageName_ = privacy ? lockedImage : unlockedImage;
    outlets_.privacyImageView->set_from_icon_name(privacyImageName_, Gtk::ICON_SIZE_DIALOG);

    // The box is called unavailable only after an answer of "no"; while the answer is still
    // unknown the label stays hidden.
    const bool touchIDUnavailable = touchIDKnown_ && !touchIDSupported_;
    Gtk::CheckButton& touchIDBox = *outlets_.privacyEnableTouchIDButton;
    outlets_.privacyTouchIDUnavailableLabel->set_visible(touchIDUnavailable);
    if (touchIDUnavailable) {
        touchIDBox.set_tooltip_text(touchIDUnavailableText());
    } else {
        touchIDBox.set_has_tooltip(false);
    }
    // The accessible description mirrors the tooltip and becomes empty when a reader exists.
    touchIDBox.get_accessible()->set_description(touchIDUnavailable ? touchIDUnavailableText() : std::string());

    const bool desktopNotifications = settings.privacyDesktopNotificationsEnabled.get();
    outlets_.lockAfterPopUpButton->set_sensitive(privacy);
    outlets_.privacyResetPasswordButton->set_sensitive(privacy);
    outlets_.privacyDesktopNotificationButton->set_sensitive(privacy);
    // Needs privacy mode on and a confirmed reader, so the box stays greyed until an answer of
    // "yes" arrives.
    outlets_.privacyEnableTouchIDButton->set_sensitive(privacy && touchIDSupported_);
    // The detail boxes need both privacy mode and desktop notifications; with privacy on and
    // notifications off, all four are greyed while the main box stays usable.
    for (Gtk::CheckButton* detail :
         {outlets_.privacyDesktopNotificationShowSenderButton, outlets_.privacyDesktopNotificationShowSenderPictureButton,
          outlets_.privacyDesktopNotificationShowMessagePreviewButton, outlets_.privacyDesktopNotificationPlayAudioButton})
        detail->set_sensitive(privacy && desktopNotifications);
    outlets_.privacyMenuBarNotificationButton->set_sensitive(privacy && settings.showMenuBarIcon.get());
    outlets_.privacyDockIconNotificationButton->set_sensitive(privacy && settings.showDockIcon.get());
    // Stealth mode works with or without privacy mode; only the lock stops everything.
    outlets_.paneView->set_sensitive(!locked());
}

// Both password actions only forward to passwordEntry_, which tells the senders apart.
void PreferencesPrivacy::setPasswordAction(Gtk::Widget* sender) { passwordEntry_->setPasswordAction(sender); }

void PreferencesPrivacy::verifyPasswordAction(Gtk::Widget* sender) { passwordEntry_->verifyPasswordAction(sender); }

// --- The content's controls ---

void PreferencesPrivacy::privacyEnabledSwitched(QORSwitch& sender) {
    // A sender other than the privacy switch, or a locked pane, changes nothing here.
    if (&sender != outlets_.privacyEnableSwitch || locked()) return;
    // Turning the switch off with a password in force first asks for the current password; with no
    // password in force, privacy mode is switched off directly.
    if (sender.checked()) {
        // Privacy stays off until a password is confirmed.
        passwordEntry_->showPasswordEntry(PrivacyPasswordEntry::Purpose::enablePrivacy);
    } else if (passwordEntry_->passwordInForce()) {
        passwordEntry_->showCurrentPasswordEntry(PrivacyPasswordEntry::Purpose::disablePrivacy);
    } else {
        trellik_.setPrivacyModeEnabled(false);
    }
}

void PreferencesPrivacy::privacyStealthModeEnabledSwitched(QORSwitch& sender) {
    if (&sender != outlets_.privacyStealthModeEnabledSwitch) return;
    // While locked, the switch is set back from the model's stealth state and nothing is written.
    if (locked()) return showStealthMode();
    trellik_.setPrivacyStealthModeActive(sender.checked());
}

// Changing the password asks for the current one first when a password is in force; otherwise it
// goes straight to entering a new one. Both paths use the changePassword purpose.
void PreferencesPrivacy::buttonClicked(Gtk::Widget* sender) {
    if (locked()) return;
    if (sender == outlets_.privacyResetPasswordButton) {
        if (passwordEntry_->passwordInForce()) {
            passwordEntry_->showCurrentPasswordEntry(PrivacyPasswordEntry::Purpose::changePassword);
        } else {
            passwordEntry_->showPasswordEntry(PrivacyPasswordEntry::Purpose::changePassword);
        }
    }
}

}  // namespace parlivo
