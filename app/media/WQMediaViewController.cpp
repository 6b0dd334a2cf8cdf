/*
 * Runs the camera screen: a live preview with a status line over it and a bottom bar with the
 * record button, back and the photo/video switch, in an overlay the photo editor can cover. A
 * state machine drives it: mapping loads the view, an availability check and the session start
 * make it ready, and the record action either captures a still frame for the editor or records a
 * movie that is remuxed, converted or passed on as is. Asynchronous callbacks hold only weak
 * pointers and check the state, and the finishing_ counter acts as a ticket so a remux, conversion
 * or delivery started before a later change comes to nothing. The delegate hears didTakePhoto,
 * with nullptr on back, or didRecordVideo, after which the controller stays delivered and ignores
 * further callbacks.
 */
#include "app/media/WQMediaViewController.h"

#include <atkmm/object.h>
#include <gtkmm.h>

#include <array>
#include <cmath>

#include "kit/DebugPrint.h"
#include "kit/ViewAnimation.h"
#include "kit/WQApplicationInfo.h"
#include "app/controls/QORSwitch.h"
#include "app/controls/ScreenStyle.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ObserverToken.h"
#include "app/settings/NotificationNames.h"
#include "app/privacy/PrivacyGate.h"
#include "platform/foundation/Timer.h"
#include "platform/media/Sound.h"
#include "app/media/WQMediaControlViews.h"
#include "app/media/WQMediaImageView.h"

