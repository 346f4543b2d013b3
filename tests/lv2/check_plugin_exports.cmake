# cmake -DPLUGIN=<korvane.lv2/korvane.so> -P check_plugin_exports.cmake
# The binary exports lv2_descriptor and nothing else, and needs only the C and
# C++ runtime: a host loads it beside other plug-ins built from other copies
# of the same libraries.
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${symbols}")
set(names)
foreach(line ${lines})
    string(STRIP "${line}" name)
    list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "lv2_descriptor")
    message(FATAL_ERROR "korvane.so exports [${names}], expected [lv2_descriptor]")
endif()
execute_process(COMMAND ${READELF} -d ${PLUGIN} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry ${needed})
    string(REGEX REPLACE "Shared library: \\[(.+)\\]" "\\1" library "${entry}")
    if(NOT library MATCHES "^(libstdc\\+\\+|libm|libgcc_s|libc|ld-linux-x86-64)\\.so")
        message(FATAL_ERROR "korvane.so needs ${library}, beyond the C and C++ runtime")
    endif()
endforeach()
