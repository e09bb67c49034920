// Functions of a DLL that is loaded at their first use rather than with the
// executable, so that a run which never needs them neither pays for loading
// the DLL nor depends on it.
#pragma once

#include <windows.h>

#include <atomic>

// One function of such a DLL, kept once found: a lookup is a walk of the
// DLL's export table, which a stop of many programs would repeat per program.
struct LateBound {
    constexpr explicit LateBound(const char* functionName) : name(functionName), function(nullptr) {}
    const char* name;
    std::atomic<void (*)()> function;
};

// Null, with the last error set, when the DLL or the function cannot be had;
// a failure is not kept, so a later call tries again. module caches the DLL
// for all its functions.
template <typename Function>
Function LateFunction(std::atomic<HMODULE>& module, const char* dll, LateBound& bound) {
    void (*found)() = bound.function.load();
    if (found == nullptr) {
        // LoadLibraryA counts references, so two threads racing here only load it once.
        HMODULE loaded = module.load();
        if (loaded == nullptr) {
            loaded = ::LoadLibraryA(dll);
            if (loaded == nullptr) return nullptr;
            module.store(loaded);
        }
        // By way of the generic function type, which -Wcast-function-type allows.
        found = reinterpret_cast<void (*)()>(::GetProcAddress(loaded, bound.name));
        if (found == nullptr) return nullptr;
        bound.function.store(found);
    }
    return reinterpret_cast<Function>(found);
}
