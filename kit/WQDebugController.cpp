/*
 * Reads two switches from the launch arguments: "-de" turns on debug output and "-beta" turns on
 * beta mode. One shared instance reads the process's arguments, and a second constructor takes a
 * given list instead.
 */
#include "kit/WQDebugController.h"

#include "platform/foundation/ProcessInfo.h"

namespace tovak {

namespace {

// Only whole arguments match, so "-debug" does not count as "-de".
bool containsExactly(const std::vector<std::string>& arguments, const std::string& wanted) {
    bool found = false;
    for (const auto& argument : arguments)
        if (argument == wanted) found = true;
    return found;
}

}  // namespace

WQDebugController& WQDebugController::sharedInstance() {
    static WQDebugController* instance = new WQDebugController;  // never destroyed: debug lines may come at exit
    return *instance;
}

WQDebugController::WQDebugController() {
    debug_ = containsExactly(platform::ProcessInfo::arguments(), "-de");
    beta_ = containsExactly(platform::ProcessInfo::arguments(), "-beta");
}

// This constructor lets tests pass their own argument list.
WQDebugController::WQDebugController(const std::vector<std::string>& arguments) {
    debug_ = containsExactly(arguments, "-de");
    beta_ = containsExactly(arguments, "-beta");
}

}  // namespace tovak
