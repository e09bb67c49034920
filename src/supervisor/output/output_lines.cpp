/*
 * Decides how much output can be written as whole lines and stamps line beginnings. Nothing is
 * kept here between calls: the caller holds the tail and the lineBegins flag.
 */
#include "supervisor/output/output_lines.h"

#include <cstring>

size_t OutputToWrite(const char* data, size_t length, bool tailDue) {
    if (tailDue) return length;
    size_t complete = length;
    while (complete > 0 && data[complete - 1] != '\n') --complete;
    // For "ab\ncd", complete is 3 and the tail 2 bytes, so 3 is returned.
    return length - complete >= HeldTailMostBytes ? length : complete;
}

void StampLines(const char* data, size_t length, const std::string& stamp, bool* lineBegins, std::string* stamped) {
    const char* end = data + length;
    while (data < end) {
        if (*lineBegins) {
            stamped->append(stamp);
            stamped->push_back(' ');
        }
        const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
        const char* next = lineEnd != nullptr ? lineEnd + 1 : end;
        stamped->append(data, static_cast<size_t>(next - data));
        *lineBegins = lineEnd != nullptr;
        data = next;
    }
}