namespace parlivo {
namespace {

// Every log line is tagged with the controller's class name.
void log(std::string_view message) { tovak::debugPrint(WQMediaViewController::kClassName, message); }

// Capture presets a camera can be asked for. The session itself always runs at the medium size;
// the mode's preset is only checked, and a name we do not know is one no camera supports.
bool supportsPreset(const std::string& preset) {
    // Compared as exact strings, so a name differing in case or spacing counts as unknown.
    static const std::array<std::string_view, 14> known{
        "AVCaptureSessionPresetPhoto",         "AVCaptureSessionPresetHigh",
        "AVCaptureSessionPresetMedium",        "AVCaptureSessionPresetLow",
        "AVCaptureSessionPreset320x240",       "AVCaptureSessionPreset352x288",
        "AVCaptureSessionPreset640x480",       "AVCaptureSessionPreset960x540",
        "AVCaptureSessionPreset1280x720",      "AVCaptureSessionPreset1920x1080",
        "AVCaptureSessionPreset3840x2160",     "AVCaptureSessionPresetiFrame960x540",
        "AVCaptureSessionPresetiFrame1280x720", "AVCaptureSessionPresetInputPriority"};
    if (preset.empty()) return true;  // the configuration names none: nothing to check
    for (auto name : known)
        if (name == preset) return true;
    return false;
}

// CSS for the classes styled() applies: a grey ground behind the preview, a translucent dark
// bottom bar, and white shadowed text for the status and the bar's contents.
constexpr const char* kStyle = R"(
            .camera-ground { background-color: #555555; }
            .camera-bottom { background-color: rgba(24, 24, 24, 0.62); }
            .camera-status { color: white; font-size: 15px; text-shadow: 0 1px 2px rgba(0, 0, 0, 0.8); }
            .camera-bottom button, .camera-bottom button label, .camera-bottom image { color: white; }
        )";

void styled(Gtk::Widget& widget, const char* className) { styleWithClass(widget, kStyle, className); }

// Alerts are kept here, not by a controller, so a limit alert outlives the camera that showed it;
// the vector is allocated once and never deleted, so it stays usable during static destruction.
std::vector<std::unique_ptr<Gtk::MessageDialog>>& limitAlerts() {
    static auto* alerts = new std::vector<std::unique_ptr<Gtk::MessageDialog>>();
    return *alerts;
}

// Held by a transcode request of the conversion chain, which lets go of it when the request
// has ended: delivered, failed, stopped on the sheet, or dropped.
struct RequestEndGuard {
    std::function<void()> ended;
    // Runs ended once, when the last shared owner lets go; an empty function does nothing.
    ~RequestEndGuard() {
        if (ended) ended();
    }
};

std::uint64_t positive(const std::optional<std::int64_t>& value) {
    // Missing, zero and negative limits all become 0; e.g. -5 gives 0 and 30 gives 30.
    return value && *value > 0 ? std::uint64_t(*value) : 0;
}

}  // namespace

// Holds every widget of the screen, so their addresses stay fixed for the signal connections and
// for the bottom bar built from references to three of them.
struct WQMediaViewController::Views {
    Gtk::Overlay root;
    Gtk::EventBox ground;  // the camera's dark ground, behind the live picture
    GtkWidget* preview = nullptr;  // the session's widget; the session owns it
    Gtk::Label status;
    WQMediaControlView controlView;
    Gtk::Button back;
    Gtk::Box switchBox{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Image videoIcon, photoIcon;
    QORSwitch photoVideoSwitch;
    Gtk::EventBox bottomGround;
    // Must stay declared after controlView, back and switchBox, which it takes by reference when
    // it is built.
    WQMediaBottomView bottom{controlView, back, switchBox};
    std::vector<sigc::connection> connections;

    ~Views() {
        // Signals are cut first so no handler runs on a half-destroyed view.
        disconnect();
        // The bar's children are older than the bar: they leave it before it goes.
        bottom.remove(controlView);
        bottom.remove(back);
        bottom.remove(switchBox);
    }
    // Also called by the controller's destructor; a second call finds the list empty and does
    // nothing.
    void disconnect() {
        for (auto& connection : connections) connection.disconnect();
        connections.clear();
    }
};

// Read-only access to the alerts still open, across all controllers.
const std::vector<std::unique_ptr<Gtk::MessageDialog>>& WQMediaViewController::recordingLimitAlerts() {
    return limitAlerts();
}

std::shared_ptr<WQMediaViewController> WQMediaViewController::create(Settings& settings) {
    return create(settings, Environment());
}

// Signals and the session's failure handler are wired here, not in the constructor, because they
// capture a weak pointer that exists only once the shared_ptr does.
std::shared_ptr<WQMediaViewController> WQMediaViewController::create(Settings& settings, Environment environment) {
    auto controller =
        std::shared_ptr<WQMediaViewController>(new WQMediaViewController(settings, std::move(environment)));
    std::weak_ptr<WQMediaViewController> weak = controller;
    auto& views = *controller->views_;
    // Mapping loads the view once, while loaded_ is false, and gives it focus on every map.
    views.connections.push_back(views.root.signal_map().connect([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->loaded_) self->viewDidLoad();
        self->viewDidAppear();
    }));
    // Hidden or closed with its window: the camera is let go at once, as by back.
    views.connections.push_back(views.root.signal_unmap().connect([weak] {
        // Before the first load there is no camera to let go, so unmapping does nothing.
        if (auto self = weak.lock(); self && self->loaded_) self->backAction();
    }));
    views.connections.push_back(views.controlView.recordButton().signal_clicked().connect([weak] {
        if (auto self = weak.lock()) self->recordButtonClicked();
    }));
    views.connections.push_back(views.back.signal_clicked().connect([weak] {
        if (auto self = weak.lock()) self->backButtonClicked();
    }));
    views.connections.push_back(views.photoVideoSwitch.signalAction().connect([weak](QORSwitch&) {
        if (auto self = weak.lock()) self->photoVideoSwitched();
    }));
    // A failure of the running session, reported at any time, puts the screen into its error state
    // unless the camera was delivered.
    controller->session_->setFailureHandler([weak](const std::string& reason) {
        if (auto self = weak.lock()) self->sessionFailed(reason);
    });
    return controller;
}

WQMediaViewController::WQMediaViewController(Settings& settings, Environment environment)
    : settings_(settings), environment_(std::move(environment)), views_(std::make_unique<Views>()) {
    // With no chain in the environment, the controller makes its own around a fresh converter.
    if (!environment_.conversionChain)
        environment_.conversionChain = WQMediaConversionChain::create(tovak::WQVideoConverter::create());
    // The session exists from the start but is not started until the availability check passes.
    session_ = platform::CameraSession::create(environment_.camera);
    // Without the shutter sound, photos are taken silently.
    if (auto path = platform::Bundle::main().pathForResource("shutter", "wav"))
        shutter_ = platform::Sound::contentsOfFile(*path);

    Views& v = *views_;
    styled(v.ground, "camera-ground");
    v.ground.set_hexpand(true);
    v.ground.set_vexpand(true);
    v.root.add(v.ground);
    // With no preview widget only the grey ground shows behind the status line.
    if ((v.preview = session_->previewWidget())) {
        gtk_widget_set_hexpand(v.preview, TRUE);
        gtk_widget_set_vexpand(v.preview, TRUE);
        gtk_container_add(GTK_CONTAINER(v.ground.gobj()), v.preview);
    }

    styled(v.status, "camera-status");
    v.status.set_halign(Gtk::ALIGN_CENTER);
    v.status.set_valign(Gtk::ALIGN_CENTER);
    v.status.set_justify(Gtk::JUSTIFY_CENTER);
    v.status.set_line_wrap(true);
    // Kept out of show_all below, so updateControls alone decides when it shows.
    v.status.set_no_show_all(true);
    v.root.add_overlay(v.status);

    v.back.set_image_from_icon_name("go-previous-symbolic");
    v.back.set_label(platform::localized("CAMERA_BACK", "Back"));
    v.back.set_always_show_image(true);
    v.back.set_relief(Gtk::RELIEF_NONE);
    v.back.set_focus_on_click(false);
    v.videoIcon.set_from_icon_name("camera-video-symbolic", Gtk::ICON_SIZE_BUTTON);
    v.photoIcon.set_from_icon_name("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON);
    v.photoVideoSwitch.set_valign(Gtk::ALIGN_CENTER);
    // Between two icons it is plain to the eye; a screen reader needs what it switches: on is
    // photo mode.
    v.photoVideoSwitch.get_accessible()->set_name(platform::localized("CAMERA_PHOTO_MODE", "Photo Mode"));
    v.switchBox.pack_start(v.videoIcon, Gtk::PACK_SHRINK);
    v.switchBox.pack_start(v.photoVideoSwitch, Gtk::PACK_SHRINK);
    v.switchBox.pack_start(v.photoIcon, Gtk::PACK_SHRINK);
    styled(v.bottomGround, "camera-bottom");
    v.bottomGround.add(v.bottom);
    v.bottomGround.set_valign(Gtk::ALIGN_END);
    v.bottomGround.set_hexpand(true);
    v.root.add_overlay(v.bottomGround);
    // Focusable so viewDidAppear can grab the keyboard focus.
    v.root.set_can_focus(true);
    v.root.show_all();
}

WQMediaViewController::~WQMediaViewController() {
    // The touch bar stops calling back, finishing_ moves on so no pending ticket matches, and
    // signals and the failure handler are cut before the session stops and the session's and
    // editor's widgets leave the tree.
    touchBar_.setHost(nullptr);
    ++finishing_;
    views_->disconnect();
    session_->setFailureHandler(nullptr);
    session_->stop();
    // The preview is owned by the session: it is taken out of the ground before the ground is
    // destroyed.
    if (views_->preview) gtk_container_remove(GTK_CONTAINER(views_->ground.gobj()), views_->preview);
    // The editor's widget is owned by the editor; it leaves the overlay before the overlay goes.
    if (editor_) static_cast<Gtk::Container&>(views_->root).remove(editor_->view());
}

Gtk::Widget& WQMediaViewController::view() { return views_->root; }
Gtk::Button& WQMediaViewController::recordButton() { return views_->controlView.recordButton(); }
Gtk::Button& WQMediaViewController::backButton() { return views_->back; }
QORSwitch& WQMediaViewController::photoVideoSwitch() { return views_->photoVideoSwitch; }
Gtk::Label& WQMediaViewController::statusTextField() { return views_->status; }
WQMediaControlView& WQMediaViewController::controlView() { return views_->controlView; }

WQMediaViewController::MovieSettings WQMediaViewController::movieSettings() const {
    // A movieSettings function from the environment wins over the configuration; with neither,
    // default settings are returned.
    if (environment_.movieSettings) return environment_.movieSettings();
    if (!environment_.configuration) return {};
    auto& configuration = *environment_.configuration;
    return {configuration.movieFileMode(), configuration.movieMaximumFileSize(), configuration.movieMaximumLength(),
            configuration.movieTargetFileSize(), configuration.movieExportPresets()};
}

// --- set-up ---

void WQMediaViewController::viewDidLoad() {
    // Set first so the unmap handler and later maps see the view as loaded.
    loaded_ = true;
    // The switch shows the stored mode before the session is up.
    views_->photoVideoSwitch.setChecked(storedMediaType(settings_) == WQMediaType::photo);
    setStatus(platform::localized("STARTING_LIVE_PREVIEW", "Starting live preview"), false);
    setupCaptureSession();
    // Runs while state_ is still starting, so it sets the mode's controls and drops the touch bar
    // without touching the status text.
    applyMediaType();
}

void WQMediaViewController::viewDidAppear() {
    auto* top = views_->root.get_toplevel();
    // Focus is only taken once the view sits in a real top-level window.
    if (top && top->get_is_toplevel()) views_->root.grab_focus();
}

void WQMediaViewController::setupCaptureSession() {
    // From here the record button and the switch are off until the session reports it started.
    state_ = State::starting;
    updateControls();
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    auto completion = [weak](const platform::CaptureAvailability& availability) {
        if (auto self = weak.lock()) self->availabilityChecked(availability);
    };
    // An availability check from the environment takes the place of the platform's own.
    if (environment_.checkAvailability)
        environment_.checkAvailability(completion);
    else
        platform::CameraSession::checkAvailability(completion);
}

void WQMediaViewController::availabilityChecked(const platform::CaptureAvailability& availability) {
    if (state_ != State::starting) return;  // left meanwhile
    // Camera and microphone are both required, even in photo mode.
    if (!availability.camera || !availability.microphone) {
        log("Could not find devices");
        return showCameraError(availability.message);
    }
    // An unknown preset for the stored mode counts as an error, though the session never uses it;
    // an empty preset passes.
    if (!supportsPreset(sessionPreset(storedMediaType(settings_), environment_.configuration))) {
        log("Device not compatible with preset");
        return showCameraError({});
    }
    // Recording ability is only remembered: a camera that cannot record still starts and can take
    // photos.
    canRecord_ = availability.recording;
    recordingUnavailable_ = availability.recordingMessage;
    startSession();
}

void WQMediaViewController::startSession() {
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    session_->start([weak](platform::Expected<void> started) {
        if (auto self = weak.lock()) self->sessionStarted(started);
    });
}

void WQMediaViewController::sessionStarted(const platform::Expected<void>& started) {
    // Results arriving after leaving starting, such as after back or a failure, are ignored.
    if (state_ != State::starting) return;
    if (!started) {
        log("Could not create inputs: " + started.error().message);
        return showCameraError(started.error().message);
    }
    // Without the encoders no video can be made: the record button stays off in video mode
    // (and says why) rather than failing when it is pressed.
    if (!canRecord_) log("Could not add movie file output to stream");
    // ready is reached only here; applyMediaType then shows the recording notice in video mode
    // when recording is unavailable.
    state_ = State::ready;
    log("Camera running");
    applyMediaType();
}

void WQMediaViewController::showCameraError(const std::string& reason) {
    state_ = State::error;
    std::string text = platform::localized("CAMERA_ERROR", "Could not connect to camera");
    // E.g. reason "busy" gives the heading, a line break, then busy; an empty reason gives the
    // heading alone.
    if (!reason.empty()) text += "\n" + reason;
    // Marked as a notice so updateControls keeps the line visible even while the session runs.
    setStatus(text, true);
}

void WQMediaViewController::sessionFailed(const std::string& reason) {
    // Once the camera has been handed over or closed, failures are not shown.
    if (state_ == State::delivered) return;
    log("Camera failed: " + reason);
    showCameraError(reason);
}

// --- mode and controls ---

void WQMediaViewController::photoVideoSwitched() {
    // The switch's checked state is the mode: checked stores photo.
    storeMediaType(settings_, views_->photoVideoSwitch.checked() ? WQMediaType::photo : WQMediaType::video);
    applyMediaType();
}

void WQMediaViewController::applyMediaType() {
    const WQMediaType mode = storedMediaType(settings_);
    views_->controlView.setMediaType(mode);
    views_->photoVideoSwitch.setChecked(mode == WQMediaType::photo);
    touchBar_.setTouchBar(nullptr);  // built again, for this mode and recording state
    // Only while ready and unable to record: video mode shows why as a notice, and switching to
    // photo turns that same text into plain status, which updateControls hides while the session
    // runs.
    if (!canRecord_ && state_ == State::ready) {
        if (mode == WQMediaType::video)
            setStatus(recordingUnavailable_, true);
        else if (notice_ && views_->status.get_text() == recordingUnavailable_)
            setStatus(recordingUnavailable_, false);
    }
    updateControls();
}

bool WQMediaViewController::isRecording() const { return session_->isRecording(); }

void WQMediaViewController::setStatus(const std::string& text, bool notice) {
    views_->status.set_text(text);
    notice_ = notice;
    updateControls();
}

void WQMediaViewController::updateControls() {
    // E.g. ready in video mode without recording ability keeps the record button off; in photo
    // mode it is on.
    const bool videoBlocked = !canRecord_ && storedMediaType(settings_) == WQMediaType::video;
    // While recording the button stays on so it can stop the recording.
    views_->controlView.recordButton().set_sensitive((state_ == State::ready && !videoBlocked) ||
                                                     state_ == State::recording);
    // The mode can only change while ready, never during a recording, capture or delivery.
    views_->photoVideoSwitch.set_sensitive(state_ == State::ready);
    // The photo editor covers the camera: what lies under it must not be reached by the keyboard
    // or a screen reader either (back there would leave the camera behind the editor's back).
    const bool covered = state_ == State::editing;
    views_->bottomGround.set_visible(!covered);
    // The status line lies under the live picture: it shows while there is none, and for what
    // the user must read.
    views_->status.set_visible(!covered && (!session_->isRunning() || state_ == State::error || notice_));
}

void WQMediaViewController::fadeSideControls(bool in) {
    // A later fade takes over from an earlier one still running.
    const unsigned generation = ++sideFade_;
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&views_->back), static_cast<Gtk::Widget*>(&views_->switchBox)}) {
        // A hidden widget starts from 0, whatever opacity it was left at.
        const double from = widget->get_visible() ? widget->get_opacity() : 0.0;
        const double to = in ? 1.0 : 0.0;
        // Shown even for a fade-out, so it stays visible until the animation ends and hides it.
        widget->show();
        tovak::ViewAnimation::run(
            G_OBJECT(widget->gobj()), 1.0,
            [weak, widget, generation, from, to](double progress) {
                auto self = weak.lock();
                // Steps of an older fade are ignored; e.g. from 0.4 to 1 at progress 0.5 sets 0.7.
                if (self && generation == self->sideFade_) widget->set_opacity(from + (to - from) * progress);
            },
            [weak, widget, generation, in] {
                auto self = weak.lock();
                // Only a fade-out that is still the latest hides the widget at the end.
                if (self && generation == self->sideFade_ && !in) widget->hide();
            });
    }
}

