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

# A build of the module: exactly load, unload and request by undecorated name,
# with the run-time linked in so that only system DLLs are imported, and a
# version resource (the .rc is UTF-8 for its Japanese strings) that names the
# build's file and says what it is. Any further arguments are definitions that
# tell the build apart.
find_program(ZARLO_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
function(zarlo_add_module target description description_ja)
    set(ZARLO_INTERNAL_NAME ${target})
    set(ZARLO_DESCRIPTION ${description})
    set(ZARLO_DESCRIPTION_JA ${description_ja})
    set(generated ${CMAKE_BINARY_DIR}/module/${target})
    configure_file(module/zarlo.rc.in ${generated}.rc @ONLY)
    configure_file(module/zarlo.def.in ${generated}.def @ONLY)
    add_library(${target} SHARED ${ZARLO_SOURCES} ${generated}.def ${generated}.rc)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE ${ARGN})
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${ZARLO_MODULE_FLAGS};${ZARLO_MODULE_OPTIMISATION}>")
    set_source_files_properties(${generated}.rc PROPERTIES COMPILE_OPTIONS --codepage=65001)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s)

    add_test(NAME ${target}_dll_exports_and_imports
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZARLO_OBJDUMP} -DDLL=$<TARGET_FILE:${target}>
                     -P ${PROJECT_SOURCE_DIR}/tests/module/check_dll.cmake)
endfunction()

zarlo_add_module(zarlo "SAORI/1.0 module that keeps two windows together"
                 "2つのウィンドウの左端と重なり順を保つ SAORI/1.0 モジュール")
# For engines that refuse an answer without a Charset line; the same module
# in every other way.
zarlo_add_module(zarlo-charset
                 "SAORI/1.0 module that keeps two windows together; its answers carry a Charset line"
                 "2つのウィンドウの左端と重なり順を保つ SAORI/1.0 モジュール（応答に Charset 行つき）"
                 ${ZARLO_CHARSET_DEFINITION})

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
# The README's wrapper example and the demo, as run by hand with no Wine
# running: before the prefix is prepared for the other tests.
add_test(NAME quiet_commands COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/quiet_commands_test.sh)
set_tests_properties(quiet_commands PROPERTIES TIMEOUT 300)
set_tests_properties(wine_prepare PROPERTIES DEPENDS quiet_commands)
# What the Windows tests and the demo read through the desktop's device
# context is the X server's own picture.
add_test(NAME screen_pixels COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/screen_pixels_test.sh)
set_tests_properties(screen_pixels PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                     RESOURCE_LOCK wine_default_desktop)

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
