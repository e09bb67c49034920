// The floor of "-s": the least a client does to learn a service's state.
// bench_status NAME opens the manager to connect and the service to query its
// status, queries it with its process id, closes both; exit status 0 when the
// query succeeded.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return 1;
    SC_HANDLE service = ::OpenServiceA(manager, argv[1], SERVICE_QUERY_STATUS);
    BOOL queried = FALSE;
    if (service != nullptr) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        queried = ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                         sizeof status, &needed);
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return queried ? 0 : 1;
}