// --- the record action ---

void WQMediaViewController::recordAction() {
    // While recording, the action stops the recording whatever the stored mode.
    if (state_ == State::recording) {
        setStatus(platform::localized("CAMERA_LOADING", "Loading"), false);
        toggleRecording();
        return;
    }
    // Starting, failed, busy or done: the on-screen button is off then; the touch bar's does
    // nothing.
    if (state_ != State::ready) return;
    setStatus(platform::localized("CAMERA_LOADING", "Loading"), false);
    if (storedMediaType(settings_) == WQMediaType::photo) {
        takePhoto();
    } else if (!canRecord_) {
        applyMediaType();  // says again why not
    } else {
        toggleRecording();
    }
}

// --- photos ---

void WQMediaViewController::takePhoto() {
    log("Take picture");
    // With no running session no photo is taken and the state stays ready.
    if (!session_->isRunning()) return;
    if (shutter_) {
        // Stopped first so a quick second photo plays the sound from its start.
        shutter_->stop();
        shutter_->play();
    }
    // The record button and the switch go off until the frame arrives.
    state_ = State::takingPhoto;
    updateControls();
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    session_->captureStillFrame([weak](std::optional<platform::VideoFrame> frame) {
        if (auto self = weak.lock()) self->stillFrameArrived(std::move(frame));
    });
}

