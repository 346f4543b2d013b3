# Builds the Debian package into OUTPUT, replacing what an earlier run left
# there, so the tests after it see exactly one package: this build's.
# Usage: cmake -DCPACK=... -DCONFIG=<build>/CPackConfig.cmake -DOUTPUT=<dir> -P build_package.cmake
file(REMOVE_RECURSE ${OUTPUT})
execute_process(
    COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUTPUT}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result})")
endif()
