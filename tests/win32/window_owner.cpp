// A second process for the tests: owns one window and answers questions
// about itself.
//
//   window_owner.exe MODULE LEFT TOP WIDTH HEIGHT
//
// Creates the window, writes its handle in decimal and a line feed to
// standard output, and handles messages until the window is closed; exits
// with 0 then. Sent the message WM_APP, the window answers 1 when MODULE is
// mapped into this process and 0 when it is not.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "host/real_windows.h"

static const char* watched_module;

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_APP:
        return GetModuleHandleA(watched_module) != NULL;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    watched_module = argv[1];
    HWND window = create_plain_window(
        Placement{atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5])}, window_procedure);
    if (!window) return 4;

    // WriteFile straight to the pipe: nothing waits in a buffer.
    char line[16];
    int length = snprintf(line, sizeof line, "%lu\n", (unsigned long)(uintptr_t)window);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)length, &written, NULL);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}
