#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Installs a mail program of our own as the desktop's "mailto:" handler in the test's own XDG
// folders (tests/isolated): it writes the URI it was started with to the file returned, which
// appears whole once the program has run. GIO reads the handler tables once per process, so call
// it before the first handler lookup.
std::filesystem::path installFakeMailProgram();

// The same for another kind of file or address (`mimeType`: "text/html" for a browser,
// "x-scheme-handler/https" for web addresses): the program, called `name`, writes what it was
// started with to the file returned.
std::filesystem::path installFakeProgramFor(const std::string& mimeType, const std::string& name);

}  // namespace testsupport
