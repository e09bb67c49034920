// The supervised program of the stop benchmark: its main thread runs a message
// loop and leaves it, ending the program, on the quit request.
#include <windows.h>

int main() {
    MSG message;
    ::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
    return 0;
}
