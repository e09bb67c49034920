// The environment rule over the lines of two sections anyone may have edited
// and an environment of any shape. Whatever they hold: the names are unique
// without regard to case and sorted, every variable a section set has a name
// without '=' and a value, a protected value is one of the lines' values as
// written, and an expansion stops past the block's limit (lines that double
// the one before do not grow without end).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "supervisor/launch/environment_rules.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string Folded(const std::string& text) {
    std::string folded;
    for (char c : text) folded += Upper(c);
    return folded;
}

}  // namespace

// Lines end at '\n'; a '\f' starts the next list: own, [Environment], the slot's.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lists[3];
    int list = 0;
    std::string line;
    size_t total = 0;
    for (size_t i = 0; i <= size; ++i) {
        char c = i < size ? static_cast<char>(data[i]) : '\n';
        if (c == '\n' || c == '\f' || c == '\0') {
            if (!line.empty()) lists[list].push_back(line), total += line.size();
            line.clear();
            if (c == '\f' && list < 2) ++list;
        } else {
            line += c;
        }
    }
    std::vector<EnvironmentVariable> built = BuildEnvironment(lists[0], lists[1], lists[2]);
    for (size_t i = 0; i < built.size(); ++i) {
        const EnvironmentVariable& v = built[i];
        FUZZ_CHECK(!v.name.empty());
        if (i > 0) FUZZ_CHECK(Folded(built[i - 1].name) < Folded(v.name));
        FUZZ_CHECK(v.value.size() <= (total > EnvironmentLimit ? total : EnvironmentLimit + 1));
        if (v.isProtected) {
            bool written = false;
            for (int l = 1; l < 3; ++l)
                for (const std::string& text : lists[l]) written = written || text == v.name + "=" + v.value;
            FUZZ_CHECK(written);
        }
    }
    return 0;
}
