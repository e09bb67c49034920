// The double's data protection and wiping.
#include <algorithm>
#include <cstring>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace {

// The head every protected blob has, here as on Windows and under Wine: a
// version of 1, the provider's 16 bytes, a count of 1 master key and that
// key's 16 bytes. The double's provider and key are its own.
constexpr char Magic[] = "\x01\0\0\0QVDP double blob\x01\0\0\0QVDP master key.";
// The array's zero bytes do not shorten it, because sizeof counts the whole array, and the 1 taken
// off is the literal's closing null. The parts add up to 4 + 16 + 4 + 16 = 40.
constexpr size_t MagicLength = sizeof Magic - 1;
static_assert(MagicLength == 40);
constexpr size_t ChecksumLength = 4;
// XOR with the same byte undoes itself, so one constant serves both directions: 0x41 becomes 0x1B
// in the blob, and 0x1B ^ 0x5A is 0x41 again.
constexpr unsigned char Mask = 0x5A;

// Multiplication wraps at 32 bits, which is defined for unsigned numbers and part of the hash.
// With a size of 0 the starting value comes back.
uint32_t Checksum(const unsigned char* data, size_t size) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// The magic, the flags byte, the masked data, the checksum of all before it:
// the clear text appears nowhere in it.
std::vector<unsigned char> Protected(const unsigned char* data, size_t size, uint32_t flags) {
    // An empty input still gives a whole blob of 40 + 1 + 0 + 4 = 45 bytes, the smallest that
    // Unprotected takes.
    std::vector<unsigned char> blob(Magic, Magic + MagicLength);
    // Only the low eight bits of the flags are kept. Unprotected later looks for the
    // CRYPTPROTECT_LOCAL_MACHINE bit in this byte.
    blob.push_back(static_cast<unsigned char>(flags));
    for (size_t i = 0; i < size; ++i) blob.push_back(static_cast<unsigned char>(data[i] ^ Mask));
    // Taken before its own bytes are added, so that it covers exactly what Unprotected sums up
    // again: head, flags and masked data.
    uint32_t sum = Checksum(blob.data(), blob.size());
    // Low byte first: a sum of 0x11223344 is stored as 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<unsigned char>(sum >> shift));
    return blob;
}

// Reverses Protected. The output vector is touched only after every check has passed, so a refused
// blob leaves it as it was.
bool Unprotected(const unsigned char* blob, size_t size, std::vector<unsigned char>* clear) {
    size_t head = MagicLength + 1;
    // The order matters: the null and size tests come first, so neither memcmp nor the look at the
    // flags byte reads past a short blob. A blob protected without the local machine flag is
    // refused even if it is otherwise whole.
    if (blob == nullptr || size < head + ChecksumLength || std::memcmp(blob, Magic, MagicLength) != 0 ||
        (blob[MagicLength] & os::CRYPTPROTECT_LOCAL_MACHINE) == 0)
        return false;
    size_t body = size - ChecksumLength;
    uint32_t sum = 0;
    // Reads from the last byte back to the first, since Protected stored the low byte first.
    for (int k = 3; k >= 0; --k) sum = sum << 8 | blob[body + static_cast<size_t>(k)];
    if (sum != Checksum(blob, body)) return false;
    clear->clear();
    // For a blob of 45 bytes body is 41, equal to head, so the loop does not run and the result is
    // empty but still a success.
    for (size_t i = head; i < body; ++i) clear->push_back(static_cast<unsigned char>(blob[i] ^ Mask));
    return true;
}

// Gives the caller a pointer straight into the vector that the state keeps. The memory therefore
// stays valid until LocalFree erases the entry, and the caller of this function must hold the
// lock.
void HandOut(State& s, std::vector<unsigned char> bytes, bool clear, os::DataBlob* out) {
    BlobInfo info{++s.lastBlob, std::move(bytes), clear, false};
    // A blob of no bytes still gets memory of its own, as LocalAlloc gives.
    if (info.bytes.empty()) info.bytes.reserve(1);
    // Moving a vector hands over its buffer without relocating it, so this address stays right
    // after the move into the map, where it is also the key that LocalFree looks up.
    unsigned char* memory = info.bytes.data();
    out->cbData = static_cast<uint32_t>(info.bytes.size());
    out->pbData = memory;
    s.handleEvents.push_back("open blob " + std::to_string(info.number));
    s.blobs.emplace(memory, std::move(info));
}

