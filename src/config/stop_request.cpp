#include "config/stop_request.h"

#include "config/ini_text.h"

int ParseStopRequest(const char* text, StopRequest* request) {
    static constexpr struct {
        const char* name;
        StopRequest request;
    } Names[] = {{"Quit", StopRequest::Quit}, {"CtrlC", StopRequest::CtrlC},
                 {"Close", StopRequest::Close}, {"All", StopRequest::All}};
    for (const auto& name : Names) {
        if (SameIniName(text, name.name)) {
            *request = name.request;
            return 1;
        }
    }
    return 0;
}