void WQMediaViewController::stillFrameArrived(std::optional<platform::VideoFrame> frame) {
    // A frame arriving after back or a failure is dropped.
    if (state_ != State::takingPhoto) return;
    tovak::RGBAImage image;
    if (frame) {
        image.width = frame->width;
        image.height = frame->height;
        image.pixels = std::move(frame->rgba);
    }
    // A missing frame or one that fails isValid returns to ready, or to error if the session
    // stopped meanwhile.
    if (!image.isValid()) {
        log("Could not record image: No Buffer");
        state_ = session_->isRunning() ? State::ready : State::error;
        updateControls();
        return;
    }
    showPhotoEditor(std::move(image));
}

void WQMediaViewController::showPhotoEditor(tovak::RGBAImage image) {
    // The picture freezes, and the camera is let go while the photo is edited.
    session_->stop();
    state_ = State::editing;
    editor_ = WQMediaImageView::create();
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    editor_->setBackAction([weak] {
        if (auto self = weak.lock()) self->closePhotoEditor();
    });
    editor_->setSendAction([weak](std::shared_ptr<const WQEditedPhoto> photo) {
        auto self = weak.lock();
        // Only the first send while editing counts; the ticket moves on so no older finishing step
        // can deliver too.
        if (!self || self->state_ != State::editing) return;
        self->state_ = State::delivered;
        ++self->finishing_;
        if (auto delegate = self->delegate_.lock()) delegate->didTakePhoto(*self, std::move(photo));
    });
    // The editor covers the camera in the same overlay; updateControls then hides the bottom bar
    // and the status under it.
    views_->root.add_overlay(editor_->view());
    editor_->view().show_all();
    // The image goes in after the view is shown.
    editor_->loadImage(std::move(image));
    editor_->viewDidAppear();
    updateControls();
}

