# How the program's executable is linked for a quick start (bench/README.md, "Where the time
# before main() goes").
#
# Before main() the dynamic loader binds every symbol the loaded libraries refer to, and it looks
# each one up in the process's libraries in breadth-first order from the executable, stopping at
# the first that defines it. Most of those lookups cost little, but WebKitGTK's speech synthesis
# brings Flite's "time" voice, whose 31,000 data symbols each refer to another symbol of the same
# library: 31,000 lookups, almost a third of all at our start, that walk past some 80 libraries
# before they find their own (50 in a bare WebKitGTK window, which names fewer libraries first).
# Naming that library first in the executable makes each of them stop at the second library
# searched. None of its symbols is defined by another library loaded at the start (checked when
# this was written; the loader would otherwise bind that name to it now), libraries loaded later
# came after it before too, and WebKit loads it anyway: the program maps nothing more than before.
# (dpkg-shlibdeps notes in the package build that nothing of ours uses its symbols: that is meant.)
#
# Only when the WebKit library we link needs that voice (a WebKit built without Flite does not),
# and not in the sanitizer build, whose runtime must come first.
function(parlivo_name_heavy_libraries_first target)
    if(PARLIVO_SANITIZE OR NOT CMAKE_READELF)
        return()
    endif()
    set(voice libflite_cmu_time_awb.so.1)
    foreach(library IN LISTS WEBKIT_LINK_LIBRARIES)
        if(library MATCHES "libwebkit2gtk-4\\.1\\.so$")
            set(webkit ${library})
        endif()
    endforeach()
    if(NOT webkit)
        return()
    endif()
    execute_process(COMMAND ${CMAKE_READELF} --dynamic ${webkit} OUTPUT_VARIABLE webkitDynamic
                    RESULT_VARIABLE readResult ERROR_QUIET)
    if(NOT readResult EQUAL 0 OR NOT webkitDynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${voice}\\]")
        return()
    endif()
    find_library(PARLIVO_FLITE_TIME_VOICE NAMES ${voice} NO_CACHE)
    if(NOT PARLIVO_FLITE_TIME_VOICE)
        return()
    endif()
    # Link options come before the objects and libraries on the link line, so this is the
    # executable's first NEEDED entry; --as-needed would drop it, as nothing of ours uses it.
    target_link_options(${target} PRIVATE
        "LINKER:--push-state,--no-as-needed" ${PARLIVO_FLITE_TIME_VOICE} "LINKER:--pop-state")
endfunction()
