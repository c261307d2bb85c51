# zarlo.dll: exactly load, unload and request by undecorated name, with the
# run-time linked in so that only system DLLs are imported.
add_library(zarlo SHARED ${ZARLO_SOURCES} module/zarlo.def)
set_target_properties(zarlo PROPERTIES PREFIX "" OUTPUT_NAME zarlo)
target_include_directories(zarlo PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(zarlo PRIVATE ${ZARLO_MODULE_FLAGS} -Os)
target_link_options(zarlo PRIVATE -static -static-libgcc -static-libstdc++ -s)

find_program(ZARLO_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
add_test(NAME zarlo_dll_exports_and_imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZARLO_OBJDUMP} -DDLL=$<TARGET_FILE:zarlo>
                 -P ${PROJECT_SOURCE_DIR}/tests/module/check_dll.cmake)

foreach(part tests/win32 tools bench)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${part}/CMakeLists.txt)
        add_subdirectory(${part})
    endif()
endforeach()