void WQMediaViewController::closePhotoEditor() {
    if (state_ != State::editing || !editor_) return;
    static_cast<Gtk::Container&>(views_->root).remove(editor_->view());
    // This runs inside the editor's own back action: it goes once that has returned.
    platform::MainQueue::async([editor = std::move(editor_)] {});
    // Back from the editor restarts the session without a new availability check.
    state_ = State::starting;
    updateControls();
    startSession();
    // Focus returns from the editor to the camera view.
    viewDidAppear();
}

// --- videos ---

void WQMediaViewController::toggleRecording() {
    // The session's own state, not state_, decides between stop and start.
    if (session_->isRecording()) {
        log("Stop recording");
        // Marks this stop as the user's, so finishRecording does not fade the side controls in a
        // second time.
        stopRecordingByUser_ = true;
        session_->stopRecording();
        // Back and the switch fade in at once, before the session reports the end.
        fadeSideControls(true);
    } else {
        startRecording();
    }
}

void WQMediaViewController::startRecording() {
    stopRecordingByUser_ = false;
    // Back and the switch fade out for the recording.
    fadeSideControls(false);
    views_->controlView.showRecordingState();
    // A timer left from an earlier recording is stopped before a new one is made.
    if (movieFileOutputTimer_) movieFileOutputTimer_->invalidate();
    movieFileOutputTimer_.reset();
    // Each recording writes to a fresh temporary MP4, held here until finishRecording takes it.
    currentRecordingTempFile_ = std::make_shared<tovak::WQTempFile>("mp4");
    log("Start recording");

    const MovieSettings settings = movieSettings();
    platform::RecordingLimits limits;
    // E.g. a maximum length of 60 becomes 60.0; a missing or non-positive value becomes 0.
    limits.maximumDuration = double(positive(settings.maximumLength));
    limits.maximumFileSize = positive(settings.maximumFileSize);
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    const auto started = session_->startRecording(
        currentRecordingTempFile_->url(), limits,
        [weak] {
            if (auto self = weak.lock()) self->recordingStarted();
        },
        [weak](const platform::RecordingResult& result) {
            if (auto self = weak.lock()) self->finishRecording(result);
        });
    // A recording that cannot start puts the button and side controls back and shows why; state_
    // stays ready.
    if (!started) {
        log("Could not start recording: " + started.error().message);
        views_->controlView.showIdleState();
        fadeSideControls(true);
        setStatus(platform::localized("CAMERA_RECORDING_FAILED", "The video could not be recorded."), true);
        return;
    }
    // Set as soon as the start is accepted, before recordingStarted confirms it, so the button can
    // already stop it.
    state_ = State::recording;
    updateControls();
}

