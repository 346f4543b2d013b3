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

# Nor does the sample library under it.
file(GLOB samples_files ${SOURCE_DIR}/plugin/samples/*.h ${SOURCE_DIR}/plugin/samples/*.cpp)
foreach(file ${samples_files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]plugin/(vst|sampler|engine)/")
    foreach(line ${lines})
        string(APPEND failures "${file}: ${line}\n")
    endforeach()
endforeach()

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
