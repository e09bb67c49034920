/*
 * Looks for a text within single lines of output that arrives in pieces, with carry joining a line
 * split between reads.
 */
#include "supervisor/output/output_match.h"

#include <string_view>

bool OutputLineHolds(const std::string& text, std::string* carry, const char* data, size_t length) {
    std::string_view chunk(data, length);
    while (!chunk.empty()) {
        size_t end = chunk.find_first_of("\r\n");
        std::string_view piece = chunk.substr(0, end);
        *carry += piece;
        if (carry->find(text) != std::string::npos) return true;
        // With "READY" the last 4 characters stay, so "REA" followed by "DY" still matches.
        if (end == std::string_view::npos) {
            // Only what could begin a match is kept of an unfinished line.
            if (carry->size() >= text.size()) carry->erase(0, carry->size() - (text.size() - 1));
            return false;
        }
        carry->clear();
        chunk.remove_prefix(end + 1);
    }
    return false;
}
