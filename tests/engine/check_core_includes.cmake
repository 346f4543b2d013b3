# Fails when the instrument's core, or the sample library under it, includes a
# plug-in format's header or links a plug-in format's library.
#   SOURCE_DIR      the project's source directory
#   ENGINE_LINKS    korvane_engine's link libraries, separated by |
#   SAMPLES_LINKS   korvane_samples' link libraries, separated by |
set(failures "")

# The core names no other plug-in folder at all.
file(GLOB engine_files ${SOURCE_DIR}/plugin/engine/*.h ${SOURCE_DIR}/plugin/engine/*.cpp)
foreach(file ${engine_files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]plugin/(vst|sampler)/")
    foreach(line ${lines})
        string(APPEND failures "${file}: ${line}\n")
    endforeach()
endforeach()

# The sample library may still reach its message function through the old name
# plugin/vst/plugin_message.h, which only forwards to plugin/samples; any other
# header of plugin/vst is a VST 2 record or base class.
file(GLOB samples_files ${SOURCE_DIR}/plugin/samples/*.h ${SOURCE_DIR}/plugin/samples/*.cpp)
foreach(file ${samples_files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]plugin/(vst|sampler|engine)/")
    foreach(line ${lines})
        if(NOT line MATCHES "plugin/vst/plugin_message\\.h")
            string(APPEND failures "${file}: ${line}\n")
        endif()
    endforeach()
endforeach()
file(STRINGS ${SOURCE_DIR}/plugin/vst/plugin_message.h forwarding REGEX "#[ \t]*include")
if(NOT forwarding STREQUAL "#include \"plugin/samples/plugin_message.h\"")
    string(APPEND failures "plugin/vst/plugin_message.h must only forward: ${forwarding}\n")
endif()

foreach(links ENGINE_LINKS SAMPLES_LINKS)
    string(REPLACE "|" ";" libraries "${${links}}")
    foreach(library ${libraries})
        if(library MATCHES "korvane_(vst|sampler)$|^Korvane$")
            string(APPEND failures "${links} names the plug-in library ${library}\n")
        endif()
    endforeach()
endforeach()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "The core depends on a plug-in format:\n${failures}")
endif()
