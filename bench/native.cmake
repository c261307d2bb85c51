# Native measurements under callgrind, against the simulated Win32: the
# module's sources built as zarlo.dll is, without sanitizers, with
# debug information for the profile. make bench runs them (bench/run.sh);
# ctest does not.
add_library(bench_win32_sim STATIC ${ZARLO_SIM_SOURCES})
target_include_directories(bench_win32_sim PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(bench_win32_sim PRIVATE -O2 -g -Wall -Wextra -Werror)

add_library(bench_zarlo STATIC ${ZARLO_SOURCES})
target_compile_options(bench_zarlo PRIVATE ${ZARLO_MODULE_FLAGS} ${ZARLO_MODULE_OPTIMISATION} -g)
target_link_libraries(bench_zarlo PUBLIC bench_win32_sim)

# The hook procedure's own instructions for messages it ignores, against a
# procedure that only passes the call on.
add_executable(hook_instructions bench/native/hook_instructions.cpp bench/native/pass_on_hook.cpp)
target_compile_options(hook_instructions PRIVATE ${ZARLO_MODULE_FLAGS} ${ZARLO_MODULE_OPTIMISATION} -g)
target_link_libraries(hook_instructions PRIVATE bench_zarlo)

# The request path, for profiling: valgrind --tool=callgrind request_profile.
add_executable(request_profile bench/native/request_profile.cpp)
target_compile_options(request_profile PRIVATE -O2 -g -Wall -Wextra -Werror)
target_link_libraries(request_profile PRIVATE bench_zarlo)
