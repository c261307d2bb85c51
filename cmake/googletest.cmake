# GoogleTest built from Debian's sources with the tests, for the
# configurations that Debian's libgtest-dev (64-bit Linux only) does not serve.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# GoogleTest looks for Python for its own tests, which are not built; nothing
# here needs Python.
set(CMAKE_DISABLE_FIND_PACKAGE_Python TRUE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(gtest_target gtest gtest_main)
    target_compile_options(${gtest_target} PRIVATE -w)
endforeach()