// True only if the whole of the inner range lies in the outer one. A start of 100 with a size of
// 16 covers 12 bytes at 104, as both end at 116, but not 13.
bool Covers(uintptr_t start, size_t size, const void* memory, size_t length) {
    uintptr_t at = reinterpret_cast<uintptr_t>(memory);
    return at >= start && at + length <= start + size;
}

}  // namespace

namespace os {

void WipeMemory(void* memory, size_t size) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Succeeded();
    Record(s, "WipeMemory size=%zu", size);
    // Volatile keeps the compiler from dropping the writes as dead stores when the memory is not
    // read again.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
    uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    // The byte after the counted length must be covered too: with an unwipedLength of 8, wiping 8
    // bytes from the start leaves the password noted as unwiped, and wiping 9 clears it.
    if (s.unwipedPassword != nullptr && Covers(start, size, s.unwipedPassword, s.unwipedLength + 1))
        s.unwipedPassword = nullptr;
    if (s.unwipedEnvironment != nullptr && Covers(start, size, s.unwipedEnvironment, s.unwipedEnvironmentLength))
        s.unwipedEnvironment = nullptr;
    // Each call is judged by itself, so a blob wiped in two halves by two calls is not marked.
    for (auto& [at, blob] : s.blobs)
        if (Covers(start, size, at, blob.bytes.size())) blob.wiped = true;
}

int CryptProtectData(const DataBlob* dataIn, uint32_t flags, DataBlob* dataOut) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CryptProtectData size=%u flags=0x%x", dataIn->cbData, flags);
    if (ScriptedToFail(s, "CryptProtectData")) return 0;
    // The false says that these bytes are not clear text, so LocalFree does not ask for a wipe.
    HandOut(s, Protected(dataIn->pbData, dataIn->cbData, flags), false, dataOut);
    return 1;
}

int CryptUnprotectData(const DataBlob* dataIn, uint32_t flags, DataBlob* dataOut) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CryptUnprotectData size=%u flags=0x%x", dataIn->cbData, flags);
    if (ScriptedToFail(s, "CryptUnprotectData")) return 0;
    std::vector<unsigned char> clear;
    if (!Unprotected(dataIn->pbData, dataIn->cbData, &clear)) {
        FailWith(s, ERROR_INVALID_DATA);
        return 0;
    }
    // Moved rather than copied, so the clear text ends up in the one buffer the caller gets and
    // must wipe before LocalFree.
    HandOut(s, std::move(clear), true, dataOut);
    return 1;
}

// Frees the blobs of data protection and the descriptors of the security
// descriptor conversion.
void* LocalFree(void* memory) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Descriptors are kept among the handles and blobs in a map of their own, so the handles are
    // searched first. Either way null means freed, and the pointer itself comes back on failure.
    auto descriptor = s.handles.find(memory);
    if (descriptor != s.handles.end() && descriptor->second.kind == HandleKind::Descriptor)
        return CloseKnownHandle(s, memory, {HandleKind::Descriptor}, "LocalFree") ? nullptr : memory;
    auto found = s.blobs.find(memory);
    Record(s, "LocalFree %s", found != s.blobs.end() ? ("blob " + std::to_string(found->second.number)).c_str()
                                                      : "unknown");
    if (found == s.blobs.end()) {
        AddFault(s, "LocalFree of memory that was not handed out");
        FailWith(s, ERROR_INVALID_HANDLE);
        return memory;
    }
    // Must come before the erase, which destroys the record of the wipe. The missing wipe is only
    // noted: the blob is freed and the call succeeds.
    if (found->second.clear && !found->second.wiped)
        AddFault(s, "LocalFree of blob %d with the unprotected data not wiped", found->second.number);
    s.handleEvents.push_back("close blob " + std::to_string(found->second.number));
    s.blobs.erase(found);
    Succeeded();
    return nullptr;
}

}  // namespace os

namespace fake {

// Makes a blob that CryptUnprotectData accepts without touching the state: no lock, no record, and
// nothing to free with LocalFree.
std::vector<unsigned char> ProtectForTest(const std::string& clear) {
    return Protected(reinterpret_cast<const unsigned char*>(clear.data()), clear.size(),
                     os::CRYPTPROTECT_UI_FORBIDDEN | os::CRYPTPROTECT_LOCAL_MACHINE);
}

}  // namespace fake
