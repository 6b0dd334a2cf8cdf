/*
 * Shows a native GTK file chooser and answers its completion at most once: with the chosen paths
 * on Open, or none on Cancel or when the privacy gate closes it. The options choose the action and
 * the filters. A shared Shown record holds the dialog and the completion, and the response and
 * lock handlers both go through one answer function.
 */
#include "app/media/FileChooserOpenPanel.h"

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>

#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ObserverToken.h"
#include "app/privacy/PrivacyGate.h"

namespace parlivo {

void FileChooserOpenPanel::beginSheet(const std::shared_ptr<Gtk::Window>& window, const Options& options,
                                      Completion done) {
    // The action is Open unless only directories may be chosen. Directories without files gives
    // folder selection, and allowing neither still gives Open.
    const auto action = options.canChooseFiles || !options.canChooseDirectories ? Gtk::FILE_CHOOSER_ACTION_OPEN
                                                                                : Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER;
    auto dialog = Gtk::FileChooserNative::create(platform::localized("OPEN_PANEL_TITLE", "Open"), action,
                                                 platform::localized("OPEN_PANEL_OPEN", "_Open"),
                                                 platform::localized("OPEN_PANEL_CANCEL", "_Cancel"));
    if (window) dialog->set_transient_for(*window);
    dialog->set_modal(true);
    dialog->set_local_only(true);
    dialog->set_select_multiple(options.allowsMultipleSelection);

    const Filter filter = filterFor(options.allowedFileTypes);
    if (!filter.everything) {
        auto allowed = Gtk::FileFilter::create();
        allowed->set_name(filter.name);
        for (const auto& mimeType : filter.mimeTypes) allowed->add_mime_type(mimeType);
        for (const auto& pattern : filter.patterns) allowed->add_pattern(pattern);
        dialog->add_filter(allowed);
        if (options.allowsOtherFileTypes) {
            auto all = Gtk::FileFilter::create();
            all->set_name(platform::localized("OPEN_PANEL_ALL_FILES", "All Files"));
            all->add_pattern("*");
            dialog->add_filter(all);
        }
        // The allowed types stay the active filter even when "All Files" is offered.
        dialog->set_filter(allowed);
    }

    // The handler keeps the dialog alive until it has answered once; then it lets go of it. The
    // lock answers it as Cancel does: the page's input gets nothing, and may ask again after the
    // release.
    struct Shown {
        Glib::RefPtr<Gtk::FileChooserNative> dialog;
        Completion done;
        sigc::connection response;
        platform::ObserverToken lock;
        bool answered = false;
    };
    auto shown = std::make_shared<Shown>();
    shown->dialog = dialog;
    shown->done = std::move(done);
    auto answer = [](const std::shared_ptr<Shown>& shown, int response) {
        // Both the response and the lock can arrive, and this flag makes the second do nothing.
        if (shown->answered) return;
        shown->answered = true;
        shown->lock.reset();
        std::optional<std::vector<std::filesystem::path>> urls;
        // Only Accept yields paths; any other response, the lock's included, gives none. Accept
        // with no names gives an empty list.
        if (response == Gtk::RESPONSE_ACCEPT) {
            urls.emplace();
            for (const auto& name : shown->dialog->get_filenames())
                if (!name.empty()) urls->emplace_back(name);
        }
        shown->dialog->hide();
        auto done = std::move(shown->done);
        // The handler holds shown, which holds the dialog, so disconnecting breaks that cycle. It
        // is posted rather than done here because answer may be running inside that very handler.
        platform::MainQueue::async([shown] { shown->response.disconnect(); });
        if (done) done(std::move(urls));
    };
    shown->response = dialog->signal_response().connect([shown, answer](int response) { answer(shown, response); });
    dialog->show();
    // The gate's handler holds only a weak pointer, so it never keeps the panel's state alive on
    // its own.
    shown->lock = gate_.closeOnLock("open panel", [weak = std::weak_ptr<Shown>(shown), answer] {
        if (auto self = weak.lock()) answer(self, Gtk::RESPONSE_CANCEL);
    });
}

}  // namespace parlivo
