// Proves at compile time that the seam's constants equal the platform's.
//
// The seam spells its constants as Windows does, and <windows.h> defines those
// names as macros. So each constant is copied under a prefixed name while the
// macros do not exist yet, and compared with the macro once they do; no
// os:: constant is named after the include.
#include "platform/platform.h"

#define SEAM_CONSTANTS(X)                                                                      \
    X(ERROR_FILE_NOT_FOUND) X(ERROR_PATH_NOT_FOUND) X(ERROR_ACCESS_DENIED) X(ERROR_INVALID_HANDLE)                     \
    X(ERROR_INVALID_PARAMETER) X(ERROR_BROKEN_PIPE) X(ERROR_DIRECTORY) X(ERROR_FILENAME_EXCED_RANGE)                        \
    X(ERROR_SERVICE_REQUEST_TIMEOUT) X(ERROR_SERVICE_ALREADY_RUNNING)                          \
    X(ERROR_SERVICE_DOES_NOT_EXIST) X(ERROR_SERVICE_CANNOT_ACCEPT_CTRL)                        \
    X(ERROR_SERVICE_NOT_ACTIVE) X(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)                     \
    X(ERROR_SERVICE_MARKED_FOR_DELETE) X(ERROR_SERVICE_EXISTS) X(ERROR_PRIVILEGE_NOT_HELD)     \
    X(ERROR_LOGON_FAILURE) X(ERROR_LOGON_TYPE_NOT_GRANTED)                                     \
    X(NORMAL_PRIORITY_CLASS) X(STARTF_USESHOWWINDOW) X(SW_HIDE) X(SW_SHOW) X(STILL_ACTIVE)     \
    X(WM_QUIT) X(UOI_NAME) X(LOGON32_LOGON_SERVICE) X(LOGON32_PROVIDER_DEFAULT)               \
    X(EXTENDED_STARTUPINFO_PRESENT) X(WAIT_OBJECT_0) X(WAIT_ABANDONED) X(WAIT_TIMEOUT)         \
    X(WAIT_FAILED) X(INFINITE) X(SYNCHRONIZE) X(READ_CONTROL) X(FILE_ATTRIBUTE_NORMAL)         \
    X(SDDL_REVISION_1)                                                                         \
    X(DACL_SECURITY_INFORMATION)                                                               \
    X(SC_MANAGER_CONNECT) X(SC_MANAGER_CREATE_SERVICE) X(SC_MANAGER_ALL_ACCESS)                \
    X(SERVICE_QUERY_CONFIG) X(SERVICE_QUERY_STATUS) X(SERVICE_ENUMERATE_DEPENDENTS)            \
    X(SERVICE_INTERROGATE) X(SERVICE_ALL_ACCESS) X(SERVICE_WIN32_OWN_PROCESS)                 \
    X(SERVICE_WIN32_SHARE_PROCESS) X(SERVICE_INTERACTIVE_PROCESS) X(SERVICE_AUTO_START)        \
    X(SERVICE_ERROR_NORMAL) X(SERVICE_STOPPED) X(SERVICE_START_PENDING)                        \
    X(SERVICE_STOP_PENDING) X(SERVICE_RUNNING) X(SERVICE_CONTINUE_PENDING)                     \
    X(SERVICE_PAUSE_PENDING) X(SERVICE_PAUSED) X(SERVICE_ACCEPT_STOP)                          \
    X(SERVICE_ACCEPT_PAUSE_CONTINUE) X(SERVICE_ACCEPT_SHUTDOWN) X(SERVICE_CONTROL_STOP)        \
    X(SERVICE_CONTROL_PAUSE) X(SERVICE_CONTROL_CONTINUE) X(SERVICE_CONTROL_INTERROGATE)        \
    X(SERVICE_CONTROL_SHUTDOWN) X(INVALID_FILE_ATTRIBUTES) X(FILE_ATTRIBUTE_DIRECTORY) X(DRIVE_REMOTE) \
    X(SERVICE_CONTROL_PRESHUTDOWN) X(SERVICE_ACCEPT_PRESHUTDOWN)                               \
    X(CREATE_SUSPENDED) X(JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) X(SERVICE_CONFIG_FAILURE_ACTIONS) \
    X(SC_ACTION_NONE) X(SC_ACTION_RESTART) X(ERROR_SHARING_VIOLATION) X(MOVEFILE_REPLACE_EXISTING)   \
    X(MAX_PATH) X(PROCESS_QUERY_INFORMATION) X(PROCESS_QUERY_LIMITED_INFORMATION)              \
    X(SERVICE_DEMAND_START) X(SERVICE_NO_CHANGE) X(SERVICE_CONFIG_DESCRIPTION)                 \
    X(SERVICE_CONFIG_DELAYED_AUTO_START_INFO) X(CREATE_NEW_CONSOLE)

// The argument of ## is not expanded, so Seam##name stays the copy's name even
// where name itself has become a macro.
#define SEAM_SNAPSHOT(name) constexpr auto Seam##name = os::name;
#define SEAM_CHECK(name) static_assert(Seam##name == name, #name);

// Standard input, the console and data protection.
#define SEAM_INPUT_CONSTANTS(X)                                                                \
    X(ERROR_INVALID_DATA) X(STD_INPUT_HANDLE) X(ENABLE_ECHO_INPUT) X(CRYPTPROTECT_UI_FORBIDDEN) \
    X(CRYPTPROTECT_LOCAL_MACHINE)

// Program output.
#define SEAM_OUTPUT_CONSTANTS(X)                                                               \
    X(ERROR_DISK_FULL) X(ERROR_ALREADY_EXISTS) X(ERROR_OPERATION_ABORTED) X(ERROR_IO_PENDING)  \
    X(STARTF_USESTDHANDLES)

// The requests of a stop.
#define SEAM_STOP_REQUEST_CONSTANTS(X) X(CTRL_C_EVENT) X(CTRL_BREAK_EVENT) X(ERROR_GEN_FAILURE) X(WM_CLOSE)

namespace {
SEAM_CONSTANTS(SEAM_SNAPSHOT)
SEAM_INPUT_CONSTANTS(SEAM_SNAPSHOT)
SEAM_OUTPUT_CONSTANTS(SEAM_SNAPSHOT)
SEAM_STOP_REQUEST_CONSTANTS(SEAM_SNAPSHOT)
}  // namespace

#include <windows.h>
#include <sddl.h>
#include <wincrypt.h>

SEAM_CONSTANTS(SEAM_CHECK)
SEAM_INPUT_CONSTANTS(SEAM_CHECK)
SEAM_OUTPUT_CONSTANTS(SEAM_CHECK)
SEAM_STOP_REQUEST_CONSTANTS(SEAM_CHECK)
