/*
 * Wraps WebKit's file-chooser request in a shared State that holds its own reference to it, so
 * every copy of FileChooserRequest sees one request and one answered flag. The first select or
 * cancel answers and sets the flag; any later call of either does nothing. When the last copy
 * releases State, a request nobody answered is cancelled before the reference is dropped.
 */
#include "platform/web/FileChooserRequest.h"

#include <webkit2/webkit2.h>

namespace platform {

struct FileChooserRequest::State {
    explicit State(WebKitFileChooserRequest* request) : request(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))) {}
    ~State() {
        if (!answered) webkit_file_chooser_request_cancel(request);
        g_object_unref(request);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    WebKitFileChooserRequest* request;
    bool answered = false;
};

FileChooserRequest::FileChooserRequest(void* webKitRequest)
    : state_(std::make_shared<State>(static_cast<WebKitFileChooserRequest*>(webKitRequest))) {}

std::vector<std::string> FileChooserRequest::mimeTypes() const {
    std::vector<std::string> types;
    if (const gchar* const* listed = webkit_file_chooser_request_get_mime_types(state_->request))
        for (; *listed; ++listed) types.emplace_back(*listed);
    return types;
}

bool FileChooserRequest::selectsMultiple() const {
    return webkit_file_chooser_request_get_select_multiple(state_->request);
}

void FileChooserRequest::select(const std::vector<std::string>& paths) {
    if (state_->answered) return;
    state_->answered = true;
    std::vector<const gchar*> list;
    for (const auto& path : paths) list.push_back(path.c_str());
    // WebKit reads the list up to this null entry; the pointers borrow from `paths`, which
    // outlives the call.
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(state_->request, list.data());
}

void FileChooserRequest::cancel() {
    if (state_->answered) return;
    state_->answered = true;
    webkit_file_chooser_request_cancel(state_->request);
}

bool FileChooserRequest::answered() const { return state_->answered; }

}  // namespace platform