void WQMediaViewController::recordingStarted() {
    // A start reported after a failure or back is ignored.
    if (state_ != State::recording) return;
    log("Did start recording");
    // Rebuilds the touch bar so back and the selector turn off and the stop icon shows.
    applyMediaType();
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    // Ticks every second through a weak pointer, so a tick after the controller has gone does
    // nothing.
    movieFileOutputTimer_ = platform::Timer::scheduled(1.0, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->timerTick();
    });
    // The time reads 00:01 at once; each tick then shows the recorded duration.
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock(); self && self->state_ == State::recording) self->views_->controlView.setTime(1, 1);
    });
}

void WQMediaViewController::timerTick() {
    // Duration in milliseconds over 1000; e.g. 2.4996 seconds gives 2500/1000.
    views_->controlView.setTime(std::int64_t(std::llround(session_->recordedDuration() * 1000)), 1000);
    // The idle lock would close the camera and the recording with it: recording is input.
    platform::NotificationCenter::defaultCenter().post(names::cameraRecording);
}

void WQMediaViewController::finishRecording(const platform::RecordingResult& result) {
    log("Did finish recording!");
    // The timer stops in every case, even after back.
    if (movieFileOutputTimer_) movieFileOutputTimer_->invalidate();
    movieFileOutputTimer_.reset();
    views_->controlView.showIdleState();
    // After back or delivery nothing more is done with the file.
    if (state_ == State::delivered) return;
    // A recording that ended by itself left back and the switch faded out.
    if (!stopRecordingByUser_) fadeSideControls(true);
    if (state_ != State::recording) {  // the camera failed meanwhile
        applyMediaType();
        return;
    }
    // Copied before the branches so the file lives through the remux, conversion or delivery that
    // takes it.
    auto recording = currentRecordingTempFile_;
    switch (result.end) {
        case platform::RecordingEnd::failed:
            log("Recording failed: " + result.error);
            state_ = State::ready;
            setStatus(platform::localized("CAMERA_RECORDING_FAILED", "The video could not be recorded."), true);
            applyMediaType();
            return;
        case platform::RecordingEnd::interrupted:
            log("Recording interrupted: " + result.error);
            // An interruption shows no notice, unlike a failure; the state follows whether the
            // session still runs.
            state_ = session_->isRunning() ? State::ready : State::error;
            applyMediaType();
            return;
        default:
            break;
    }
    // Only the output's own stop at a limit is one; errors have been dealt with above.
    const bool limitReached =
        result.end == platform::RecordingEnd::durationLimit || result.end == platform::RecordingEnd::fileSizeLimit;
    // Buttons and switch stay off from here until delivery or a return to ready.
    state_ = State::finishing;
    applyMediaType();
    const auto mode = movieSettings().mode;
    if (mode == MovieFileMode::fFmpeg)
        remux(std::move(recording), limitReached);
    else if (mode == MovieFileMode::avFoundation)
        convert(std::move(recording), limitReached);
    else
        scheduleDelivery(std::move(recording), limitReached);  // raw, or no mode configured
}

