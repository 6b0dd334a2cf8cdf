#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// The page's own file input (<input type="file">) asks for files: WebKit's request, answered
// once with the chosen files or cancelled. Copies share the request; one that nobody answered is
// cancelled when its last copy goes, so the input never waits for good. WebKit shows nothing of
// its own for it: whoever gets the request shows the panel.
class FileChooserRequest {
public:
    explicit FileChooserRequest(void* webKitRequest);

    // The MIME types the input accepts ("image/png", "image/*"); empty: any file.
    std::vector<std::string> mimeTypes() const;
    bool selectsMultiple() const;
    // Hands the files (absolute paths) to the input.
    void select(const std::vector<std::string>& paths);
    // The input gets nothing, as when the user cancels the panel.
    void cancel();
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
