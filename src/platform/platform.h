// The seam to the operating system.
//
// Every operating-system operation that the rest of Quorvane uses is declared
// here, in project-owned types, so that the other folders build without
// <windows.h>. A function that wraps one Win32 call carries that call's name
// and the meaning of its result (non-zero for success where Win32 returns a
// BOOL); a function that composes several calls is named for what it does.
//
// Two implementations exist and one is chosen at link time: win32/ for the
// real program, double/ for the native tests (see double/fake.h).
//
// Constants keep the platform's spelling. Several of those names are macros in
// <windows.h>, so this header must never be included after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

using Handle = void*;  // HANDLE, SC_HANDLE, SERVICE_STATUS_HANDLE, HDESK

// PROCESS_INFORMATION
struct ProcessInformation {
    Handle hProcess;
    Handle hThread;
    uint32_t dwProcessId;
    uint32_t dwThreadId;
};

// STARTUPINFOA, field for field, so the Win32 side can pass it on as it is.
struct StartupInfo {
    uint32_t cb;
    char* lpReserved;
    char* lpDesktop;
    char* lpTitle;
    uint32_t dwX;
    uint32_t dwY;
    uint32_t dwXSize;
    uint32_t dwYSize;
    uint32_t dwXCountChars;
    uint32_t dwYCountChars;
    uint32_t dwFillAttribute;
    uint32_t dwFlags;
    uint16_t wShowWindow;
    uint16_t cbReserved2;
    unsigned char* lpReserved2;
    Handle hStdInput;
    Handle hStdOutput;
    Handle hStdError;
};

// SYSTEMTIME
struct SystemTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// SERVICE_STATUS
struct ServiceStatus {
    uint32_t dwServiceType;
    uint32_t dwCurrentState;
    uint32_t dwControlsAccepted;
    uint32_t dwWin32ExitCode;
    uint32_t dwServiceSpecificExitCode;
    uint32_t dwCheckPoint;
    uint32_t dwWaitHint;
};

// DATA_BLOB
struct DataBlob {
    uint32_t cbData;
    unsigned char* pbData;
};

// The routines the platform calls back. Plain functions: the Win32 side puts
// the calling-convention thunks in front of them.
using ServiceMainRoutine = void (*)(uint32_t argc, char** argv);
using HandlerRoutine = void (*)(uint32_t control);
using ThreadRoutine = void (*)(void* arg);
// Called once on a thread of the platform's pool when a registered wait's
// object is signalled; it must take no lock the waiting side may hold.
using WaitCallback = void (*)(void* context);

// SERVICE_TABLE_ENTRYA; a table ends with an entry of two nulls.
struct ServiceTableEntry {
    const char* lpServiceName;
    ServiceMainRoutine lpServiceProc;
};

// SERVICE_DESCRIPTIONA: an empty text removes the description.
struct ServiceDescription {
    char* lpDescription;
};

// SERVICE_DELAYED_AUTO_START_INFO
struct ServiceDelayedAutoStartInfo {
    int fDelayedAutostart;
};

// SC_ACTION
struct ScAction {
    uint32_t Type;
    uint32_t Delay;  // milliseconds
};

// SERVICE_FAILURE_ACTIONSA, field for field.
struct ServiceFailureActions {
    uint32_t dwResetPeriod;  // seconds without a failure after which the count starts again
    char* lpRebootMsg;
    char* lpCommand;
    uint32_t cActions;
    ScAction* lpsaActions;
};

// CRITICAL_SECTION: room for the platform's record (24 bytes on i686) or the
// test double's lock.
struct CriticalSection {
    alignas(16) unsigned char opaque[64];
};

// Error numbers
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_PENDING = 997;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr uint32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr uint32_t ERROR_SERVICE_EXISTS = 1073;
constexpr uint32_t ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr uint32_t ERROR_LOGON_FAILURE = 1326;
constexpr uint32_t ERROR_LOGON_TYPE_NOT_GRANTED = 1385;

// Files and drives
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr uint32_t DRIVE_REMOTE = 4;
constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x00000001;
// The longest path, its terminating null included, that the ANSI file calls take.
constexpr size_t MAX_PATH = 260;

