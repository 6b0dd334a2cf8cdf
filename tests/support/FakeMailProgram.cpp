/*
 * Makes a shell script the desktop's default handler for a MIME type by writing three files. The
 * script goes under TMPDIR, its desktop entry under XDG_DATA_HOME/applications, and a
 * mimeapps.list naming that entry under XDG_CONFIG_HOME. The returned path is where the script
 * will record its first argument.
 */
#include "tests/support/FakeMailProgram.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path env(const char* name) { return fs::path(std::getenv(name)); }

}  // namespace

fs::path installFakeMailProgram() { return installFakeProgramFor("x-scheme-handler/mailto", "fake-mail"); }

fs::path installFakeProgramFor(const std::string& mimeType, const std::string& name) {
    const fs::path record = env("TMPDIR") / (name + "-uri.txt");
    const fs::path script = env("TMPDIR") / (name + ".sh");
    // The script writes its argument to "<record>.part" and then renames it, so the record never
    // appears half written. For name "fake-mail" the record is $TMPDIR/fake-mail-uri.txt.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".part' && mv '"
                          << record.string() << ".part' '" << record.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(env("XDG_DATA_HOME") / "applications");
    std::ofstream(env("XDG_DATA_HOME") / "applications" / (name + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << script.string()
        << " %u\nMimeType=" << mimeType << ";\n";
    // mimeapps.list is overwritten, so only the most recent call's default remains in it.
    std::ofstream(env("XDG_CONFIG_HOME") / "mimeapps.list")
        << "[Default Applications]\n" << mimeType << "=" << name << ".desktop\n";
    return record;
}

}  // namespace testsupport
