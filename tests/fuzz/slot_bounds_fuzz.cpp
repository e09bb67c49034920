// The readings of a launch's bounds from any setting's text: no read past the
// terminating null, no undefined behaviour in the arithmetic, and what each
// reading gives holds together: a size read back from its digits, a
// processor mask read back from its written form, limits below 4 GiB.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/size_reading.h"
#include "config/slot_bounds.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));

    uint64_t bytes = 0;
    if (ReadSize(text.c_str(), &bytes)) {
        uint64_t again = 0;
        FUZZ_CHECK(ReadSize(std::to_string(bytes).c_str(), &again) && again == bytes);
        FUZZ_CHECK(!FormatSize(bytes).empty());
    }

    ProgramPriority priority = ProgramPriority::High;
    BoundReading reading = ReadPriority(text.c_str(), &priority);
    FUZZ_CHECK(reading == BoundReading::Set || priority == ProgramPriority::Normal);

    uint32_t mask = 1;
    reading = ReadProcessors(text.c_str(), &mask);
    FUZZ_CHECK((reading == BoundReading::Set) == (mask != 0));
    if (reading == BoundReading::Set) {
        uint32_t again = 0;
        FUZZ_CHECK(ReadProcessors(FormatProcessors(mask).c_str(), &again) == BoundReading::Set && again == mask);
    }

    uint32_t limit = 1;
    reading = ReadMemoryLimit(text.c_str(), &limit);
    FUZZ_CHECK((reading == BoundReading::Set) == (limit != 0));
    if (reading == BoundReading::Set) FUZZ_CHECK(ReadSize(text.c_str(), &bytes) && bytes == limit);
    return 0;
}
