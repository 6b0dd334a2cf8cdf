#pragma once
// The settings store every test of the model reads and writes (each test program has its own
// temporary configuration folder, tests/isolated).
#include <string>
#include <string_view>

#include "platform/foundation/UserDefaults.h"

namespace testsupport {

inline platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
inline void setBool(std::string_view key, bool value) { defaults().setBool(std::string(key), value); }

}  // namespace testsupport