// Who may change a file: the entries of its access list and the rights that
// let a principal change it (write, append, add or delete what a folder
// holds, delete, change the access list, take ownership).
constexpr uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr uint8_t INHERIT_ONLY_ACE = 0x08;
constexpr uint8_t INHERITED_ACE = 0x10;
constexpr uint32_t OWNER_SECURITY_INFORMATION = 0x00000001;
constexpr uint32_t FILE_WRITE_DATA = 0x0002;
constexpr uint32_t FILE_APPEND_DATA = 0x0004;
constexpr uint32_t FILE_DELETE_CHILD = 0x0040;
constexpr uint32_t DELETE = 0x00010000;
constexpr uint32_t WRITE_DAC = 0x00040000;
constexpr uint32_t WRITE_OWNER = 0x00080000;
constexpr uint32_t GENERIC_ALL = 0x10000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;

// Processes, threads, desktops
constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr uint32_t CREATE_SUSPENDED = 0x00000004;
constexpr uint32_t CREATE_NEW_CONSOLE = 0x00000010;
constexpr uint32_t DETACHED_PROCESS = 0x00000008;
constexpr uint32_t JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = 0x00002000;
constexpr uint32_t JOB_OBJECT_LIMIT_JOB_MEMORY = 0x00000200;
// What a job's completion port receives as the packet's byte count.
constexpr uint32_t JOB_OBJECT_MSG_JOB_MEMORY_LIMIT = 10;
constexpr uint32_t IDLE_PRIORITY_CLASS = 0x00000040;
constexpr uint32_t BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr uint32_t ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr uint32_t HIGH_PRIORITY_CLASS = 0x00000080;
constexpr uint32_t STARTF_USESHOWWINDOW = 0x00000001;
constexpr uint32_t STARTF_USESTDHANDLES = 0x00000100;
constexpr uint16_t SW_HIDE = 0;
constexpr uint16_t SW_SHOW = 5;
constexpr uint32_t STILL_ACTIVE = 259;
constexpr uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
constexpr uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr uint32_t PROCESS_VM_READ = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr int UOI_NAME = 2;
constexpr uint32_t LOGON32_LOGON_SERVICE = 5;
constexpr uint32_t LOGON32_PROVIDER_DEFAULT = 0;
constexpr uint32_t EXTENDED_STARTUPINFO_PRESENT = 0x00080000;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED = 0x00000080;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// Standard handles, the console, data protection
constexpr uint32_t STD_INPUT_HANDLE = 0xFFFFFFF6;  // (DWORD)-10
constexpr uint32_t ENABLE_ECHO_INPUT = 0x0004;
constexpr uint32_t CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr uint32_t CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// Objects, files, security
constexpr uint32_t SYNCHRONIZE = 0x00100000;
constexpr uint32_t READ_CONTROL = 0x00020000;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr uint32_t SDDL_REVISION_1 = 1;
constexpr uint32_t DACL_SECURITY_INFORMATION = 0x00000004;

// Service Control Manager
constexpr uint32_t SC_MANAGER_CONNECT = 0x0001;
constexpr uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr uint32_t SERVICE_ACTIVE = 0x00000001;
constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0x000F003F;
constexpr uint32_t SERVICE_QUERY_CONFIG = 0x0001;
constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
constexpr uint32_t SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr uint32_t SERVICE_INTERROGATE = 0x0080;
constexpr uint32_t SERVICE_ALL_ACCESS = 0x000F01FF;
constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
constexpr uint32_t SERVICE_INTERACTIVE_PROCESS = 0x00000100;
constexpr uint32_t SERVICE_AUTO_START = 0x00000002;
constexpr uint32_t SERVICE_DEMAND_START = 0x00000003;
constexpr uint32_t SERVICE_NO_CHANGE = 0xFFFFFFFF;
constexpr uint32_t SERVICE_ERROR_NORMAL = 0x00000001;
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
constexpr uint32_t SERVICE_PAUSED = 7;
constexpr uint32_t SERVICE_ACCEPT_STOP = 0x00000001;
constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 0x00000002;
constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 0x00000004;
constexpr uint32_t SERVICE_ACCEPT_PRESHUTDOWN = 0x00000100;
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;
constexpr uint32_t SERVICE_CONTROL_PRESHUTDOWN = 15;
constexpr uint32_t SERVICE_CONFIG_DESCRIPTION = 1;
constexpr uint32_t SERVICE_CONFIG_FAILURE_ACTIONS = 2;
constexpr uint32_t SERVICE_CONFIG_DELAYED_AUTO_START_INFO = 3;
constexpr uint32_t SC_ACTION_NONE = 0;
constexpr uint32_t SC_ACTION_RESTART = 1;

