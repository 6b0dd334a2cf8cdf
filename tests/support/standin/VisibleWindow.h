#pragma once
#include <string>

namespace testsupport {

// The xdotool id of a visible window on the test's display that `xdotool search --onlyvisible
// <searchArguments>` finds (e.g. "--pid 123 --name 'Parlivo'"), waiting for it to show for up to
// `timeoutSeconds` (scaled, as every wait of the tests); empty when none shows.
//
// Each try is a search of its own. xdotool's --sync is no substitute: a window that goes away
// while the search reads it (a dialog closing, a menu's popup) is an X error that ends xdotool
// with a failure at once, and without a match --sync waits forever.
std::string waitForVisibleWindow(const std::string& searchArguments, double timeoutSeconds = 60);

}  // namespace testsupport
