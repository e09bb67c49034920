// What a stop may send a program before it waits for it: a console control
// event to the program's console, the close request to its windows; and the
// start of a file, for telling console programs from windowed ones.
#include "platform/platform.h"

#include <windows.h>

#include <atomic>

#include "platform/win32/late_load.h"

namespace {

// The one routine that CtrlThunk passes events to. It is atomic because Windows runs a console
// handler on a thread of its own, while another thread may be storing or clearing it.
std::atomic<os::ConsoleCtrlRoutine> CtrlRoutine{nullptr};

BOOL WINAPI CtrlThunk(DWORD ctrlType) {
    os::ConsoleCtrlRoutine routine = CtrlRoutine.load();
    return routine != nullptr && routine(ctrlType) ? TRUE : FALSE;
}

using EnumWindowsFunction = BOOL(WINAPI*)(WNDENUMPROC, LPARAM);
using GetWindowThreadProcessIdFunction = DWORD(WINAPI*)(HWND, DWORD*);
using PostMessageFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// The cached module handle is a static inside a template, so each function type has its own copy
// and looks up user32.dll for itself.
template <typename Function>
Function User32Function(LateBound& bound) {
    static std::atomic<HMODULE> user32{nullptr};
    return LateFunction<Function>(user32, "user32.dll", bound);
}

struct CloseRound {
    DWORD processId;
    GetWindowThreadProcessIdFunction ownerOf;
    PostMessageFunction post;
    DWORD error;  // the first post that failed for another reason than the window's end
};

// Returns TRUE even after a failed post: FALSE would end the enumeration, leaving later windows
// without the request, and make EnumWindows itself report failure.
BOOL CALLBACK CloseIfOwned(HWND window, LPARAM context) {
    CloseRound* round = reinterpret_cast<CloseRound*>(context);
    DWORD owner = 0;
    if (round->ownerOf(window, &owner) == 0 || owner != round->processId) return TRUE;
    if (!round->post(window, WM_CLOSE, 0, 0)) {
        DWORD error = ::GetLastError();
        if (error != ERROR_INVALID_WINDOW_HANDLE && round->error == 0) round->error = error;
    }
    return TRUE;
}

}  // namespace

namespace os {

int FreeConsole() { return ::FreeConsole(); }

int AttachConsole(uint32_t processId) { return ::AttachConsole(processId); }

int GenerateConsoleCtrlEvent(uint32_t ctrlEvent, uint32_t processGroupId) {
    return ::GenerateConsoleCtrlEvent(ctrlEvent, processGroupId);
}

int SetConsoleCtrlHandler(ConsoleCtrlRoutine routine, int add) {
    if (routine == nullptr) return ::SetConsoleCtrlHandler(nullptr, add ? TRUE : FALSE);
    if (add) CtrlRoutine.store(routine);
    BOOL ok = ::SetConsoleCtrlHandler(CtrlThunk, add ? TRUE : FALSE);
    if (!ok && add) CtrlRoutine.store(nullptr);
    return ok;
}

// Returns 1 when no post failed, which includes a process that owns no top-level window. The
// requests are only posted: nothing here waits for a window to close.
int PostCloseToProcessWindows(uint32_t processId) {
    static LateBound enumWindowsBound{"EnumWindows"};
    auto enumWindows = User32Function<EnumWindowsFunction>(enumWindowsBound);
    static LateBound ownerOfBound{"GetWindowThreadProcessId"};
    auto ownerOf = User32Function<GetWindowThreadProcessIdFunction>(ownerOfBound);
    static LateBound postBound{"PostMessageA"};
    auto post = User32Function<PostMessageFunction>(postBound);
    if (enumWindows == nullptr || ownerOf == nullptr || post == nullptr) return 0;
    CloseRound round{processId, ownerOf, post, 0};
    if (!enumWindows(CloseIfOwned, reinterpret_cast<LPARAM>(&round))) return 0;
    if (round.error != 0) {
        ::SetLastError(round.error);
        return 0;
    }
    return 1;
}

int ReadFileStart(const char* path, uint32_t size, std::string* content) {
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // As ReadWholeFile: a device's read may never end.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    content->assign(size, '\0');
    DWORD got = 0;
    BOOL ok = ::ReadFile(file, &(*content)[0], size, &got, nullptr);
    DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!ok) {
        content->clear();
        ::SetLastError(error);
        return 0;
    }
    content->resize(got);
    return 1;
}

}  // namespace os