// --- Last error ---------------------------------------------------------
uint32_t GetLastError();
void SetLastError(uint32_t error);

// --- The module, time and sleeping ----------------------------------------
// Null module: the running executable. Returns the length copied.
uint32_t GetModuleFileNameA(Handle module, char* buffer, uint32_t size);
void GetLocalTime(SystemTime* time);
void Sleep(uint32_t milliseconds);
// Milliseconds since the system started; for measuring what remains of a wait.
uint64_t GetTickCount64();

// --- Locks within the process -------------------------------------------
void InitializeCriticalSection(CriticalSection* lock);
void EnterCriticalSection(CriticalSection* lock);
// Takes the lock only when no other thread holds it: 1 then, 0 at once otherwise.
int TryEnterCriticalSection(CriticalSection* lock);
void LeaveCriticalSection(CriticalSection* lock);
void DeleteCriticalSection(CriticalSection* lock);

// --- Named mutexes ---------------------------------------------------------
// Creates the named mutex, or opens it when it exists, with the access asked
// for (SYNCHRONIZE suffices to wait for it and release it); the creator's
// default security. Returns null with the last error set on failure.
Handle CreateMutexExA(const char* name, uint32_t flags, uint32_t desiredAccess);
int ReleaseMutex(Handle mutex);

// --- Threads -------------------------------------------------------------
// The C runtime's thread start; returns -1 on failure (last error set).
intptr_t _beginthread(ThreadRoutine routine, unsigned stackSize, void* arg);
uint32_t GetCurrentThreadId();
// A thread of the process's own, with the default stack; its handle is
// signalled once the routine has returned. Null on failure (last error set).
Handle CreateThread(ThreadRoutine routine, void* arg);

// --- Events ----------------------------------------------------------------
// Unnamed, without security attributes. Waited for with WaitForSingleObject.
Handle CreateEventA(int manualReset, int initialState);
int SetEvent(Handle event);
int ResetEvent(Handle event);

// --- Files -------------------------------------------------------------
// Looks a key up in an INI file; returns the length copied into buffer.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* fileName);

// Every line of an INI section as a list of texts, each ended by a null and
// the list by a second one; returns the length copied, not counting the last
// null: size - 2 when the section did not fit. Under Wine the lines come as
// written, trimmed around the name and the value, quotes kept, comments left
// out; a missing section reads as an empty one.
uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName);

// Appends data to the end of the file at path with one write, creating the
// file when it is missing. It takes no lock: writers that share a file keep
// apart by a lock of their own. The handle is not inheritable and shares read,
// write and delete. Returns 1 when the data was written, 0 when the file could
// not be opened or written.
int AppendToFile(const char* path, const char* data, size_t length);
// Creates the file at path, or empties it, and writes data with it opened for
// no one else; the handle is not inheritable. 1 when all was written.
int WriteNewFile(const char* path, const char* data, size_t length);
int MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags);
// Up to size bytes from the start of the file at path (fewer when it is
// shorter). 0 with the last error set when it cannot be opened or read, or
// is no file on a disk (ERROR_NOT_SUPPORTED, as ReadWholeFile).
int ReadFileStart(const char* path, uint32_t size, std::string* content);

// Write bytes to standard output or standard error as they are, without
// line-end translation.
void WriteStandardOutput(const char* data, size_t length);
void WriteStandardError(const char* data, size_t length);

// --- Program output: pipes, completion ports, the files it goes to --------
// OVERLAPPED, field for field.
struct Overlapped {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    uint32_t Offset;
    uint32_t OffsetHigh;
    Handle hEvent;
};

