/*
 * Reports uname's machine field, or an empty string when uname fails.
 */
#include "kit/WQDeviceInfo.h"

#include <sys/utsname.h>

namespace tovak {

std::string WQDeviceInfo::getDeviceName() {
    struct utsname info {};
    if (uname(&info) != 0) return {};
    return info.machine;
}

}  // namespace tovak
