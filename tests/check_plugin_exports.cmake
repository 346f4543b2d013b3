# cmake -DPLUGIN=<plug-in binary> -DEXPORTS=<name;name...> [-DALSO_NEEDS=<lib;lib...>]
#       -P check_plugin_exports.cmake
# The binary exports exactly EXPORTS and needs only the C and C++ runtime (and
# the system libraries ALSO_NEEDS names, such as libX11 for an editor): a host
# loads it beside other plug-ins built from other copies of the same libraries.
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)
get_filename_component(binary "${PLUGIN}" NAME)

execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${symbols}")
set(names)
foreach(line ${lines})
    string(STRIP "${line}" name)
    list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected ${EXPORTS})
list(SORT expected)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${binary} exports [${names}], expected [${expected}]")
endif()

execute_process(COMMAND ${READELF} -d ${PLUGIN} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry ${needed})
    string(REGEX REPLACE "Shared library: \\[(.+)\\]" "\\1" library "${entry}")
    set(allowed "libstdc\\+\\+|libm|libgcc_s|libc|ld-linux-x86-64")
    foreach(extra ${ALSO_NEEDS})
        string(APPEND allowed "|${extra}")
    endforeach()
    if(NOT library MATCHES "^(${allowed})\\.so")
        message(FATAL_ERROR "${binary} needs ${library}, beyond the C and C++ runtime")
    endif()
endforeach()
message(STATUS "exports: ${names}; needs: ${needed}")
