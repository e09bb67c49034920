// Data protection and the wiping of memory that held a secret.
#include "platform/platform.h"

#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <cstddef>

#include "platform/win32/late_load.h"

static_assert(sizeof(os::DataBlob) == sizeof(DATA_BLOB));
static_assert(offsetof(os::DataBlob, pbData) == offsetof(DATA_BLOB, pbData));

// crypt32 is loaded at the first protection call, as user32 is at the first
// desktop call: a service without protected passwords never loads it.
namespace {

template <typename Function>
Function Crypt32Function(LateBound& bound) {
    static std::atomic<HMODULE> crypt32{nullptr};
    return LateFunction<Function>(crypt32, "crypt32.dll", bound);
}

DATA_BLOB* Blob(const os::DataBlob* blob) {
    return reinterpret_cast<DATA_BLOB*>(const_cast<os::DataBlob*>(blob));
}

}  // namespace

namespace os {

void WipeMemory(void* memory, size_t size) { ::RtlSecureZeroMemory(memory, size); }

int CryptProtectData(const DataBlob* dataIn, uint32_t flags, DataBlob* dataOut) {
    static LateBound functionBound{"CryptProtectData"};
    auto function = Crypt32Function<decltype(&::CryptProtectData)>(functionBound);
    return function != nullptr ? function(Blob(dataIn), nullptr, nullptr, nullptr, nullptr, flags, Blob(dataOut))
                               : 0;
}

int CryptUnprotectData(const DataBlob* dataIn, uint32_t flags, DataBlob* dataOut) {
    static LateBound functionBound{"CryptUnprotectData"};
    auto function = Crypt32Function<decltype(&::CryptUnprotectData)>(functionBound);
    return function != nullptr ? function(Blob(dataIn), nullptr, nullptr, nullptr, nullptr, flags, Blob(dataOut))
                               : 0;
}

void* LocalFree(void* memory) { return ::LocalFree(memory); }

}  // namespace os
