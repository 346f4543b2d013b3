# lv2_validate passes on the bundle's Turtle (the editor's description with
# it), and lv2info, with the bundle on LV2_PATH beside the system's LV2
# vocabularies, lists the ports with their symbols in order (the 262 of the
# first release unchanged, the later ones after them), the plug-in as an
# instrument and its X11 editor.
file(GLOB ttl ${LV2_DIR}/korvane.lv2/*.ttl)
execute_process(COMMAND ${VALIDATE} ${ttl}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "Found 0 errors")
    message(FATAL_ERROR "lv2_validate failed (${result}):\n${output}\n${errors}")
endif()

set(ENV{LV2_PATH} "${LV2_DIR}:/usr/lib/lv2")
execute_process(COMMAND ${LV2INFO} urn:korvane:lv2:piano
    RESULT_VARIABLE result OUTPUT_VARIABLE info ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${result}): ${errors}")
endif()
if(NOT info MATCHES "Class: +Instrument Plugin" OR NOT info MATCHES "Name: +Korvane\n")
    message(FATAL_ERROR "lv2info does not show the instrument:\n${info}")
endif()
string(REGEX MATCHALL "Symbol: +[a-z_0-9]+" symbols "${info}")
list(TRANSFORM symbols REPLACE "Symbol: +" "")
set(expected midi_in out_left out_right volume bend_range program)
foreach(key RANGE 127)
    string(LENGTH "${key}" digits)
    if(digits EQUAL 1)
        set(key "00${key}")
    elseif(digits EQUAL 2)
        set(key "0${key}")
    endif()
    list(APPEND expected key_${key}_treatment key_${key}_strength)
endforeach()
# Ports added after the keys', in the order they were added.
list(APPEND expected notify polyphony control patch_out reference_pitch stretch width sound_set
    resonance)
if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "lv2info lists other ports:\n${symbols}")
endif()
string(REGEX MATCHALL "Port [0-9]+:" ports "${info}")
list(LENGTH ports count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
    message(FATAL_ERROR "lv2info lists ${count} ports, not ${wanted}")
endif()
if(NOT info MATCHES "Name: +C4 treatment")
    message(FATAL_ERROR "key 60 is not named C4")
endif()
if(NOT info MATCHES "urn:korvane:lv2:piano#ui\n[ \t]*Class: +http://lv2plug.in/ns/extensions/ui#X11UI"
   OR NOT info MATCHES "Binary: +file://[^\n]*/korvane.lv2/korvane_ui.so")
    message(FATAL_ERROR "lv2info does not show the X11 editor:\n${info}")
endif()
