#include "app/shell/WQWindowController.h"

#include <gtkmm/editable.h>
#include <gtkmm/textview.h>
#include <webkit2/webkit2.h>

#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/settings/Settings.h"
#include "app/notifications/WQWindowNotificationSplitViewController.h"
#include "app/settings/NotificationNames.h"
#include "app/settings/Trellik.h"
#include "app/shell/AppDelegate.h"
#include "app/web/ViewController.h"

namespace parlivo {

namespace {

void debugLog(const std::string& message) { tovak::debugPrint(WQWindowController::kClassName, message); }

}  // namespace

std::shared_ptr<WQWindowController> WQWindowController::instantiate(const std::shared_ptr<Menu>& menuBar, Trellik& model,
                                                                    PrivacyGate& gate) {
    auto file = InterfaceFile::tryLoad("Main", "the main window");
    if (!file || !file->has("MainWindowController")) return nullptr;
    auto* raw = file->derivedOutlet<WQWindow>("MainWindowController");
    // A toplevel window made by the builder is ours to delete.
    std::shared_ptr<WQWindow> window(raw, [](WQWindow* w) { delete w; });
    // The window is the settings model's window delegate from its creation on.
    window->setModel(model);
    model.setWindowDelegate(window);
    auto controller = std::shared_ptr<WQWindowController>(new WQWindowController(model, window, std::move(*file)));
    controller->windowDidLoad(menuBar, gate);
    return controller;
}

WQWindowController::WQWindowController(Trellik& model, std::shared_ptr<WQWindow> window, InterfaceFile file)
    : model_(model),
      file_(std::move(file)),
      window_(std::move(window)),
      windowNotifications_(std::make_shared<WQWindowNotificationController>()) {}

WQWindowController::~WQWindowController() { destroyWindow(); }

void WQWindowController::destroyWindow() {
    if (const auto& controller = page_.controller()) {
        controller->close();
        if (contentView_) contentView_->remove(controller->view());
    }
    // The content goes with the window, not on its own.
    giveContentBack();
    page_ = MainPage();
    if (!window_) return;
    window_->onDidBecomeKey = nullptr;
    window_->onDidExitFullScreen = nullptr;
    dragStrip_.reset();
    // The menu widgets go with the window; their view must go first.
    menuBarView_.reset();
    if (auto delegate = model_.windowDelegate(); delegate.get() == static_cast<TrellikWindowDelegate*>(window_.get()))
        model_.setWindowDelegate(nullptr);
    window_.reset();
}

void WQWindowController::windowDidLoad(const std::shared_ptr<Menu>& menuBar, PrivacyGate& gate) {
    // 1. The application delegate keeps its main window controller from here on.
    if (auto delegate = AppDelegate::current()) delegate->setMainWindowController(shared_from_this());

    auto* menuSlot = file_.optionalOutlet<Gtk::Box>("menuBarSlot");
    if (menuBar && menuSlot) {
        menuBarView_ = std::make_unique<MenuBarView>(menuBar);
        menuSlot->pack_start(menuBarView_->widget(), Gtk::PACK_SHRINK);
        window_->add_accel_group(menuBarView_->accelGroup());
    }
    if (auto* strip = file_.optionalOutlet<Gtk::EventBox>("dragStrip")) dragStrip_ = std::make_unique<AdditionalView>(*strip, *window_);
    contentView_ = file_.optionalOutlet<Gtk::Box>("contentView");
    lockBoundary_ = file_.optionalOutlet<Gtk::Box>("lockBoundary");
    windowContent_ = file_.optionalOutlet<Gtk::Box>("windowContent");
    WQWindowNotificationSplitViewController::setUpNotificationPane(file_, gate, *windowNotifications_);
    webContainerView_ = std::make_shared<WQWebContainerView>(model_);
    webContainerView_->setWindow(std::weak_ptr<TouchBarWindow>(window_));

    window_->setFrameAutosaveName(std::string(frameAutosaveName));
    restoreWindowState();
    window_->set_title(tovak::WQApplicationInfo::applicationName());

    std::weak_ptr<WQWindowController> weak = weak_from_this();
    window_->onDidBecomeKey = [weak] {
        if (auto self = weak.lock()) self->windowDidBecomeKey();
    };
    window_->onDidExitFullScreen = [weak] {
        if (auto self = weak.lock()) self->windowDidExitFullScreen();
    };
}

void WQWindowController::setPage(MainPage page) {
    if (page_.controller() && contentView_) contentView_->remove(page_.controller()->view());
    page_ = std::move(page);
    const auto& controller = page_.controller();
    if (!controller) return;
    if (contentView_) contentView_->pack_start(controller->view(), Gtk::PACK_EXPAND_WIDGET);
    if (lockBoundary_ && windowContent_) controller->layers().setLockScreenPlace(weak_from_this());
    page_.setWindow(std::weak_ptr<Gtk::Window>(window_));
    if (window_) window_->setShownPage(page_.sharedNotifications());
    controller->setWebContainerView(webContainerView_);
    controller->setWindowNotifications(windowNotifications_);
    controller->viewDidLoad();
}

// --- The lock screen's place ---

void WQWindowController::showLockScreen(Gtk::Widget& lockScreen) {
    if (!lockBoundary_ || !windowContent_) return;
    if (!contentTakenAway_) {
        // Out of the window, not only out of sight: GTK offers a hidden widget's accessible (and
        // presses its buttons) to anyone on the accessibility bus. Kept alive meanwhile.
        windowContent_->reference();
        windowContent_->set_sensitive(false);
        windowContent_->hide();
        lockBoundary_->remove(*windowContent_);
        contentTakenAway_ = true;
        debugLog("The window's content stepped aside for the lock screen");
    }
    if (lockScreen.get_parent() != lockBoundary_) lockBoundary_->pack_start(lockScreen, Gtk::PACK_EXPAND_WIDGET);
}

void WQWindowController::removeLockScreen(Gtk::Widget& lockScreen) {
    if (lockBoundary_ && lockScreen.get_parent() == lockBoundary_) lockBoundary_->remove(lockScreen);
    giveContentBack();
}

void WQWindowController::giveContentBack() {
    if (!contentTakenAway_ || !lockBoundary_ || !windowContent_) return;
    contentTakenAway_ = false;
    lockBoundary_->pack_start(*windowContent_, Gtk::PACK_EXPAND_WIDGET);
    windowContent_->set_sensitive(true);
    windowContent_->show();
    windowContent_->unreference();
    debugLog("The window's content is back");
}

void WQWindowController::restoreWindowState() {
    if (!window_) {
        debugLog("Could not restore window!");
        return;
    }
    const auto& settings = model_.settings();
    const bool fullScreen = settings.mainWindowFullScreen.get();
    const bool onScreen = settings.mainWindowIsOnScreen.get();
    const bool dockIcon = settings.showDockIcon.get();
    const auto decision = mainwindow::restoreDecision(dockIcon, onScreen, fullScreen);
    debugLog(std::string(decision.debugLine));
    if (!decision.restoreFullScreen) return;
    if (!window_->isFullScreen()) {
        platform::systemLog("Restore Fullscreen!");
        window_->toggleFullScreen();
    }
    debugLog("Done restoring window!");
}

void WQWindowController::storeWindowState() {
    if (!window_) {
        debugLog("Could not store window!");
        return;
    }
    window_->saveFrameUsingName(std::string(kUserDefaultKeyFrame));
    // The autosaved frame is brought up to date too, in case a move had not settled yet.
    window_->saveFrameUsingName(std::string(frameAutosaveName));
    const auto& settings = model_.settings();
    settings.mainWindowFullScreen.set(window_->isFullScreen());
    settings.mainWindowIsOnScreen.set(window_->get_visible());
    debugLog("Done storing window!");
}

void WQWindowController::makeKeyAndOrderFront() {
    if (window_) window_->makeKeyAndOrderFront();
}

void WQWindowController::orderMinimized() {
    if (window_) window_->waitInTaskbar();
}

bool WQWindowController::firstResponderPaste() {
    if (!window_) return false;
    Gtk::Widget* focus = window_->get_focus();
    if (!focus) return false;
    if (auto* editable = dynamic_cast<Gtk::Editable*>(focus)) {
        editable->paste_clipboard();
        return true;
    }
    if (auto* text = dynamic_cast<Gtk::TextView*>(focus)) {
        text->get_buffer()->paste_clipboard(Gtk::Clipboard::get());
        return true;
    }
    if (WEBKIT_IS_WEB_VIEW(focus->gobj())) {
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus->gobj()), WEBKIT_EDITING_COMMAND_PASTE);
        return true;
    }
    // Any other widget that knows the keybinding signal pastes itself.
    guint signal = g_signal_lookup("paste-clipboard", G_OBJECT_TYPE(focus->gobj()));
    if (signal == 0) return false;
    g_signal_emit(focus->gobj(), signal, 0);
    return true;
}

void WQWindowController::windowDidExitFullScreen() {
    if (window_ && window_->windowWillCloseAfterExitingFullScreen) {
        window_->windowWillCloseAfterExitingFullScreen = false;
        window_->closeWindow();
    }
}

void WQWindowController::windowDidBecomeKey() {
    debugLog("Did Become KEY!");
    platform::NotificationCenter::defaultCenter().post(names::didBecomeKeyWindow, this);
}

}  // namespace parlivo