// A pipe of one's own for a program's standard output and error: a named
// pipe of one instance under a name not used before, its read end opened for
// overlapped reads and not inheritable, its write end opened by name for
// plain writes and inheritable, so that it can be handed to one launch.
// Returns 0 with the last error set, both ends null, on failure.
int CreateOutputPipe(Handle* readEnd, Handle* writeEnd);
// A null file makes a new port (existingPort null too); otherwise associates
// the file with existingPort under key and returns the port. Null on failure.
Handle CreateIoCompletionPort(Handle file, Handle existingPort, uintptr_t key);
// Waits for a packet: 1 with the packet's fields for a completed operation
// or a posted packet; 0 with *overlapped set for an operation that failed
// (the last error is its error: 109 when the writer of a pipe is gone); 0
// with *overlapped null when nothing came within milliseconds or the wait
// itself failed.
int GetQueuedCompletionStatus(Handle port, uint32_t* bytes, uintptr_t* key, Overlapped** overlapped,
                              uint32_t milliseconds);
int PostQueuedCompletionStatus(Handle port, uint32_t bytes, uintptr_t key, Overlapped* overlapped);
// An overlapped read of a file associated with a completion port: the
// completion comes to the port whether the read finished at once (1) or is
// under way (0 with ERROR_IO_PENDING); any other 0 means no read began
// (ERROR_BROKEN_PIPE: the pipe's writers are all gone and it is empty).
int ReadFile(Handle file, void* buffer, uint32_t size, Overlapped* overlapped);

// Opens the file at path for writing at its end, creating it when missing,
// and tells its size and, when lastByte is not null, its last byte (0 for an
// empty file; the file is then opened for reading too). Not inheritable;
// shares reading, writing and deleting. Null with the last error set on
// failure.
Handle OpenAppendFile(const char* path, uint64_t* size, char* lastByte = nullptr);
// Opens the file at path for writing (GENERIC_WRITE), creating it when
// missing, its pointer at the end, inheritable, so that a launch can hand it
// to a program as its standard output. The program and the children that
// inherit the handle share its one pointer, so their writes follow one
// another; under Wine an append-only handle (FILE_APPEND_DATA) was slower by
// half and lost about two thirds of the lines that four processes wrote
// through it at once. Another process that opens the file by itself writes
// at a pointer of its own. Shares reading, writing and deleting. Null with
// the last error set on failure.
Handle OpenInheritedFileAtEnd(const char* path);
// One write at the file's end; *written is what went to the file, all of
// length on success, perhaps part of it on failure (the disk full).
int WriteFile(Handle file, const void* data, uint32_t length, uint32_t* written);
// --- Files known by what they are -----------------------------------------
// GetFileType: what a handle is open to.
constexpr uint32_t FILE_TYPE_UNKNOWN = 0x0000;
constexpr uint32_t FILE_TYPE_DISK = 0x0001;
constexpr uint32_t FILE_TYPE_CHAR = 0x0002;  // NUL, a console, a serial or parallel port
constexpr uint32_t FILE_TYPE_PIPE = 0x0003;
uint32_t GetFileType(Handle file);
// Of BY_HANDLE_FILE_INFORMATION, the fields that tell one file from another:
// the volume's serial number and the file's index on it are the same for
// every name the file goes by (a spelling of its path, its short name, a
// symbolic link to it, a hard link of it), and differ for any other file.
struct FileIdentity {
    uint32_t dwVolumeSerialNumber;
    uint32_t nNumberOfLinks;
    uint32_t nFileIndexHigh;
    uint32_t nFileIndexLow;
};
// Fails on what is no file of a disk (NUL, under Wine, fails so).
int GetFileInformationByHandle(Handle file, FileIdentity* identity);
// The file's index on its volume alone, as GetFileInformationByHandle gives
// it (high half first): a look at the file itself, where the volume's serial
// number is a look at the volume (0.5 ms a call under Wine, the index 2 us).
// A file whose index differs from another's is another file; one whose
// index is the same is told apart by its whole identity.
int GetFileIndex(Handle file, uint64_t* index);
// The path of the file or folder the handle is open to, as the platform
// resolves it (long names, symbolic links followed; a hard link keeps the name
// it was opened by), "\\?\" before a drive's path ("\\?\UNC\" before a
// share's). The length copied; 0 on failure (last error set), or the room
// needed, terminator counted, when size is too small.
uint32_t GetFinalPathNameByHandleA(Handle file, char* buffer, uint32_t size);
// Opens the file or folder at path only to learn what it is: no right to
// read or write it, nothing created, every sharing allowed, not inheritable.
// Null with the last error set (2 or 3 when nothing is there). Closed with
// CloseHandle.
Handle OpenToIdentify(const char* path);

