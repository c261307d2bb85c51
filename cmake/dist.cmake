# The release package, `make dist`, and the tests of a release: a rebuild
# from the source archive elsewhere gives the same bytes, the package works
# as a ghost author unpacks it, and sources name their commit.
set(ZARLO_DIST_DIR ${PROJECT_SOURCE_DIR}/build/dist CACHE PATH "Where the dist target puts the package")
add_custom_target(dist
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/dist.sh ${PROJECT_VERSION} $<TARGET_FILE:zarlo>
            $<TARGET_FILE:zarlo-charset> $<TARGET_FILE:saori-host> ${ZARLO_DIST_DIR}
    VERBATIM)
add_dependencies(dist zarlo zarlo-charset saori-host)

# Run alone with `ctest --preset win32 -L reproducible` (or -L package).
add_test(NAME reproducible_build
         COMMAND ${PROJECT_SOURCE_DIR}/tests/release/reproducible_build_test.sh
                 ${PROJECT_VERSION} $<TARGET_FILE:zarlo> $<TARGET_FILE:zarlo-charset>
                 $<TARGET_FILE:saori-host>
                 ${CMAKE_BINARY_DIR}/rebuild)
set_tests_properties(reproducible_build PROPERTIES LABELS reproducible TIMEOUT 600)

add_test(NAME package
         COMMAND ${PROJECT_SOURCE_DIR}/tests/release/package_test.sh
                 ${PROJECT_VERSION} $<TARGET_FILE:zarlo> $<TARGET_FILE:zarlo-charset>
                 $<TARGET_FILE:saori-host> ${CMAKE_BINARY_DIR}/package-test)
set_tests_properties(package PROPERTIES LABELS package FIXTURES_REQUIRED wine
                     ENVIRONMENT ZARLO_WINE_STATE=${ZARLO_WINE_STATE})

add_test(NAME sources
         COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/sources_test.sh ${CMAKE_BINARY_DIR}/sources-test)
set_tests_properties(sources PROPERTIES LABELS reproducible)

# The three guides show the same code, byte for byte.
add_test(NAME guide_code COMMAND ${PROJECT_SOURCE_DIR}/tests/release/guide_code_test.sh)
set_tests_properties(guide_code PROPERTIES LABELS package)
