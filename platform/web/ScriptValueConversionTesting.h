#pragma once

#include <cstddef>

namespace platform {

// For tests of the page-value reader: how many strings have been copied out of JavaScriptCore
// (scriptStringFromJSC) in this process so far, so a test can show that a refused string never
// was.
std::size_t scriptStringCopiesForTesting();

}  // namespace platform