// Rotated with MoveFileExA (below), which fails with 5 under Wine while the
// file is open anywhere.
int DeleteFileA(const char* path);

// --- Standard input and the console --------------------------------------
Handle GetStdHandle(uint32_t standardHandle);
// Succeeds only on a console handle, so it also tells a console from a pipe
// or a file.
int GetConsoleMode(Handle console, uint32_t* mode);
int SetConsoleMode(Handle console, uint32_t mode);
// Reads what standard input has, up to size bytes; *read is 0 at its end (a
// pipe whose writer closed included). From a console, the characters typed
// come in the ANSI code page, as the profile lookup reads an INI file and as
// LogonUserA takes a password, whatever the console's own code page.
int ReadStandardInput(char* buffer, uint32_t size, uint32_t* read);
// The system's text of an error number (FormatMessageA from the system's
// table, inserts ignored, in the user's language), as the system words it:
// as a rule a sentence with its full stop and CR LF. Returns the characters
// copied, 0 when the system has no text for it (last error set).
uint32_t FormatMessageA(uint32_t messageId, char* buffer, uint32_t size);
// The width in columns of the console window that standard output writes to;
// 0 when standard output is not a console (a pipe, a file).
int GetConsoleColumns(uint32_t* columns);

// --- Memory and data protection -------------------------------------------
// SecureZeroMemory, under a name that no <windows.h> macro takes: zeroes
// memory in a way that the compiler cannot leave out, as it may leave out a
// plain memset of a buffer that is not read again.
void WipeMemory(void* memory, size_t size);
// No description, entropy, reserved pointer or prompt. The result's pbData
// is the platform's: give it back with LocalFree.
int CryptProtectData(const DataBlob* dataIn, uint32_t flags, DataBlob* dataOut);
int CryptUnprotectData(const DataBlob* dataIn, uint32_t flags, DataBlob* dataOut);
// Null on success, as on Windows.
void* LocalFree(void* memory);

// The whole content of the file at path, as bytes. Returns 1, or 0 when the
// file cannot be opened or read (last error set: 2 for a missing file), or
// is no file on a disk: a device such as NUL or COM1, or a pipe, whose read
// may never end, is refused once opened with ERROR_NOT_SUPPORTED.
int ReadWholeFile(const char* path, std::string* content);
// INVALID_FILE_ATTRIBUTES when nothing is at path (last error set).
uint32_t GetFileAttributesA(const char* path);
// path made absolute from the current folder, without the file part's
// pointer. The length written; 0 on failure (last error set), or the room
// needed, terminator counted, when size is too small.
uint32_t GetFullPathNameA(const char* path, uint32_t size, char* buffer);
// WIN32_FILE_ATTRIBUTE_DATA, field for field, its times as FILETIME values.
struct FileAttributeData {
    uint32_t dwFileAttributes;
    uint64_t ftCreationTime;
    uint64_t ftLastAccessTime;
    uint64_t ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
};
// GetFileExInfoStandard: what lies at path, its times and size, learnt
// without opening it. 0 with the last error set (2, or 3 for a missing
// folder) when nothing is there.
int GetFileAttributesExA(const char* path, FileAttributeData* data);

// The local ports of this machine's TCP sockets that listen, of IPv4 or of
// IPv6, as GetExtendedTcpTable's listener table (TCP_TABLE_OWNER_PID_LISTENER)
// gives them; no connection is made. Returns its result: 0, or the error.
uint32_t GetExtendedTcpTable(bool ipv6, std::vector<uint16_t>* listeningPorts);
uint32_t GetDriveTypeA(const char* rootPath);
// One entry of an access list, its SID as text ("S-1-5-18").
struct AccessEntry {
    uint8_t aceType;
    uint8_t aceFlags;
    uint32_t mask;
    std::string sid;
};
// GetNamedSecurityInfoA of a file or folder, for its owner and access list:
// the owner's SID as text, whether there is an access list at all (none lets
// everyone do everything), and its entries in order. Returns the platform's
// result: 0, or the error (2 for a missing file).
uint32_t GetNamedSecurityInfoA(const char* path, std::string* owner, bool* hasDacl, std::vector<AccessEntry>* entries);
// Where a program that the service starts by a name without a folder is
// looked for after the executable's own folder, in order, separated by ';':
// the service's working folder (System32 on Windows, the Windows folder
// under Wine), the system folder, the 16-bit system folder, the Windows
// folder, then the folders of the machine's PATH as the registry holds it,
// expanded: the service gets the machine's environment, not a user's.
// Returns 0 when the system folders cannot be read (last error set).
int GetServiceSearchFolders(std::string* folders);
// The same for a program that this process starts: its working folder, the
// system folder, the 16-bit system folder, the Windows folder, then its own
// PATH. Reads no registry, so it holds no handle afterwards. Returns 0 when
// a folder cannot be read (last error set).
int GetOwnSearchFolders(std::string* folders);

