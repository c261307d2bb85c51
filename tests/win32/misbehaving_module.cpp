// A module that breaks two rules zarlo.dll keeps, so that the host's checks
// can be shown to catch them: its SAORI entry points remove their own
// arguments (stdcall, exported under the plain names), and it can leave a
// hook behind when it is freed.
#include <windows.h>

#include <string.h>

static HINSTANCE module_instance;

extern "C" {

BOOL __stdcall load(HGLOBAL block, long) {
    GlobalFree(block);
    return 1;
}

HGLOBAL __stdcall request(HGLOBAL block, long* length) {
    GlobalFree(block);
    static const char answer[] = "SAORI/1.0 204 No Content\r\n\r\n";
    HGLOBAL response = GlobalAlloc(GMEM_FIXED, sizeof answer - 1);
    if (response) memcpy(response, answer, sizeof answer - 1);
    *length = response ? (long)(sizeof answer - 1) : 0;
    return response;
}

BOOL __stdcall unload(void) {
    return 1;
}

static LRESULT CALLBACK pass_on(int code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// A hook on `thread` that nothing of the module removes, not even process
// detach; the caller gets its handle.
HHOOK __cdecl leave_hook_on_thread(DWORD thread) {
    return SetWindowsHookExA(WH_CALLWNDPROCRET, pass_on, module_instance, thread);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) module_instance = instance;
    return 1;
}

}
