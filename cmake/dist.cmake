# The release package, `make dist`, and the tests of a release: a rebuild
# from a copy of the sources elsewhere gives the same bytes, and the package
# works as a ghost author unpacks it.
set(ZARLO_DIST_DIR ${PROJECT_SOURCE_DIR}/build/dist CACHE PATH "Where the dist target puts the package")
add_custom_target(dist
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/dist.sh ${PROJECT_VERSION} $<TARGET_FILE:zarlo>
            $<TARGET_FILE:zarlo-charset> $<TARGET_FILE:saori-host> ${ZARLO_DIST_DIR}
    VERBATIM)
add_dependencies(dist zarlo zarlo-charset saori-host)

# Run alone with `ctest --preset win32 -L reproducible` (or -L package).
add_test(NAME reproducible_build
         COMMAND ${PROJECT_SOURCE_DIR}/tests/release/reproducible_build_test.sh
                 $<TARGET_FILE:zarlo> $<TARGET_FILE:zarlo-charset> $<TARGET_FILE:saori-host>
                 ${CMAKE_BINARY_DIR}/rebuild)
set_tests_properties(reproducible_build PROPERTIES LABELS reproducible TIMEOUT 600)

add_test(NAME package
         COMMAND ${PROJECT_SOURCE_DIR}/tests/release/package_test.sh
                 ${PROJECT_VERSION} $<TARGET_FILE:zarlo> $<TARGET_FILE:zarlo-charset>
                 $<TARGET_FILE:saori-host> ${CMAKE_BINARY_DIR}/package-test)
set_tests_properties(package PROPERTIES LABELS package FIXTURES_REQUIRED wine
                     ENVIRONMENT ZARLO_WINE_STATE=${ZARLO_WINE_STATE})
