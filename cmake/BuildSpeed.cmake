# What keeps a build from nothing short on a small machine (docs/testing.md, "Build time"):
# ccache where it is installed, lld, precompiled headers, and tests with line tables only.

# Off by default: with GCC 12 a precompiled gtkmm stack is a 280 MB file that every compile
# loads, and measured here that costs more system time than it saves in parsing (most of a
# compile is template instantiation and code generation, which a precompiled header keeps).
option(PARLIVO_PCH "Precompile the heavy headers (the C++ library, the gtkmm stack, GoogleTest)" OFF)
option(PARLIVO_TESTS_FULL_DEBUG_INFO
       "Build the tests and benchmarks with full debug information (-g) instead of line tables (-g1)" OFF)
# The tests' own code (not the code under test, which keeps the build's optimization) is compiled
# without optimization: it runs for milliseconds, and optimizing GoogleTest's expansions costs
# most of a test file's compile. A developer who wants it like the rest sets the option empty.
set(PARLIVO_TEST_CODE_OPTIMIZATION "-O0" CACHE STRING
    "Optimization flag for the test programs' own code (empty: the build type's)")
# The test programs compile their sources in batches (CMake's unity build): every test file
# includes GoogleTest and most the gtkmm stack, and parsing and instantiating those once per
# batch instead of once per file is most of what a batch saves.
option(PARLIVO_UNITY "Compile the test programs' sources in batches (unity build)" ON)
set(PARLIVO_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per batch of a unity build")

# ccache, with its cache where ccache keeps it by default (the user's cache folder). Sources that
# use a precompiled header are cached only with the sloppiness below; depend mode reads the
# compiler's own dependency file instead of running the preprocessor again on a miss, which is
# every compile on a fresh machine. ccache's check that no header changed while a compile ran
# stays on without precompiled headers: a header edited (or a branch checked out) during a build
# would otherwise put an object made from the new header under the old one's key, and a later
# build of the old header would get it.
#
# Paths below the source folder are hashed relative to the compile's folder (CCACHE_BASEDIR) and
# the compile's folder itself is not hashed (CCACHE_NOHASHDIR): a tree whose build folder has
# another name or place (the Debian package's obj-<triplet>/, in its own copy of the sources,
# scripts/package-test; another work tree) then finds the objects of this one. What differs is
# the compile's folder named in an object's debug information, which only a debugger reads.
# ccache also hashes the locale the compiler's messages would be in, and a package build runs
# with LC_ALL=C.UTF-8: every compile gets the same locale, English messages in UTF-8.
find_program(PARLIVO_CCACHE ccache)
if(PARLIVO_CCACHE)
    set(parlivo_ccache_sloppiness "pch_defines,time_macros")
    if(PARLIVO_PCH)
        string(APPEND parlivo_ccache_sloppiness ",include_file_mtime,include_file_ctime")
    endif()
    foreach(lang C CXX)
        if(NOT CMAKE_${lang}_COMPILER_LAUNCHER OR CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$")
            set(CMAKE_${lang}_COMPILER_LAUNCHER
                ${CMAKE_COMMAND} -E env --unset=LC_ALL --unset=LC_CTYPE --unset=LC_MESSAGES LANG=C.UTF-8
                "CCACHE_SLOPPINESS=${parlivo_ccache_sloppiness}"
                CCACHE_DEPEND=1 "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1 ${PARLIVO_CCACHE})
        endif()
    endforeach()
endif()

# lld links the large libraries and the test programs several times faster than ld.bfd.
find_program(PARLIVO_LLD ld.lld)
if(PARLIVO_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# A compiler-default position-independence for the test programs and their support libraries:
# a precompiled header serves only compiles with the same -fpic/-fpie setting, and one header is
# shared by the static support libraries and the executables.
set(PARLIVO_PCH_ENABLED OFF)
if(PARLIVO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(PARLIVO_PCH_ENABLED ON)
endif()

# parlivo_precompile(target HEADER file...): the target precompiles these headers itself.
# parlivo_precompile(target FROM owner): it reuses the owner's (same compile flags, same PIC).
function(parlivo_precompile target mode)
    if(NOT PARLIVO_PCH_ENABLED)
        return()
    endif()
    if(mode STREQUAL "FROM")
        target_precompile_headers(${target} REUSE_FROM ${ARGN})
    else()
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# The test code's build: its debug information, its optimization and its batches (above).
function(parlivo_test_code target)
    parlivo_test_debug_info(${target})
    if(PARLIVO_TEST_CODE_OPTIMIZATION)
        target_compile_options(${target} PRIVATE ${PARLIVO_TEST_CODE_OPTIMIZATION})
        # glibc's fortified functions (the package's flags, which the plain build has too) need
        # optimization, and without it its headers warn of each compile.
        if(PARLIVO_TEST_CODE_OPTIMIZATION MATCHES "(^| )-O0( |$)")
            target_compile_options(${target} PRIVATE -U_FORTIFY_SOURCE)
        endif()
    endif()
    if(PARLIVO_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PARLIVO_UNITY_BATCH_SIZE})
        # A test fixture in a file's anonymous namespace is the base of GoogleTest's generated
        # classes; GCC warns about that only when the file is not the main file, as in a batch.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# The debug information of a test or benchmark program and its support libraries.
function(parlivo_test_debug_info target)
    if(NOT PARLIVO_TESTS_FULL_DEBUG_INFO)
        target_compile_options(${target} PRIVATE -g1)
    endif()
endfunction()
