# The module's sources on Linux against the simulated Win32, under
# AddressSanitizer and UndefinedBehaviorSanitizer: at 64 bits (native) and at
# the DLL's own 32 bits (native32, cmake/linux-i686.cmake).

# Debian's libgtest-dev holds 64-bit libraries only; at 32 bits GoogleTest is
# built from Debian's sources with the tests, as for Windows.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    include(cmake/googletest.cmake)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(ZARLO_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_library(win32_sim STATIC platform/sim/win32_sim.cpp)
target_include_directories(win32_sim PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(win32_sim PRIVATE ${ZARLO_SANITIZERS} -Wall -Wextra -Werror)
target_link_options(win32_sim PUBLIC ${ZARLO_SANITIZERS})

add_library(zarlo_native STATIC ${ZARLO_SOURCES})
target_compile_options(zarlo_native PRIVATE ${ZARLO_MODULE_FLAGS} ${ZARLO_SANITIZERS})
target_link_libraries(zarlo_native PUBLIC win32_sim)

add_executable(zarlo_tests
    tests/protocol/dispatch_test.cpp
    tests/protocol/response_test.cpp
    tests/pairing/command_test.cpp
    tests/pairing/window_pair_test.cpp
    tests/pairing/follow_hook_test.cpp
    tests/module/entry_points_test.cpp
    tests/module/fault_sweep_test.cpp
    tests/module/bad_host_input_test.cpp
)
target_include_directories(zarlo_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(zarlo_tests PRIVATE ${ZARLO_SANITIZERS} -Wall -Wextra)
target_link_libraries(zarlo_tests PRIVATE zarlo_native GTest::gtest GTest::gtest_main)
gtest_discover_tests(zarlo_tests DISCOVERY_MODE PRE_TEST)

# The same sources as the build whose answers carry a Charset line
# (zarlo-charset.dll), with the tests of what it answers, each against that
# build's own fixed texts.
add_library(zarlo_native_charset STATIC ${ZARLO_SOURCES})
target_compile_definitions(zarlo_native_charset PRIVATE ${ZARLO_CHARSET_DEFINITION})
target_compile_options(zarlo_native_charset PRIVATE ${ZARLO_MODULE_FLAGS} ${ZARLO_SANITIZERS})
target_link_libraries(zarlo_native_charset PUBLIC win32_sim)

add_executable(zarlo_charset_tests
    tests/protocol/dispatch_test.cpp
    tests/protocol/response_test.cpp
    tests/pairing/command_test.cpp
)
target_include_directories(zarlo_charset_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(zarlo_charset_tests PRIVATE ${ZARLO_CHARSET_DEFINITION})
target_compile_options(zarlo_charset_tests PRIVATE ${ZARLO_SANITIZERS} -Wall -Wextra)
target_link_libraries(zarlo_charset_tests PRIVATE zarlo_native_charset GTest::gtest
                                                  GTest::gtest_main)
gtest_discover_tests(zarlo_charset_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX charset.)

# The benchmark's native programs are measured from the 64-bit build alone
# (bench/run.sh), so the 32-bit one does not build them.
set(ZARLO_NATIVE_EXTRAS fuzz)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND ZARLO_NATIVE_EXTRAS bench)
endif()
foreach(part ${ZARLO_NATIVE_EXTRAS})
    if(EXISTS ${PROJECT_SOURCE_DIR}/${part}/native.cmake)
        include(${PROJECT_SOURCE_DIR}/${part}/native.cmake)
    endif()
endforeach()

# The parser on its own, with a dispatch of the test's that records what the
# parser hands on.
add_executable(parser_tests tests/protocol/parser_test.cpp protocol/parser.cpp
                            protocol/parsed_request.cpp)
target_include_directories(parser_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(parser_tests PRIVATE ${ZARLO_SANITIZERS} -Wall -Wextra)
target_link_libraries(parser_tests PRIVATE win32_sim GTest::gtest GTest::gtest_main)
gtest_discover_tests(parser_tests DISCOVERY_MODE PRE_TEST)
