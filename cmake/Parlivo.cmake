# Shared helpers for the project's CMake files.

# Warnings for our own targets; errors with PARLIVO_WERROR (scripts/build, and with it the run and
# test commands and CI, builds so; a plain cmake configure does not).
option(PARLIVO_WERROR "Treat warnings in our own code as errors" OFF)
function(parlivo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    if(PARLIVO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
        # GCC 12 with AddressSanitizer at -O1 warns of "maybe uninitialized" members inside
        # libstdc++'s own <regex> and std::function: a false positive of the instrumentation.
        if(PARLIVO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
        endif()
    endif()
endfunction()

# All sources of a folder (recursively), so a new file needs no CMake edit.
function(parlivo_glob_sources out dir)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        ${dir}/*.cpp ${dir}/*.cc ${dir}/*.c ${dir}/*.h)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# An object library needs at least one source; a folder that is still empty gets a blank one.
function(parlivo_nonempty_sources var)
    if(NOT ${var})
        set(blank ${CMAKE_CURRENT_BINARY_DIR}/blank.cpp)
        file(WRITE ${blank} "// intentionally empty\n")
        set(${var} ${blank} PARENT_SCOPE)
    endif()
endfunction()

# The debug information and the full symbol table of what the program runs, moved out of the file
# into .debug/ beside it (where gdb and perf find them through the file's debug link), as the
# Debian package's build moves them into the debug symbol package (dh_strip, --strip-unneeded).
# The build tree then runs files of the size users run: with
# the debug information inside, the loader's first touch of a library read up to the disk's whole
# read-ahead window (8 MiB here) of it, about 24 MiB more for our four libraries at a start whose
# files the page cache no longer held, 14 ms before main() (bench/README.md). scripts/build asks
# for it; the package's build does not (dh_strip does the same there).
option(PARLIVO_SEPARATE_DEBUG_INFO "Move the debug information of the program's files into .debug/ beside them" OFF)
function(parlivo_separate_debug_info target)
    if(NOT PARLIVO_SEPARATE_DEBUG_INFO OR PARLIVO_SANITIZE OR PARLIVO_FUZZ OR NOT CMAKE_OBJCOPY)
        return()
    endif()
    set(file $<TARGET_FILE:${target}>)
    set(debug $<TARGET_FILE_DIR:${target}>/.debug/$<TARGET_FILE_NAME:${target}>.debug)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/.debug
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${debug}
        COMMAND ${CMAKE_OBJCOPY} --strip-unneeded --add-gnu-debuglink=${debug} ${file}
        VERBATIM)
endfunction()

# One of the program's own shared libraries: built into and installed in the private library
# folder (lib/parlivo-for-whatsapp/), where it finds the others beside itself. A run path is not
# inherited: each library names its own folder for what it links.
function(parlivo_private_library target)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${PARLIVO_INSTALL_PRIVATE_LIB_DIR})
    parlivo_separate_debug_info(${target})
endfunction()

# A helper program of the main program: built into and installed in libexec/parlivo-for-whatsapp/,
# two folders below the prefix, where the main program and the resource lookup expect it. With
# PRIVATE_LIBRARIES it links libraries of ours and gets the run path to them; without, none.
function(parlivo_libexec_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PRIVATE_LIBRARIES" "" "")
    set(runpath "")
    if(arg_PRIVATE_LIBRARIES)
        set(runpath "$ORIGIN/../../${PARLIVO_PRIVATE_LIB_SUBDIR}")
    endif()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PARLIVO_LIBEXEC_DIR} INSTALL_RPATH "${runpath}")
    install(TARGETS ${target} RUNTIME DESTINATION ${PARLIVO_INSTALL_LIBEXEC_DIR})
    parlivo_separate_debug_info(${target})
endfunction()
