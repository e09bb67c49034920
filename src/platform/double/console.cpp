// The double's standard input, console mode, console width and the texts of
// error numbers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace os {

Handle GetStdHandle(uint32_t standardHandle) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetStdHandle %d", static_cast<int32_t>(standardHandle));
    if (ScriptedToFail(s, "GetStdHandle")) return nullptr;
    // Standard input is the one handle modelled here; a request for output or error fails as for
    // an invalid handle.
    if (standardHandle != STD_INPUT_HANDLE) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return s.standardInput;
}

int GetConsoleMode(Handle console, uint32_t* mode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetConsoleMode");
    if (ScriptedToFail(s, "GetConsoleMode")) return 0;
    // Redirected input fails here without a fault, since asking for the mode is how a program
    // tells a console from a file or pipe. The caller's mode is left unwritten.
    if (console != s.standardInput || !s.inputConsole) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    *mode = s.consoleMode;
    return 1;
}

int SetConsoleMode(Handle console, uint32_t mode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "SetConsoleMode mode=0x%x", mode);
    if (ScriptedToFail(s, "SetConsoleMode")) return 0;
    if (console != s.standardInput || !s.inputConsole) {
        // Setting a mode is a fault where asking for it is not: by then the caller should know
        // from GetConsoleMode that there is no console.
        AddFault(s, "SetConsoleMode of a handle that is not a console");
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    s.consoleMode = mode;
    return 1;
}

int ReadStandardInput(char* buffer, uint32_t size, uint32_t* read) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ReadStandardInput size=%u", size);
    *read = 0;
    if (ScriptedToFail(s, "ReadStandardInput")) return 0;
    // The smallest of the three bounds, so a long input arrives in pieces. With 10 bytes left,
    // size 4 and a larger chunk, the reads give 4, 4 and 2 bytes; after that they succeed with 0,
    // the end of the input.
    size_t count = std::min<size_t>({size, fake::InputChunk, s.input.size() - s.inputRead});
    std::memcpy(buffer, s.input.data() + s.inputRead, count);
    s.inputRead += count;
    *read = static_cast<uint32_t>(count);
    return 1;
}

// Every number has a text, worded as the system words its own: a sentence
// with its full stop and CR LF.
uint32_t FormatMessageA(uint32_t messageId, char* buffer, uint32_t size) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "FormatMessageA id=%u", messageId);
    if (ScriptedToFail(s, "FormatMessageA")) return 0;
    int length = std::snprintf(buffer, size, "Text of error %u.\r\n", messageId);
    // snprintf returns the length without the closing null, so a length equal to size already
    // means a cut text. "Text of error 5." with CR LF is 18 characters and needs a size of 19.
    if (length < 0 || static_cast<uint32_t>(length) >= size) {
        FailWith(s, 122);  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    Succeeded();
    return static_cast<uint32_t>(length);
}

int GetConsoleColumns(uint32_t* columns) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetConsoleColumns");
    *columns = 0;
    if (ScriptedToFail(s, "GetConsoleColumns")) return 0;
    if (s.outputColumns == 0) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    *columns = s.outputColumns;
    Succeeded();
    return 1;
}

}  // namespace os

namespace fake {

void SetStandardInput(const std::string& data, bool console) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.input = data;
    // Reading starts again at the first byte of the new data; the console mode stays as it was.
    s.inputRead = 0;
    s.inputConsole = console;
}

void SetOutputConsole(uint32_t columns) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.outputColumns = columns;
}

uint32_t ConsoleMode() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.consoleMode;
}

}  // namespace fake
