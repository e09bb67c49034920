// "-t" over any INI file, against the test double: the whole check, not only
// its parse. Whatever the file holds, the check ends with an exit status of 1
// or 0, prints whole CR LF lines ending in its summary, writes nothing to the
// log, leaves the double without a fault, and never prints a password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "admin/admin.h"
#include "config/ini_text.h"
#include "config/protected_value.h"
#include "fuzz_check.h"
#include "ini_store.h"
#include "paths/paths.h"
#include "platform/double/fake.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The check's output for text, after the checks that hold for any text.
std::string Check(const std::string& text) {
    fake::Reset();
    fake::SetModulePath("C:\\qv\\quorvane.exe");
    FUZZ_CHECK(DerivePaths("C:\\qv\\quorvane.exe"));
    // A program and a folder that exist, so that both sides of each path
    // finding can be reached.
    fake::AddFolder("C:\\bin");
    fake::SetFile("C:\\bin\\p0.exe", "");
    fake::SetDriveType("Z:\\", 4);
    WriteIniText(text);

    int status = CheckConfiguration(nullptr);
    FUZZ_CHECK(status == 0 || status == 1);
    std::string out = fake::StandardOutput();
    FUZZ_CHECK(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0);
    for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at) FUZZ_CHECK(at > 0 && out[at - 1] == '\r');
    size_t summary = out.rfind("\r\n", out.size() - 3);
    summary = summary == std::string::npos ? 0 : summary + 2;
    std::string summaryStart = std::string(IniPath) + ": ";
    FUZZ_CHECK(out.compare(summary, summaryStart.size(), summaryStart) == 0);
    FUZZ_CHECK(fake::FileContent(LogPath).empty());
    FUZZ_CHECK(fake::Faults().empty());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string out = Check(text);

    // A password is never printed: a password that is in the file once only
    // (so that it is not also some other setting the findings may quote) is
    // in the output as often as when it is replaced by another of the same
    // length and kind, that is, only where the check's own words hold it.
    for (const IniSection& section : ParseIniText(text).sections)
        for (const IniEntry& entry : section.entries) {
            const std::string& password = entry.value;
            if (!entry.isSetting || !SameIniName(entry.name, "Password") || password.size() < 4 ||
                Occurrences(text, password) != 1)
                continue;
            size_t keep = password.rfind(ProtectedPrefix, 0) == 0 ? sizeof ProtectedPrefix - 1 : 0;
            // A byte no word of the check holds, and one a text file may: a
            // control byte would make a finding of its own.
            std::string other = password.substr(0, keep) + std::string(password.size() - keep, '\xb7');
            std::string otherText = text;
            otherText.replace(text.find(password), password.size(), other);
            FUZZ_CHECK(Occurrences(out, password) == Occurrences(Check(otherText), password));
            return 0;
        }
    return 0;
}
