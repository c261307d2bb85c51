// The module's life in the host process: the exported entry points, the
// library entry point, and the hooks they call at each point.
#ifndef ZARLO_MODULE_MODULE_H
#define ZARLO_MODULE_MODULE_H

#include "platform/platform.h"

// The module's instance handle, set once at process attach; the follow hook
// is registered as living in this module.
extern HINSTANCE module_instance;

BOOL on_load(const char* text, uint32_t length);
BOOL on_unload(void);
BOOL on_attach(HINSTANCE instance);
BOOL on_detach(HINSTANCE instance);

// The SAORI/1.0 module interface, exported by undecorated name, cdecl.
extern "C" {
BOOL __cdecl load(HGLOBAL block, LONG length);
BOOL __cdecl unload(void);
HGLOBAL __cdecl request(HGLOBAL block, LONG* length);
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
}

#endif
