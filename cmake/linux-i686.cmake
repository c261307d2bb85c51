# Linux at the word size of zarlo.dll: 32-bit x86 code (Debian's g++-multilib),
# so that size_t, pointers and uintptr_t are 32 bits wide, as they are in the
# DLL, and a count that wraps there wraps in the native tests too. The
# compiler is the configuration's own (g++ for native32, clang++ for fuzz32).
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
