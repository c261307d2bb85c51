# The fuzz targets. Built with clang (the fuzz preset) they are libFuzzer
# programs over a copy of the module instrumented for coverage; built with
# any other compiler they replay the committed corpus, as tests.
set(ZARLO_FUZZ_TARGETS request session)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_library(zarlo_fuzzed STATIC ${ZARLO_SOURCES})
    target_compile_options(zarlo_fuzzed PRIVATE ${ZARLO_MODULE_FLAGS} ${ZARLO_SANITIZERS}
                                                -fsanitize=fuzzer-no-link)
    target_link_libraries(zarlo_fuzzed PUBLIC win32_sim)
    foreach(target ${ZARLO_FUZZ_TARGETS})
        add_executable(fuzz_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzzer.cpp)
        target_include_directories(fuzz_${target} PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_options(fuzz_${target} PRIVATE ${ZARLO_SANITIZERS} -fsanitize=fuzzer
                                                      -Wall -Wextra -Werror)
        target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(fuzz_${target} PRIVATE zarlo_fuzzed)
    endforeach()
else()
    foreach(target ${ZARLO_FUZZ_TARGETS})
        add_executable(fuzz_${target}_replay ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzzer.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
        target_include_directories(fuzz_${target}_replay PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_options(fuzz_${target}_replay PRIVATE ${ZARLO_SANITIZERS}
                                                             -Wall -Wextra -Werror)
        target_link_libraries(fuzz_${target}_replay PRIVATE zarlo_native)
        add_test(NAME fuzz_${target}_corpus
                 COMMAND fuzz_${target}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
    endforeach()
endif()
