#pragma once

#include <string_view>

namespace platform {

// Where the program's start spends its time, for whoever measures it: with
// PARLIVO_START_TIMELINE=1 in the environment each step writes one line to standard error,
//   parlivo-start <step> <wall clock, ms since the epoch> <ms since main()>
// (the wall clock so that a timeline can be set beside the exec time a launcher noted and the
// time the page's first script gives). Without the variable a step costs one test of a flag.
// Any thread; each step is written each time it is reached (a reload writes the page's steps
// again).
class StartTimeline {
public:
    // Notes the start of main(): the origin of the timeline's second column.
    static void begin();
    static bool enabled();
    static void mark(std::string_view step);
};

}  // namespace platform
