// A program's output, as the capture splits it into files: any bytes, in any
// reads, through the stamps, the held tail and the rotation rule. Every byte
// lands once and in order, no file passes the limit, and a file ends inside a
// line only where a line longer than the whole limit was cut (the piece then
// fills the file alone) or a tail was written as it stood.
//
// The first byte is the limit (0: none), the second's low bit the stamps; in
// the rest, 0xFF ends a read and 0xFE lets the held tail's time pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "supervisor/output/output_lines.h"
#include "supervisor/output/output_rotation.h"

namespace {

struct Files {
    uint64_t limit;
    std::vector<std::string> files{""};

    void Write(const char* data, size_t length) {
        while (length > 0) {
            std::string& file = files.back();
            OutputStep step = NextOutputStep(file.size(), limit, data, length);
            // Never stuck: a step writes or rotates a file that holds something.
            FUZZ_CHECK(step.write > 0 || (step.rotate && !file.empty()));
            file.append(data, step.write);
            data += step.write;
            length -= step.write;
            if (step.rotate) files.emplace_back();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Files out{data[0]};
    bool stamped = (data[1] & 1) != 0;
    bool lineBegins = true;
    std::string expected, held, read;
    bool forced = false;

    auto take = [&](bool tailDue) {
        std::string stamping;
        if (stamped) {
            StampLines(read.data(), read.size(), "T", &lineBegins, &stamping);
            read.swap(stamping);
        }
        expected += read;
        held += read;
        read.clear();
        size_t now = OutputToWrite(held.data(), held.size(), tailDue);
        FUZZ_CHECK(now <= held.size());
        if (now == held.size() && now > 0 && held.back() != '\n') forced = true;
        out.Write(held.data(), now);
        held.erase(0, now);
    };

    for (size_t i = 2; i < size; ++i) {
        if (data[i] == 0xFF) {
            take(false);
        } else if (data[i] == 0xFE) {
            take(true);
        } else {
            read.push_back(static_cast<char>(data[i]));
        }
    }
    take(true);  // the run ends

    std::string joined;
    for (size_t n = 0; n < out.files.size(); ++n) {
        const std::string& file = out.files[n];
        joined += file;
        if (out.limit != 0) FUZZ_CHECK(file.size() <= out.limit);
        bool last = n + 1 == out.files.size();
        // A line cut at the limit fills a file of its own: it began the file.
        bool cut = file.size() == out.limit && file.find('\n') == std::string::npos;
        if (!last && !file.empty() && file.back() != '\n' && !cut) FUZZ_CHECK(forced);
    }
    FUZZ_CHECK(joined == expected);
    return 0;
}
