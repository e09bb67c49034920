// The floor of an administration run: the least a client can do to ask a
// running service for a restart. bench_bounce NAME CODE opens the manager and
// the service, sends CODE, closes both; exit status 0 when the control was sent.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return 1;
    SC_HANDLE service = ::OpenServiceA(manager, argv[1], SERVICE_ALL_ACCESS);
    BOOL sent = FALSE;
    if (service != nullptr) {
        SERVICE_STATUS status{};
        sent = ::ControlService(service, static_cast<DWORD>(std::atoi(argv[2])), &status);
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return sent ? 0 : 1;
}
