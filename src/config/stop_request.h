// A slot's "StopRequest" (stop_request.cpp): what a stop asks of a program
// before it waits for it, read alike by the stop and by "-t".
#pragma once

enum class StopRequest { Quit, CtrlC, Close, All };

// "Quit", "CtrlC", "Close" or "All", without regard to ASCII case; 0 for any
// other text, *request left as it was.
int ParseStopRequest(const char* text, StopRequest* request);
