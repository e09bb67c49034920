// Functions of a DLL that is loaded at their first use rather than with the
// executable, so that a run which never needs them neither pays for loading
// the DLL nor depends on it.
#pragma once

#include <windows.h>

#include <atomic>

// Null, with the last error set, when the DLL or the function cannot be had.
// module caches the DLL for all its functions.
template <typename Function>
Function LateFunction(std::atomic<HMODULE>& module, const char* dll, const char* name) {
    // LoadLibraryA counts references, so two threads racing here only load it once.
    HMODULE loaded = module.load();
    if (loaded == nullptr) {
        loaded = ::LoadLibraryA(dll);
        if (loaded == nullptr) return nullptr;
        module.store(loaded);
    }
    // By way of the generic function type, which -Wcast-function-type allows.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(loaded, name)));
}
