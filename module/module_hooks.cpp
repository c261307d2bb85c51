/*
 * Records the instance at attach and removes the follow hook at both unload and process detach.
 */
#include "module/module.h"

#include "pairing/window_pair.h"

HINSTANCE module_instance;

BOOL on_load(const char*, uint32_t) {
    return 1;
}

BOOL on_unload(void) {
    return remove_follow_hook();
}

BOOL on_attach(HINSTANCE instance) {
    module_instance = instance;
    return 1;
}

BOOL on_detach(HINSTANCE) {
    return remove_follow_hook();
}