// --- Processes, logon, desktops ------------------------------------------
// STARTUPINFOEXA: the record followed by an attribute list, passed in place
// of a StartupInfo (cb set to this record's size) with
// EXTENDED_STARTUPINFO_PRESENT among the creation flags.
struct StartupInfoEx {
    StartupInfo startupInfo;
    Handle lpAttributeList;
};

// An attribute list holding only PROC_THREAD_ATTRIBUTE_HANDLE_LIST with the
// given handles, the only ones a process launched with it inherits (they
// must be inheritable, and the launch must ask for inheritance). Null with
// the last error set on failure; released with DeleteProcThreadAttributeList.
Handle CreateHandleListAttribute(const Handle* handles, uint32_t count);
void DeleteProcThreadAttributeList(Handle attributeList);

// The environment of the running process, "NAME=value" each, in the order
// the platform keeps them (GetEnvironmentStringsA, then its release). 0 with
// the last error set when it cannot be had.
int GetOwnEnvironment(std::vector<std::string>* variables);

// No security attributes. environment: an ANSI block of "NAME=value" texts,
// each ended by a null and the block by a second one; null for the caller's
// own.
int CreateProcessA(const char* applicationName, char* commandLine, int inheritHandles,
                   uint32_t creationFlags, const char* environment, const char* currentDirectory,
                   StartupInfo* startupInfo, ProcessInformation* processInformation);
int LogonUserA(const char* userName, const char* domain, const char* password, uint32_t logonType,
               uint32_t logonProvider, Handle* token);
int CreateProcessAsUserA(Handle token, const char* applicationName, char* commandLine,
                         int inheritHandles, uint32_t creationFlags, const char* environment,
                         const char* currentDirectory, StartupInfo* startupInfo,
                         ProcessInformation* processInformation);
// The calling thread acts with the logon's rights until RevertToSelf.
int ImpersonateLoggedOnUser(Handle token);
int RevertToSelf();
Handle GetThreadDesktop(uint32_t threadId);
int GetUserObjectInformationA(Handle object, int index, void* buffer, uint32_t length,
                              uint32_t* lengthNeeded);
int PostThreadMessageA(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
int TerminateProcess(Handle process, uint32_t exitCode);
int GetExitCodeProcess(Handle process, uint32_t* exitCode);
// FILETIME values as 64-bit counts of 100 ns since 1601 (UTC); exit is 0
// while the process runs. Either of kernel and user may be null.
int GetProcessTimes(Handle process, uint64_t* creation, uint64_t* exit, uint64_t* kernel,
                    uint64_t* user);
// (DWORD)-1 on failure, else the thread's suspend count before the call.
uint32_t ResumeThread(Handle thread);
int SetPriorityClass(Handle process, uint32_t priorityClass);
// A 32-bit process's masks cover processors 0 to 31.
int SetProcessAffinityMask(Handle process, uint32_t mask);
// GetProcessAffinityMask of this process: its own mask and the system's,
// the processors the machine has.
int GetOwnAffinityMasks(uint32_t* processMask, uint32_t* systemMask);

// --- Job objects -----------------------------------------------------------
// Unnamed, without security attributes: its handle is not inheritable.
Handle CreateJobObjectA();
// Sets the job's extended limit information (JobObjectExtendedLimitInformation)
// to these limit flags and, for JOB_OBJECT_LIMIT_JOB_MEMORY, the committed
// memory its processes may hold together; every other field zero.
int SetInformationJobObject(Handle job, uint32_t limitFlags, uint32_t jobMemoryLimit = 0);
// JobObjectAssociateCompletionPortInformation: the job's messages go to the
// port with key as their completion key, the process id in the overlapped
// field.
int AssociateJobCompletionPort(Handle job, Handle port, uintptr_t key);
int AssignProcessToJobObject(Handle job, Handle process);
int TerminateJobObject(Handle job, uint32_t exitCode);
// The ActiveProcesses count of the job's basic accounting information
// (JobObjectBasicAccountingInformation).
int QueryInformationJobObject(Handle job, uint32_t* activeProcesses);

// --- Waits and handles ----------------------------------------------------
// A process, a thread or an event; INFINITE waits for ever.
uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds);
// RegisterWaitForSingleObject with no timeout, WT_EXECUTEONLYONCE and
// WT_EXECUTEINWAITTHREAD (the callback must be short): callback
// runs once, on a pool thread, when the process ends. *waitHandle is only for
// UnregisterWaitEx, which must come before the process handle is closed.
int RegisterWaitForSingleObject(Handle* waitHandle, Handle process, WaitCallback callback, void* context);
// UnregisterWaitEx in its blocking form: returns once a callback under way
// has returned; for a process that has ended, once its callback has run.
// Never to be called from the callback itself.
int UnregisterWaitEx(Handle waitHandle);
int CloseHandle(Handle object);

