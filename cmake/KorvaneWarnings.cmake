# korvane_warnings: the compiler warnings every target of ours is built with.
# Each library, plug-in, program, test, benchmark and fuzz target links it
# PRIVATE, so the flags reach our own sources only; the headers of Qt,
# GoogleTest, Google Benchmark, RtAudio and RtMidi come in through imported
# targets as system headers and raise none. Unused parameters are no warning:
# the VST 2 and player callbacks have fixed signatures that many
# implementations use only in part.
#
# KORVANE_WARNINGS_AS_ERRORS turns every warning into an error; the test
# command builds with it, so a warning cannot slip into the tree.
option(KORVANE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wno-unused-parameter
    $<$<BOOL:${KORVANE_WARNINGS_AS_ERRORS}>:-Werror>)

# Fails the configuration when a target that compiles code does not link
# korvane_warnings: a new target cannot quietly go without the warnings.
function(korvane_check_warnings_everywhere directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|(STATIC|SHARED|MODULE|OBJECT)_LIBRARY)$")
            get_target_property(libraries ${target} LINK_LIBRARIES)
            if(NOT "korvane_warnings" IN_LIST libraries)
                message(FATAL_ERROR
                    "Target ${target} (${directory}) does not link korvane_warnings")
            endif()
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        korvane_check_warnings_everywhere(${subdirectory})
    endforeach()
endfunction()
