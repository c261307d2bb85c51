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

# The simulated Win32 (platform/sim/win32_sim.h), for the tests, the fuzz
# targets and the benchmark's native programs.
set(ZARLO_SIM_SOURCES
    platform/sim/sim_world.cpp
    platform/sim/sim_memory.cpp
    platform/sim/sim_windows.cpp
    platform/sim/sim_screen.cpp
    platform/sim/sim_hooks.cpp
)
add_library(win32_sim STATIC ${ZARLO_SIM_SOURCES})
target_include_directories(win32_sim PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(win32_sim PRIVATE ${ZARLO_SANITIZERS} -Wall -Wextra -Werror)
target_link_options(win32_sim PUBLIC ${ZARLO_SANITIZERS})

# The module's sources as one build of the module, and a test program of
# TESTS against it. DEFINITIONS tell the build apart; its tests see them too,
# so that they expect that build's own answers. PREFIX goes before the names
# of its tests.
function(zarlo_add_native_build library test_program)
    cmake_parse_arguments(PARSE_ARGV 2 build "" "PREFIX" "DEFINITIONS;TESTS")
    add_library(${library} STATIC ${ZARLO_SOURCES})
    target_compile_definitions(${library} PRIVATE ${build_DEFINITIONS})
    target_compile_options(${library} PRIVATE ${ZARLO_MODULE_FLAGS} ${ZARLO_SANITIZERS})
    target_link_libraries(${library} PUBLIC win32_sim)

    add_executable(${test_program} ${build_TESTS})
    target_include_directories(${test_program} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${test_program} PRIVATE ${build_DEFINITIONS})
    target_compile_options(${test_program} PRIVATE ${ZARLO_SANITIZERS} -Wall -Wextra)
    target_link_libraries(${test_program} PRIVATE ${library} GTest::gtest GTest::gtest_main)
    if(build_PREFIX)
        gtest_discover_tests(${test_program} DISCOVERY_MODE PRE_TEST TEST_PREFIX ${build_PREFIX})
    else()
        gtest_discover_tests(${test_program} DISCOVERY_MODE PRE_TEST)
    endif()
endfunction()

zarlo_add_native_build(zarlo_native zarlo_tests TESTS
    tests/protocol/dispatch_test.cpp
    tests/protocol/response_test.cpp
    tests/pairing/command_test.cpp
    tests/pairing/window_pair_test.cpp
    tests/pairing/follow_hook_test.cpp
    tests/module/entry_points_test.cpp
    tests/module/fault_sweep_test.cpp
    tests/module/bad_host_input_test.cpp
    tests/platform/sim_screen_test.cpp
)

# The build whose answers carry a Charset line (zarlo-charset.dll), with the
# tests of what it answers.
zarlo_add_native_build(zarlo_native_charset zarlo_charset_tests PREFIX charset.
    DEFINITIONS ${ZARLO_CHARSET_DEFINITION}
    TESTS
        tests/protocol/dispatch_test.cpp
        tests/protocol/response_test.cpp
        tests/pairing/command_test.cpp
)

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

# The totals line that ends `make test`, once (at 64 bits): a script, the same
# at either word size.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_test(NAME test_totals COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/test_totals_test.sh)
endif()