// --- Service Control Manager: the service's side -------------------------
int StartServiceCtrlDispatcherA(const ServiceTableEntry* table);
Handle RegisterServiceCtrlHandlerA(const char* serviceName, HandlerRoutine handler);
int SetServiceStatus(Handle statusHandle, ServiceStatus* status);

// --- Service Control Manager: the administrator's side -------------------
Handle OpenSCManagerA(const char* machineName, const char* databaseName, uint32_t desiredAccess);
Handle OpenServiceA(Handle manager, const char* serviceName, uint32_t desiredAccess);
Handle CreateServiceA(Handle manager, const char* serviceName, const char* displayName,
                      uint32_t desiredAccess, uint32_t serviceType, uint32_t startType,
                      uint32_t errorControl, const char* binaryPathName,
                      const char* loadOrderGroup, uint32_t* tagId, const char* dependencies,
                      const char* serviceStartName, const char* password);
int DeleteService(Handle service);
int ControlService(Handle service, uint32_t control, ServiceStatus* status);
int StartServiceA(Handle service, uint32_t argc, const char* const* argv);
int QueryServiceStatus(Handle service, ServiceStatus* status);
// The status and the id of the service's process (0 when it has none), as
// SC_STATUS_PROCESS_INFO gives them; needs only SERVICE_QUERY_STATUS.
int QueryServiceStatusEx(Handle service, ServiceStatus* status, uint32_t* processId);
// SERVICE_NO_CHANGE (or null) leaves a field as it is; dependencies is a list
// of names each ended by a null and the list by a second one, an empty list
// removing them.
int ChangeServiceConfigA(Handle service, uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, uint32_t* tagId,
                         const char* dependencies, const char* serviceStartName, const char* password,
                         const char* displayName);
// SERVICE_CONFIG_FAILURE_ACTIONS, SERVICE_CONFIG_DESCRIPTION and
// SERVICE_CONFIG_DELAYED_AUTO_START_INFO, each with its own record.
int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceFailureActions* info);
int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDescription* info);
int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDelayedAutoStartInfo* info);
// Only SERVICE_CONFIG_DELAYED_AUTO_START_INFO (Wine fails it with 124).
int QueryServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDelayedAutoStartInfo* info);
// The names of the services of serviceType (SERVICE_WIN32_OWN_PROCESS and
// SERVICE_WIN32_SHARE_PROCESS, say) in serviceState (SERVICE_ACTIVE: every
// one that is not stopped), every page of EnumServicesStatusExA's list; the
// manager opened with SC_MANAGER_ENUMERATE_SERVICE. 0 with the last error set
// when the list cannot be had.
int EnumServicesStatusExA(Handle manager, uint32_t serviceType, uint32_t serviceState,
                          std::vector<std::string>* names);
// The image path of an opened service (SERVICE_QUERY_CONFIG) as installed,
// into binaryPath of size bytes; 0 with 122 when it does not fit.
int QueryServiceConfigA(Handle service, char* binaryPath, uint32_t size);
int CloseServiceHandle(Handle object);

