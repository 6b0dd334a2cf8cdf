/*
 * Writes a tagged line to standard output, only while the debug controller's flag is on.
 */
#include "kit/DebugPrint.h"

#include "kit/WQDebugController.h"

#include <cstdio>
#include <string>

namespace tovak {

void debugPrint(std::string_view typeName, std::string_view message) {
    if (!WQDebugController::sharedInstance().debug()) return;
    std::string line;
    // Seven covers the separator's six characters and the newline.
    line.reserve(typeName.size() + message.size() + 7);
    line.append(typeName).append(" ===> ").append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tovak
