# KORVANE_SANITIZE: build the whole tree (libraries, plug-in, programs, tests)
# with sanitizers, e.g. -DKORVANE_SANITIZE=address,undefined or
# -DKORVANE_SANITIZE=thread. Empty (the default) builds without. Errors are
# fatal: a sanitized test fails at the first report instead of printing it and
# passing. scripts/sanitizers.sh configures the CI builds with it.
set(KORVANE_SANITIZE "" CACHE STRING
    "Sanitizers for the whole build (address,undefined or thread); empty for none")

if(KORVANE_SANITIZE)
    add_compile_options(-fsanitize=${KORVANE_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${KORVANE_SANITIZE})
    if(KORVANE_SANITIZE MATCHES "thread")
        # Optimised code keeps the races of the release build; -O1 keeps the
        # reports readable.
        add_compile_options(-O1)
    endif()
endif()