// --- Security descriptors ------------------------------------------------
// The descriptor written in the platform's descriptor language; freed with
// LocalFree. size may be null.
int ConvertStringSecurityDescriptorToSecurityDescriptorA(const char* text, uint32_t revision,
                                                         Handle* descriptor, uint32_t* size);
int SetServiceObjectSecurity(Handle service, uint32_t securityInformation, Handle descriptor);

// --- Console control events, and other processes' windows ----------------
// A console control routine as the core writes it: 1 when it took the event,
// 0 to pass it on. The Win32 side puts the calling-convention thunk in front.
using ConsoleCtrlRoutine = int (*)(uint32_t ctrlType);
constexpr uint32_t CTRL_C_EVENT = 0;
constexpr uint32_t CTRL_BREAK_EVENT = 1;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t WM_CLOSE = 0x0010;
// The process's console, which is the whole process's: an attach holds for
// every thread, and a program launched while attached joins that console.
int FreeConsole();
int AttachConsole(uint32_t processId);
// processGroupId 0: every process attached to the caller's console, itself
// included (Wine: only those of the caller's process group, which a process
// inherits from its creator unless created with CREATE_NEW_PROCESS_GROUP).
int GenerateConsoleCtrlEvent(uint32_t ctrlEvent, uint32_t processGroupId);
// Adds or removes routine. One routine at a time is supported. The null
// routine sets (add 1) or clears the flag that makes the process ignore
// Ctrl+C, which every program it launches afterwards inherits: only for a
// process that launches none.
int SetConsoleCtrlHandler(ConsoleCtrlRoutine routine, int add);
// Posts WM_CLOSE to every top-level window of the process on the caller's
// desktop (EnumWindows, GetWindowThreadProcessId, PostMessageA); a window
// gone between the two is passed over. 1 also when it has none; 0 with the
// last error set when the windows could not be listed or a post failed.
int PostCloseToProcessWindows(uint32_t processId);

// --- System time, local time and other processes ----------------------------
// Now as a FILETIME count (100 ns since 1601, UTC).
uint64_t GetSystemTimeAsFileTime();
// A FILETIME count as the local time of that moment, and how far local time
// was then ahead of UTC, in minutes. 0 when it cannot be converted.
int LocalTimeOf(uint64_t fileTime, SystemTime* local, int* utcOffsetMinutes);
// The running process's id and creation time.
int GetOwnProcess(uint32_t* processId, uint64_t* creationTime);
// A process that runs: its id and creation time.
struct RunningProcess {
    uint32_t processId;
    uint64_t creationTime;
    uint32_t parentProcessId = 0;  // the process that created it, which may have ended since
    // What it uses, from the same look: its commit charge in bytes (capped:
    // past what a 32-bit field holds, read as 0xFFFFFFFF) and its user and
    // kernel time in 100 ns.
    uint64_t pagefileUsage = 0;
    uint64_t cpuTime = 0;
    bool capped = false;
};
// Every process that runs now, in one look at the system and with no right
// on any of them needed; one that has ended is not among them, even while
// handles to it keep its object. 0 when the system cannot be asked.
int GetRunningProcesses(std::vector<RunningProcess>* processes);
// Not inheritable when inheritHandle is 0. Fails with 87 when no process of
// that id exists.
Handle OpenProcess(uint32_t desiredAccess, int inheritHandle, uint32_t processId);

// --- What a program uses ------------------------------------------------------
// GetProcessMemoryInfo, in bytes: the commit charge (PagefileUsage) and the
// working set. A 32-bit process reads SIZE_T fields of 32 bits; where the
// system offers 64-bit figures of another process they are read instead, and
// capped is set when neither could tell a figure past 4 GiB (it then reads
// 0xFFFFFFFF). The handle needs PROCESS_QUERY_(LIMITED_)INFORMATION and
// PROCESS_VM_READ.
struct MemoryFigures {
    uint64_t pagefileUsage;
    uint64_t workingSetSize;
    bool capped;
};
int GetProcessMemoryInfo(Handle process, MemoryFigures* figures);
// JobObjectBasicProcessIdList: the ids of the job's processes that run.
int QueryJobProcessIds(Handle job, std::vector<uint32_t>* processIds);
// JobObjectBasicAccountingInformation: TotalUserTime + TotalKernelTime in
// 100 ns, the processes that have ended included.
int QueryJobCpuTime(Handle job, uint64_t* cpuTime);

}  // namespace os
