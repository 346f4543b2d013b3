# Runs before CPack assembles the Debian package. CPack lists the run-time
# libraries only when dpkg-shlibdeps and file are there, and otherwise goes on
# with an empty dependency list, which would make a package that installs
# without the libraries it needs.
foreach(program dpkg-shlibdeps file)
    find_program(found_${program} ${program})
    if(NOT found_${program})
        message(FATAL_ERROR "${program} is missing (Debian packages dpkg-dev and file): "
                            "the package's run-time dependencies cannot be found")
    endif()
endforeach()
