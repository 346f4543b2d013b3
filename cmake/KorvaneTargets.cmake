# korvane_add_test(NAME <target> LABEL <subsystem> SOURCES ... [LIBS ...] [SERIAL])
# One GoogleTest executable; each of its tests becomes a CTest test carrying the
# subsystem label. SERIAL tests run with nothing beside them: they play sound in
# real time, and a loaded machine makes it stutter.
function(korvane_add_test)
    cmake_parse_arguments(T "SERIAL" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE
        ${T_LIBS} GTest::gtest GTest::gtest_main korvane_warnings)
    set(serial FALSE)
    if(T_SERIAL)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${T_LABEL} RUN_SERIAL ${serial})
endfunction()

# korvane_add_benchmark(NAME <target> SOURCES ... [LIBS ...])
function(korvane_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE
        ${B_LIBS} benchmark::benchmark benchmark::benchmark_main korvane_warnings)
endfunction()

# korvane_add_fake_instrument(<target> <folder>)
# The host tests' recording instrument as <folder>/fake_instrument.so, with the
# instrument's five parameters, so that the preparation parameters 2, 3 and 4
# reach it and are recorded.
function(korvane_add_fake_instrument target folder)
    add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/tests/host/fake_instrument.cpp)
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME fake_instrument LIBRARY_OUTPUT_DIRECTORY ${folder})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE FAKE_ENTRY=1 FAKE_PARAMS=5)
    target_link_libraries(${target} PRIVATE korvane_warnings)
endfunction()

# korvane_vectorised_sources(<source> ...)
# Sources whose plain loops run once per sample and vectorise only with these
# flags (the voice loop is written with SSE2 itself). GCC at -O2 vectorises only
# loops whose trip count it knows, and keeps a comparison from being turned
# into a branch-free select while floating-point traps might be watched; these
# two flags lift both. Neither changes a computed value (no reassociation, no
# fast-math): only exception flags, which nothing here reads, may differ.
function(korvane_vectorised_sources)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES COMPILE_OPTIONS
        "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic;-fno-trapping-math>")
endfunction()