void WQMediaViewController::remux(std::shared_ptr<tovak::WQTempFile> recording, bool limitReached) {
    // The ticket ties the callback to this remux; back, delivery or any later step moves
    // finishing_ on, and the callback then does nothing.
    const unsigned ticket = ++finishing_;
    // The remuxed copy goes to a second temporary file; the callback keeps both files alive until
    // it runs.
    auto output = std::make_shared<tovak::WQTempFile>("mp4");
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    FFmpegWrapper::create(environment_.ffmpeg)
        ->remuxMedia(recording->url(), output->url(), [weak, ticket, recording, output, limitReached](bool success) {
            auto self = weak.lock();
            if (!self || ticket != self->finishing_) return;
            // A failed remux sends nothing and returns to ready, or to error if the session
            // stopped.
            if (!success) {
                log("FFMPEG FAIL!");
                return self->returnToReady();
            }
            self->scheduleDelivery(output, limitReached);
        });
}

void WQMediaViewController::convert(std::shared_ptr<tovak::WQTempFile> recording, bool limitReached) {
    const auto settings = movieSettings();
    // A missing or negative target size means nothing to aim for; zero still converts.
    if (!settings.targetFileSize || *settings.targetFileSize < 0) {
        // Nothing to convert towards: the recording (already an MP4 within the limits) goes.
        log("No target size: the recording goes as it is");
        return scheduleDelivery(std::move(recording), limitReached);
    }
    const unsigned ticket = ++finishing_;
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    // Ends the wait when the chain drops the request without calling back; after a delivery or a
    // return to ready the state is no longer finishing and the guard does nothing.
    auto guard = std::make_shared<RequestEndGuard>();
    guard->ended = [weak, ticket] {
        auto self = weak.lock();
        if (!self || ticket != self->finishing_ || self->state_ != State::finishing) return;
        log("Conversion stopped");
        self->returnToReady();
    };
    // Through the chain's queue: the converter is shared, and a new export on it would cancel
    // one that runs for a file the user dropped.
    environment_.conversionChain->convertNextFile(
        {recording->url()},
        [weak, ticket, limitReached](WQMediaConversionChain::URLs urls, WQMediaConversionChain::TempFiles tempFiles) {
            auto self = weak.lock();
            if (!self || ticket != self->finishing_) return;
            // Success means the first result URL is the first temp file's; that file is delivered,
            // and anything else counts as failure.
            if (!tempFiles.empty() && !urls.empty() && urls.front() == tempFiles.front()->url()) {
                self->deliverRecordedVideo(tempFiles.front(), limitReached);
            } else {
                log("Conversion failed");
                self->returnToReady();
            }
        },
        {recording, guard}, {tovak::WQVideoConverter::OutputFileType::mp4, false});
}

void WQMediaViewController::scheduleDelivery(std::shared_ptr<tovak::WQTempFile> file, bool limitReached) {
    // The file is taken now: a recording made meanwhile does not take its place, and back lets
    // go of it with the timer.
    state_ = State::finishing;
    updateControls();
    // A new ticket voids the remux or conversion that called here, so only this delivery can
    // finish.
    const unsigned ticket = ++finishing_;
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    // Held in deliveryTimer_ so closeCamera can cancel it.
    deliveryTimer_ = platform::Timer::scheduled(
        environment_.deliveryDelay, false, [weak, ticket, file = std::move(file), limitReached](platform::Timer&) {
            // In a task of its own: the delegate may let go of the camera, and with it this timer.
            platform::MainQueue::async([weak, ticket, file, limitReached] {
                auto self = weak.lock();
                if (self && ticket == self->finishing_) self->deliverRecordedVideo(file, limitReached);
            });
        });
}

