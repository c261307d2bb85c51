# The version resource is compiled by mingw's windres.
enable_language(RC)

# A release is rebuilt byte for byte from its tag: no build paths in the
# files (and no debug information in Release), no link time in the PE header
# (the checksum that the linker computes then follows from the contents),
# archives without dates, owners or modes.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
add_link_options(-Wl,--no-insert-timestamp)
foreach(language C CXX)
    set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

# zarlo.dll: exactly load, unload and request by undecorated name, with the
# run-time linked in so that only system DLLs are imported, and a version
# resource (the .rc is UTF-8 for its Japanese strings).
configure_file(module/zarlo.rc.in ${CMAKE_BINARY_DIR}/zarlo.rc @ONLY)
add_library(zarlo SHARED ${ZARLO_SOURCES} module/zarlo.def ${CMAKE_BINARY_DIR}/zarlo.rc)
set_target_properties(zarlo PROPERTIES PREFIX "" OUTPUT_NAME zarlo)
target_include_directories(zarlo PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(zarlo PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${ZARLO_MODULE_FLAGS};${ZARLO_MODULE_OPTIMISATION}>")
set_source_files_properties(${CMAKE_BINARY_DIR}/zarlo.rc PROPERTIES COMPILE_OPTIONS --codepage=65001)
target_link_options(zarlo PRIVATE -static -static-libgcc -static-libstdc++ -s)

find_program(ZARLO_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
add_test(NAME zarlo_dll_exports_and_imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZARLO_OBJDUMP} -DDLL=$<TARGET_FILE:zarlo>
                 -P ${PROJECT_SOURCE_DIR}/tests/module/check_dll.cmake)

# Windows programs run under Wine through our wrapper: one prefix for all
# tests, made ready (with Wine started) before them and stopped after them, and
# an Xvfb of each test's own.
set(ZARLO_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
set(ZARLO_WINE_RUN env ZARLO_WINE_STATE=${ZARLO_WINE_STATE} ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARLO_WINE_RUN})

add_test(NAME wine_prepare COMMAND ${ZARLO_WINE_RUN} --prepare)
set_tests_properties(wine_prepare PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_stop COMMAND ${ZARLO_WINE_RUN} --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# A Windows program as one test, run under Wine after the prefix is ready.
function(zarlo_add_wine_test name target)
    add_test(NAME ${name} COMMAND ${target} ${ARGN})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
endfunction()

# GoogleTest for Windows, with the posix thread model's std::mutex.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
include(cmake/googletest.cmake)

# Windows test programs link everything statically and find zarlo.dll beside them.
function(zarlo_add_windows_program target)
    add_executable(${target} ${ARGN})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

foreach(part host tests/win32 tools bench)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${part}/CMakeLists.txt)
        add_subdirectory(${part})
    endif()
endforeach()

include(cmake/dist.cmake)
