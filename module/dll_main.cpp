#include "module/module.h"

// Reached after the run-time library's own start-up at attach and before its
// shut-down at detach. Detach removes a hook that unload did not.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return on_attach(instance);
    case DLL_PROCESS_DETACH:
        return on_detach(instance);
    default:
        return 1;
    }
}