void WQMediaViewController::deliverRecordedVideo(std::shared_ptr<tovak::WQTempFile> file, bool limitReached) {
    // Only a finishing camera delivers; a second call after delivery does nothing.
    if (state_ != State::finishing) return;
    // The alert shows before the delegate runs and outlives the camera in limitAlerts.
    if (limitReached) showRecordingLimitAlert();
    auto self = shared_from_this();  // the delegate may let go of the camera
    // delivered and a new ticket are set before the delegate runs, so back or anything else it
    // triggers here sees the camera as handed over.
    state_ = State::delivered;
    ++finishing_;
    if (auto delegate = delegate_.lock()) delegate->didRecordVideo(*this, std::move(file));
    // The camera is let go once the video is handed over.
    session_->stop();
    updateControls();
}

void WQMediaViewController::returnToReady() {
    // Falls back to error if the session stopped meanwhile, e.g. after a failure.
    state_ = session_->isRunning() ? State::ready : State::error;
    applyMediaType();
}

void WQMediaViewController::showRecordingLimitAlert() {
    // A modal warning with a single OK button.
    auto alert = std::make_unique<Gtk::MessageDialog>(
        platform::localized("CAMERA_RECORDING_LIMIT_HEADER", "Recording limit reached"), false, Gtk::MESSAGE_WARNING,
        Gtk::BUTTONS_OK, true);
    alert->set_secondary_text(
        platform::localizedFormat(platform::localized("CAMERA_RECORDING_LIMIT_BODY",
                                   "It is only possible to send video files of a certain maximum length and file size "
                                   "over the %@ service.\n\nAfter the recording limit is reached, %@ will "
                                   "automatically stop the recording."),
               {"WhatsApp", tovak::WQApplicationInfo::applicationName()}));
    // Attached to the camera's window only when the view sits in one.
    if (auto* top = dynamic_cast<Gtk::Window*>(views_->root.get_toplevel()); top && top->get_is_toplevel())
        alert->set_transient_for(*top);
    Gtk::MessageDialog* shown = alert.get();
    // The lock closes it as OK does: a notice about a camera that the lock closes too.
    auto lock = std::make_shared<platform::ObserverToken>();
    // Without a privacy gate the alert stays until OK is pressed.
    if (environment_.privacyGate)
        *lock = environment_.privacyGate->closeOnLock("recording limit alert",
                                                      [shown] { shown->response(Gtk::RESPONSE_OK); });
    // Dismissed: it goes in a later task, not inside its own signal.
    shown->signal_response().connect([shown, lock](int) {
        // Cancelled first, so a later lock does not answer an alert that is already gone.
        lock->reset();
        shown->hide();
        platform::MainQueue::async([shown] {
            // The alert is destroyed only here, after its own response signal has returned.
            auto& alerts = limitAlerts();
            std::erase_if(alerts, [shown](const auto& a) { return a.get() == shown; });
        });
    });
    // Ownership moves to the shared list; shown stays valid until the erase after dismissal.
    limitAlerts().push_back(std::move(alert));
    shown->show();
}

// --- leaving ---

void WQMediaViewController::backAction() {
    // Once handed over, back does nothing, so the delegate is told only once.
    if (state_ == State::delivered) return;
    // The camera is closed at once, before the delegate hears of it.
    closeCamera();
    // The delegate takes the camera off the window: in a task of its own, never inside the
    // press of a button that goes with it.
    std::weak_ptr<WQMediaViewController> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // A nullptr photo tells the delegate the user left without a result.
        if (auto delegate = self->delegate_.lock()) delegate->didTakePhoto(*self, nullptr);
    });
}

void WQMediaViewController::closeCamera() {
    // delivered makes every later callback, failure and back return early.
    state_ = State::delivered;
    ++finishing_;  // a remux, conversion or delivery still under way comes to nothing
    // Cancelling both timers stops a pending delivery and the duration ticks.
    if (deliveryTimer_) deliveryTimer_->invalidate();
    deliveryTimer_.reset();
    if (movieFileOutputTimer_) movieFileOutputTimer_->invalidate();
    movieFileOutputTimer_.reset();
    // The session stops even while recording; finishRecording then finds the state delivered and
    // drops the file.
    session_->stop();
    updateControls();
}

}  // namespace parlivo
