#include "app/web/FileChooserSavePanel.h"

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <system_error>

#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/ProcessInfo.h"
#include "app/privacy/PrivacyGate.h"

namespace parlivo {

namespace {

// Whether GTK shows its file choosers through the desktop portal, by GTK's own test: its
// environment switch, or a sandbox that has only the portal.
bool choosersUsePortal() {
    if (platform::ProcessInfo::environment("GTK_USE_PORTAL") == "1") return true;
    std::error_code error;
    return std::filesystem::exists("/.flatpak-info", error);
}

}  // namespace

// One run of the panel, from show to its single answer. The chooser's response handler holds it
// until then; the gate knows it only weakly.
struct FileChooserSavePanel::Shown : std::enable_shared_from_this<Shown> {
    Glib::RefPtr<Gtk::FileChooserNative> dialog;
    std::weak_ptr<Gtk::Window> parent;
    std::function<void(std::optional<std::filesystem::path>)> done;
    sigc::connection responseConnection;
    std::unique_ptr<Gtk::MessageDialog> question;
    platform::ObserverToken lock;
    bool confirmsItself = false;
    bool finished = false;

    void chooserAnswered(int response) {
        if (finished) return;
        if (response != Gtk::RESPONSE_ACCEPT) {
            finish(std::nullopt);
            return;
        }
        const std::string chosen = dialog->get_filename();
        if (chosen.empty()) {
            finish(std::nullopt);
            return;
        }
        std::error_code error;
        if (!confirmsItself && std::filesystem::exists(chosen, error)) {
            askToReplace(chosen);
            return;
        }
        finish(std::filesystem::path(chosen));
    }

    void askToReplace(const std::filesystem::path& path) {
        dialog->hide();
        auto window = parent.lock();
        question = std::make_unique<Gtk::MessageDialog>(
            platform::localizedFormat(platform::localized("SAVE_PANEL_REPLACE_QUESTION",
                                                          "A file named “%@” already exists. Do you want to replace it?"),
                                      {path.filename().string()}),
            false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
        question->set_secondary_text(platform::localizedFormat(
            platform::localized("SAVE_PANEL_REPLACE_DETAIL", "It is in “%@”. Replacing it overwrites what it holds."),
            {path.parent_path().filename().string()}));
        question->add_button(platform::localized("SAVE_PANEL_CANCEL", "_Cancel"), Gtk::RESPONSE_CANCEL);
        question->add_button(platform::localized("SAVE_PANEL_REPLACE", "_Replace"), Gtk::RESPONSE_ACCEPT);
        question->set_default_response(Gtk::RESPONSE_CANCEL);
        if (window) question->set_transient_for(*window);
        question->set_modal(true);
        std::weak_ptr<Shown> weak = weak_from_this();
        question->signal_response().connect([weak, path](int response) {
            auto self = weak.lock();
            if (!self || self->finished) return;
            // Gone after its own signal has returned.
            if (auto* asked = self->question.release()) {
                asked->hide();
                platform::MainQueue::async([asked] { delete asked; });
            }
            if (response == Gtk::RESPONSE_ACCEPT) {
                self->finish(path);
            } else {
                // As GTK's own question does: back to the chooser, for another name.
                self->dialog->show();
            }
        });
        question->show();
    }

    // The lock: whatever is on screen goes, and the save ends as cancelled.
    void cancel() {
        if (finished) return;
        finish(std::nullopt);
    }

    void finish(std::optional<std::filesystem::path> path) {
        finished = true;
        lock.reset();
        dialog->hide();
        if (auto* asked = question.release()) {
            asked->hide();
            platform::MainQueue::async([asked] { delete asked; });
        }
        auto answer = std::move(done);
        done = nullptr;
        // The chooser is still handling the event that answered: the handler (and with it this
        // run) goes after it.
        platform::MainQueue::async([keep = shared_from_this()] { keep->responseConnection.disconnect(); });
        if (answer) answer(std::move(path));
    }
};

void FileChooserSavePanel::run(const Options& options, std::function<void(std::optional<std::filesystem::path>)> done) {
    auto parent = parent_.lock();
    auto shown = std::make_shared<Shown>();
    shown->parent = parent_;
    shown->done = std::move(done);
    shown->confirmsItself = choosersUsePortal();
    shown->dialog = Gtk::FileChooserNative::create(options.title, Gtk::FILE_CHOOSER_ACTION_SAVE,
                                                   platform::localized("SAVE_PANEL_SAVE", "_Save"),
                                                   platform::localized("SAVE_PANEL_CANCEL", "_Cancel"));
    auto& dialog = shown->dialog;
    if (parent) dialog->set_transient_for(*parent);
    dialog->set_modal(true);
    // The portal's chooser asks in its own process; GTK's own would ask in a nested main loop.
    dialog->set_do_overwrite_confirmation(shown->confirmsItself);
    dialog->set_create_folders(true);
    dialog->set_show_hidden(false);
    if (!options.suggestedName.empty()) dialog->set_current_name(options.suggestedName);
    auto filter = Gtk::FileFilter::create();
    bool filtered = false;
    if (options.mimeType && !options.mimeType->empty()) {
        filter->add_mime_type(*options.mimeType);
        filter->set_name(*options.mimeType);
        filtered = true;
    } else if (options.extension && !options.extension->empty()) {
        filter->add_pattern("*." + *options.extension);
        filter->set_name("*." + *options.extension);
        filtered = true;
    }
    if (filtered) dialog->add_filter(filter);
    shown->responseConnection = dialog->signal_response().connect([shown](int response) { shown->chooserAnswered(response); });
    dialog->show();
    // It names the page's file and would save it: the lock ends it as Cancel does.
    shown->lock = gate_.closeOnLock("save panel", [weak = std::weak_ptr<Shown>(shown)] {
        if (auto self = weak.lock()) self->cancel();
    });
}

}  // namespace parlivo
