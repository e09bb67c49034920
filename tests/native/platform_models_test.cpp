// What the double's models of processes, jobs, pipes and the manager's
// database do, pinned to what the platform was measured to do under Wine, so
// that a native test means what the same steps would mean there. Each test
// names the measured fact it holds the double to.
#include <optional>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "platform/double/fake.h"
#include "test_support.h"

namespace {

uint32_t ExitCodeOf(os::Handle process) {
    uint32_t code = 0;
    EXPECT_EQ(os::GetExitCodeProcess(process, &code), 1);
    return code;
}

void CloseBoth(const os::ProcessInformation& launched) {
    os::CloseHandle(launched.hThread);
    os::CloseHandle(launched.hProcess);
}

using ProcessModel = CoreTest;
using ConsoleModel = CoreTest;

// Measured under Wine: a process that has a console, its creator's or one of
// its own, is refused an attach to another with 5; one made with
// DETACHED_PROCESS attaches to a program's console, and its Ctrl+C reaches
// the program while the sender, having set the ignore flag, goes on. The
// creator's own console is not touched by any of it.
TEST_F(ConsoleModel, OnlyAChildMadeWithoutAConsoleAttachesAndItsCtrlCLeavesItsCreatorAlone) {
    os::ProcessInformation program = LaunchPlainly("C:\\bin\\server.exe");
    fake::LeaveOnCtrlC(program.dwProcessId, 3);
    std::vector<std::string> seen;
    fake::RunOwnExecutable([&](const Lines&) -> std::optional<uint32_t> {
        if (!os::AttachConsole(program.dwProcessId)) {
            seen.push_back("attach error " + std::to_string(os::GetLastError()));
            return 1;
        }
        seen.push_back("attached");
        EXPECT_EQ(os::SetConsoleCtrlHandler(nullptr, 1), 1);
        EXPECT_EQ(os::GenerateConsoleCtrlEvent(os::CTRL_C_EVENT, 0), 1);
        return 0;
    });
    for (uint32_t flags : {0u, static_cast<uint32_t>(os::CREATE_NEW_CONSOLE), static_cast<uint32_t>(os::DETACHED_PROCESS)}) {
        os::ProcessInformation child = LaunchPlainly("\"C:\\qv\\quorvane.exe\" --x", flags);
        EXPECT_EQ(ExitCodeOf(child.hProcess), flags == os::DETACHED_PROCESS ? 0u : 1u);
        CloseBoth(child);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"attach error 5", "attach error 5", "attached"}));
    EXPECT_EQ(ExitCodeOf(program.hProcess), 3u);
    EXPECT_EQ(fake::AttachedConsole(), 0u);
    CloseBoth(program);
    // The creator may launch on: the ignore flag was the child's.
    CloseBoth(LaunchPlainly("C:\\bin\\next.exe"));
}

// Measured under Wine: the exit code given to TerminateProcess from outside
// is the one the parent reads. Until the end, the code reads STILL_ACTIVE.
TEST_F(ProcessModel, ReadsStillActiveUntilTheEndThenTheTerminationsCode) {
    os::ProcessInformation program = LaunchPlainly("C:\\bin\\ended.exe");
    EXPECT_EQ(ExitCodeOf(program.hProcess), os::STILL_ACTIVE);
    EXPECT_EQ(os::TerminateProcess(program.hProcess, 7), 1);
    EXPECT_EQ(os::WaitForSingleObject(program.hProcess, 1000), os::WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(program.hProcess), 7u);
    CloseBoth(program);
}

// Measured under Wine: process ids come back quickly (1,001 launches used 390
// ids), so an instance is told apart by its id and its creation time: each
// launch has its own, and the exit time is 0 until its end.
TEST_F(ProcessModel, TellsEachInstanceByItsCreationTime) {
    os::ProcessInformation first = LaunchPlainly("C:\\bin\\first.exe");
    os::Sleep(1500);
    fake::EndProcess(first.dwProcessId, 0);
    os::ProcessInformation second = LaunchPlainly("C:\\bin\\second.exe");
    uint64_t created[2], exited[2];
    ASSERT_EQ(os::GetProcessTimes(first.hProcess, &created[0], &exited[0], nullptr, nullptr), 1);
    ASSERT_EQ(os::GetProcessTimes(second.hProcess, &created[1], &exited[1], nullptr, nullptr), 1);
    EXPECT_EQ(created[1] - created[0], 1500u * 10000u);  // FILETIME counts 100 ns
    EXPECT_EQ(exited[0], created[1]);
    EXPECT_EQ(exited[1], 0u);
    fake::EndProcess(second.dwProcessId, 0);
    CloseBoth(second);
    CloseBoth(first);
}

// A program launched suspended, put in a job and resumed, with a child and
// a grandchild of its own started inside it.
struct JobFamily {
    os::ProcessInformation program;
    os::Handle job;
    uint32_t child;
    uint32_t grandchild;
};

JobFamily StartJobFamily(uint32_t limits) {
    JobFamily family{LaunchPlainly("C:\\bin\\parent.exe", os::CREATE_SUSPENDED), os::CreateJobObjectA(), 0, 0};
    EXPECT_EQ(os::SetInformationJobObject(family.job, limits), 1);
    EXPECT_EQ(os::AssignProcessToJobObject(family.job, family.program.hProcess), 1);
    EXPECT_EQ(os::ResumeThread(family.program.hThread), 1u);
    family.child = fake::SpawnChild(family.program.dwProcessId);
    family.grandchild = fake::SpawnChild(family.child);
    return family;
}

uint32_t ActiveIn(os::Handle job) {
    uint32_t active = 0;
    EXPECT_EQ(os::QueryInformationJobObject(job, &active), 1);
    return active;
}

bool Running(uint32_t pid) { return fake::ProcessById(pid)->state == fake::ProcessState::Running; }

struct JobCloseCase {
    const char* title;
    uint32_t limits;
    bool endsTheFamily;
};

void PrintTo(const JobCloseCase& c, std::ostream* out) { *out << c.title; }

class JobModel : public CoreTest, public ::testing::WithParamInterface<JobCloseCase> {};

// Measured under Wine: a process created suspended, assigned and resumed
// stays in the job with its children; with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE,
// closing the job's last handle ends the child and its grandchild.
TEST_P(JobModel, HoldsTheWholeFamilyTillItsLastHandleCloses) {
    JobFamily family = StartJobFamily(GetParam().limits);
    EXPECT_EQ(ActiveIn(family.job), 3u);
    EXPECT_EQ(os::CloseHandle(family.job), 1);
    for (uint32_t pid : {family.program.dwProcessId, family.child, family.grandchild}) {
        EXPECT_EQ(Running(pid), !GetParam().endsTheFamily) << "pid " << pid;
        fake::EndProcess(pid, 0);
    }
    CloseBoth(family.program);
}

INSTANTIATE_TEST_SUITE_P(Rows, JobModel,
                         ::testing::Values(JobCloseCase{"with kill on close", os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, true},
                                           JobCloseCase{"without a limit", 0, false}),
                         TitleName<JobCloseCase>);

// Measured under Wine: after TerminateJobObject the job's count of active
// processes is 0 at once; the parent then reads the code it was given.
TEST_F(ProcessModel, AJobsTerminationCountsItsProcessesOutAtOnce) {
    JobFamily family = StartJobFamily(os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
    EXPECT_EQ(os::TerminateJobObject(family.job, 4), 1);
    EXPECT_EQ(ActiveIn(family.job), 0u);
    EXPECT_EQ(os::WaitForSingleObject(family.program.hProcess, 1000), os::WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(family.program.hProcess), 4u);
    EXPECT_FALSE(Running(family.grandchild));
    os::CloseHandle(family.job);
    CloseBoth(family.program);
}

// Measured under Wine: SetPriorityClass and SetProcessAffinityMask on a new
// process work and read back, while a class given to CreateProcessA is
// ignored (the double follows Windows there and takes it). Windows refuses a
// mask with a processor the machine lacks with 87.
TEST_F(ProcessModel, TakesAClassAndTheMachinesProcessorsOnly) {
    fake::SetProcessors(0x3);
    os::ProcessInformation program = LaunchPlainly("C:\\bin\\bounded.exe", os::CREATE_SUSPENDED);
    EXPECT_EQ(fake::ProcessById(program.dwProcessId)->priorityClass, os::NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(fake::ProcessById(program.dwProcessId)->affinity, 0x3u);
    EXPECT_EQ(os::SetPriorityClass(program.hProcess, os::IDLE_PRIORITY_CLASS), 1);
    EXPECT_EQ(os::SetProcessAffinityMask(program.hProcess, 0x4), 0);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(os::SetProcessAffinityMask(program.hProcess, 0x2), 1);
    fake::Process p = *fake::ProcessById(program.dwProcessId);
    EXPECT_EQ(p.priorityClass, os::IDLE_PRIORITY_CLASS);
    EXPECT_EQ(p.affinity, 0x2u);
    // What it starts keeps its processors, and an Idle class.
    fake::Process child = *fake::ProcessById(fake::SpawnChild(program.dwProcessId));
    EXPECT_EQ(child.affinity, 0x2u);
    EXPECT_EQ(child.priorityClass, os::IDLE_PRIORITY_CLASS);
    os::ResumeThread(program.hThread);
    CloseBoth(program);
}

// Windows (not Wine, which accepts the limit and enforces nothing): a job's
// memory limit holds its processes together, the allocation past it fails,
// and the job posts JOB_OBJECT_MSG_JOB_MEMORY_LIMIT to its port with its key
// and the process id in the overlapped field.
TEST_F(ProcessModel, AJobsMemoryLimitRefusesTheAllocationPastItAndTellsItsPort) {
    JobFamily family = StartJobFamily(os::JOB_OBJECT_LIMIT_JOB_MEMORY);
    EXPECT_EQ(os::SetInformationJobObject(family.job, os::JOB_OBJECT_LIMIT_JOB_MEMORY, 1000), 1);
    EXPECT_EQ(fake::JobMemoryLimit(family.job), 1000u);
    os::Handle port = os::CreateIoCompletionPort(nullptr, nullptr, 0);
    EXPECT_EQ(os::AssociateJobCompletionPort(family.job, port, 77), 1);
    EXPECT_EQ(os::AssociateJobCompletionPort(family.job, port, 78), 0);
    os::ProcessInformation outside = LaunchPlainly("C:\\bin\\outside.exe");
    EXPECT_TRUE(fake::CommitMemory(outside.dwProcessId, 5000));
    EXPECT_TRUE(fake::CommitMemory(family.program.dwProcessId, 600));
    EXPECT_TRUE(fake::CommitMemory(family.grandchild, 400));
    EXPECT_FALSE(fake::CommitMemory(family.grandchild, 1));
    uint32_t message = 0;
    uintptr_t key = 0;
    os::Overlapped* overlapped = nullptr;
    ASSERT_EQ(os::GetQueuedCompletionStatus(port, &message, &key, &overlapped, 0), 1);
    EXPECT_EQ(message, os::JOB_OBJECT_MSG_JOB_MEMORY_LIMIT);
    EXPECT_EQ(key, 77u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(overlapped), family.grandchild);
    EXPECT_EQ(os::GetQueuedCompletionStatus(port, &message, &key, &overlapped, 0), 0);
    // Without JOB_OBJECT_LIMIT_JOB_MEMORY there is no limit.
    EXPECT_EQ(os::SetInformationJobObject(family.job, os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), 1);
    EXPECT_EQ(fake::JobMemoryLimit(family.job), std::nullopt);
    EXPECT_TRUE(fake::CommitMemory(family.grandchild, 1u << 30));
    EXPECT_EQ(os::TerminateJobObject(family.job, 0), 1);
    EXPECT_EQ(os::WaitForSingleObject(family.program.hProcess, 1000), os::WAIT_OBJECT_0);
    os::CloseHandle(port);
    os::CloseHandle(family.job);
    CloseBoth(family.program);
    CloseBoth(outside);
}

using PipeModel = CoreTest;

// Measured under Wine: STARTF_USESTDHANDLES with the handle list delivers
// through the listed pipe; an overlapped named pipe associated with a
// completion port delivers its reads there, and ends with 109 once the
// writer is gone.
TEST_F(PipeModel, DeliversReadsOnThePortAndEndsWith109WhenTheWriterIsGone) {
    os::Handle readEnd, writeEnd;
    ASSERT_EQ(os::CreateOutputPipe(&readEnd, &writeEnd), 1);
    os::Handle port = os::CreateIoCompletionPort(nullptr, nullptr, 0);
    ASSERT_EQ(os::CreateIoCompletionPort(readEnd, port, 7), port);
    os::StartupInfoEx startup{};
    startup.startupInfo.cb = sizeof startup;
    startup.startupInfo.dwFlags = os::STARTF_USESTDHANDLES;
    startup.startupInfo.hStdOutput = startup.startupInfo.hStdError = writeEnd;
    startup.lpAttributeList = os::CreateHandleListAttribute(&writeEnd, 1);
    std::string line = "C:\\bin\\writer.exe";
    os::ProcessInformation writer{};
    ASSERT_EQ(os::CreateProcessA(nullptr, line.data(), 1, os::EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.startupInfo, &writer),
              1);
    os::DeleteProcThreadAttributeList(startup.lpAttributeList);
    os::CloseHandle(writeEnd);

    char buffer[64] = {};
    os::Overlapped overlapped{};
    uint32_t bytes;
    uintptr_t key;
    os::Overlapped* completed;
    ASSERT_TRUE(fake::ProgramWrites(writer.dwProcessId, "hello"));
    // Done at once, and still delivered on the port.
    EXPECT_EQ(os::ReadFile(readEnd, buffer, sizeof buffer, &overlapped), 1);
    EXPECT_EQ(os::GetQueuedCompletionStatus(port, &bytes, &key, &completed, 0), 1);
    EXPECT_EQ(std::string(buffer, bytes), "hello");
    EXPECT_EQ(key, 7u);
    EXPECT_EQ(completed, &overlapped);

    EXPECT_EQ(os::ReadFile(readEnd, buffer, sizeof buffer, &overlapped), 0);
    EXPECT_EQ(os::GetLastError(), os::ERROR_IO_PENDING);
    fake::EndProcess(writer.dwProcessId, 0);
    EXPECT_EQ(os::GetQueuedCompletionStatus(port, &bytes, &key, &completed, 0), 0);
    EXPECT_EQ(os::GetLastError(), os::ERROR_BROKEN_PIPE);
    EXPECT_EQ(completed, &overlapped);
    EXPECT_EQ(bytes, 0u);
    // Nothing more to read: no read begins.
    EXPECT_EQ(os::ReadFile(readEnd, buffer, sizeof buffer, &overlapped), 0);
    EXPECT_EQ(os::GetLastError(), os::ERROR_BROKEN_PIPE);

    os::CloseHandle(readEnd);
    os::CloseHandle(port);
    CloseBoth(writer);
}

// Measured under Wine: on a piped standard input GetConsoleMode fails with 6,
// and once the writer has closed a read succeeds with 0 bytes.
TEST_F(PipeModel, PipedStandardInputIsNoConsoleAndEndsWithAnEmptyRead) {
    fake::SetStandardInput("secret\r\n");
    uint32_t mode;
    EXPECT_EQ(os::GetConsoleMode(os::GetStdHandle(os::STD_INPUT_HANDLE), &mode), 0);
    EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
    std::string input;
    char buffer[64];
    uint32_t read;
    do {
        ASSERT_EQ(os::ReadStandardInput(buffer, sizeof buffer, &read), 1);
        input.append(buffer, read);
    } while (read > 0);
    EXPECT_EQ(input, "secret\r\n");
}

class ManagerModel : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        manager_ = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_ALL_ACCESS);
    }
    void TearDown() override {
        os::CloseServiceHandle(manager_);
        CoreTest::TearDown();
    }
    os::Handle Create(const char* name) {
        return os::CreateServiceA(manager_, name, name, os::SERVICE_ALL_ACCESS, 0x110, os::SERVICE_DEMAND_START,
                                  os::SERVICE_ERROR_NORMAL, "C:\\qv\\quorvane.exe", nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    os::ServiceStatus Status(os::Handle service) {
        os::ServiceStatus status{};
        EXPECT_EQ(os::QueryServiceStatus(service, &status), 1);
        return status;
    }
    os::Handle manager_ = nullptr;
};

// Measured under Wine: a service created with type 0x110 shows type 110 and
// state 1 (stopped), and running it reports 272 (0x110); a second create
// fails with 1073, the opening of a missing service with 1060; a start passes
// its arguments up to the first empty one (["a", "", "b"] arrives as ["a"]).
TEST_F(ManagerModel, KeepsTheDatabaseAsMeasured) {
    os::Handle service = Create("QvModel");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Status(service).dwServiceType, 0x110u);
    EXPECT_EQ(Status(service).dwCurrentState, os::SERVICE_STOPPED);
    EXPECT_EQ(Create("qvmodel"), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_SERVICE_EXISTS);
    EXPECT_EQ(os::OpenServiceA(manager_, "QvMissing", os::SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(os::GetLastError(), os::ERROR_SERVICE_DOES_NOT_EXIST);

    const char* arguments[] = {"a", "", "b"};
    EXPECT_EQ(os::StartServiceA(service, 3, arguments), 1);
    EXPECT_EQ(fake::Service("QvModel")->startArguments, Lines{"a"});
    EXPECT_EQ(Status(service).dwCurrentState, os::SERVICE_RUNNING);
    EXPECT_EQ(Status(service).dwServiceType, 272u);
    os::CloseServiceHandle(service);
}

// Measured under Wine: EnumServicesStatusExA of the Win32 types
// (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS) and
// SERVICE_ACTIVE lists a running service installed by "-i" (type 0x110),
// under its name as installed; a stopped one is left out, as Windows
// documents.
TEST_F(ManagerModel, ListsTheRunningServicesOnly) {
    fake::AddService("Web", {.binaryPath = "\"C:\\qv\\quorvane.exe\""});
    fake::AddService("Idle", {.running = false});
    fake::AddService("api");
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT | os::SC_MANAGER_ENUMERATE_SERVICE);
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(os::EnumServicesStatusExA(manager, os::SERVICE_WIN32_OWN_PROCESS | os::SERVICE_WIN32_SHARE_PROCESS,
                                        os::SERVICE_ACTIVE, &names),
              1);
    EXPECT_EQ(names, (std::vector<std::string>{"api", "Web"}));
    os::CloseServiceHandle(manager);
}

// Measured under Wine: of two stops, the one that meets the stop pending is
// refused with 1061.
TEST_F(ManagerModel, RefusesAStopWhileOneIsPending) {
    fake::AddService("QvModel", {.stopPendingPolls = 2});
    os::Handle service = os::OpenServiceA(manager_, "QvModel", os::SERVICE_ALL_ACCESS);
    os::ServiceStatus status{};
    EXPECT_EQ(os::ControlService(service, os::SERVICE_CONTROL_STOP, &status), 1);
    EXPECT_EQ(status.dwCurrentState, os::SERVICE_STOP_PENDING);
    EXPECT_EQ(os::ControlService(service, os::SERVICE_CONTROL_STOP, &status), 0);
    EXPECT_EQ(os::GetLastError(), os::ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_EQ(fake::Service("QvModel")->controls, std::vector<uint32_t>{os::SERVICE_CONTROL_STOP});
    os::CloseServiceHandle(service);
}

struct ControlCase {
    const char* title;
    uint32_t code;
    uint32_t error;  // 0: sent to the service
    bool running = true;
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.title; }

class ControlModel : public ManagerModel, public ::testing::WithParamInterface<ControlCase> {};

// Measured under Wine: pause, continue, interrogate and the user-defined
// codes 128 to 255 reach a running service; 0, 5, 11 to 127 (11, 12 to 16,
// 32, 64, 99, 100, 127 tried), 256 and 1000 are refused by the client with
// 87, and 6 to 10 with 1052, none reaching the service. A stopped service
// refuses what the client lets through with 1062.
TEST_P(ControlModel, ReachesTheServiceOnlyWhenTheClientTakesIt) {
    const ControlCase& c = GetParam();
    fake::AddService("QvModel", {.running = c.running});
    os::Handle service = os::OpenServiceA(manager_, "QvModel", os::SERVICE_ALL_ACCESS);
    os::ServiceStatus status{};
    EXPECT_EQ(os::ControlService(service, c.code, &status), c.error == 0 ? 1 : 0);
    if (c.error != 0) {
        EXPECT_EQ(os::GetLastError(), c.error);
    }
    EXPECT_EQ(fake::Service("QvModel")->controls,
              c.error == 0 ? std::vector<uint32_t>{c.code} : std::vector<uint32_t>{});
    os::CloseServiceHandle(service);
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlModel,
                         ::testing::Values(ControlCase{"pause", 2, 0}, ControlCase{"continue", 3, 0},
                                           ControlCase{"interrogate", 4, 0}, ControlCase{"first user code", 128, 0},
                                           ControlCase{"last user code", 255, 0}, ControlCase{"code 0", 0, 87},
                                           ControlCase{"shutdown", 5, 87}, ControlCase{"code 100", 100, 87},
                                           ControlCase{"code 127", 127, 87}, ControlCase{"code 256", 256, 87},
                                           ControlCase{"code 1000", 1000, 87},
                                           ControlCase{"code 11", 11, 87},
                                           ControlCase{"a parameter change", 6, 1052},
                                           ControlCase{"a binding's removal", 10, 1052},
                                           ControlCase{"code 0 to a stopped service", 0, 87, false},
                                           ControlCase{"a parameter change to a stopped service", 6, 1062, false},
                                           ControlCase{"a user code to a stopped service", 128, 1062, false}),
                         TitleName<ControlCase>);

using FileModel = CoreTest;

struct Identified {
    bool opened;
    os::FileIdentity identity;
    std::string finalPath;
};

Identified Identify(const std::string& path) {
    Identified seen{false, {}, ""};
    os::Handle file = os::OpenToIdentify(path.c_str());
    if (file == nullptr) return seen;
    seen.opened = true;
    EXPECT_EQ(os::GetFileType(file), os::FILE_TYPE_DISK) << path;
    EXPECT_EQ(os::GetFileInformationByHandle(file, &seen.identity), 1) << path;
    char final[600];
    uint32_t length = os::GetFinalPathNameByHandleA(file, final, sizeof final);
    seen.finalPath.assign(final, length);
    os::CloseHandle(file);
    return seen;
}

// Measured under Wine 8.0: one volume serial and file index for a file opened
// by its plain path, "\\?\", "\\.\", its short name, a symbolic link, a hard
// link and its Z: path; the final path is the long "\\?\C:\..." one for all
// of them but the hard link, which keeps its own name. "file::$DATA" is the
// file's own data on Windows (Wine opens another file); another stream is
// another file. Another file has another index, and opening to identify makes
// nothing.
TEST_F(FileModel, KnowsAFileByItsVolumeAndIndexUnderEveryName) {
    fake::SetFile("C:\\qv\\quorvane.ini", "x");
    fake::SetFile("C:\\qv\\other.txt", "y");
    fake::LinkName("C:\\qv\\QUORVA~1.INI", "C:\\qv\\quorvane.ini", fake::LinkKind::ShortName);
    fake::LinkName("C:\\out\\sym.txt", "C:\\qv\\quorvane.ini", fake::LinkKind::Symbolic);
    fake::LinkName("C:\\out\\hard.txt", "C:\\qv\\quorvane.ini", fake::LinkKind::Hard);
    fake::LinkName("Z:\\home\\op\\.wine\\drive_c", "C:\\", fake::LinkKind::ShortName);
    Identified plain = Identify("C:\\qv\\quorvane.ini");
    ASSERT_TRUE(plain.opened);
    EXPECT_EQ(plain.finalPath, "\\\\?\\C:\\qv\\quorvane.ini");
    for (const std::string name :
         {"\\\\?\\C:\\qv\\quorvane.ini", "\\\\.\\C:\\qv\\quorvane.ini", "C:\\qv\\QUORVA~1.INI", "C:\\out\\sym.txt",
          "Z:\\home\\op\\.wine\\drive_c\\qv\\quorvane.ini", "c:/QV/./x/../Quorvane.INI.", "C:\\qv\\quorvane.ini::$DATA",
          "C:\\out\\hard.txt"}) {
        SCOPED_TRACE(name);
        Identified other = Identify(name);
        ASSERT_TRUE(other.opened);
        EXPECT_EQ(other.identity.dwVolumeSerialNumber, plain.identity.dwVolumeSerialNumber);
        EXPECT_EQ(other.identity.nFileIndexLow, plain.identity.nFileIndexLow);
        EXPECT_EQ(other.identity.nNumberOfLinks, 2u);
        EXPECT_EQ(other.finalPath, name == "C:\\out\\hard.txt" ? "\\\\?\\C:\\out\\hard.txt" : plain.finalPath);
    }
    EXPECT_NE(Identify("C:\\qv\\other.txt").identity.nFileIndexLow, plain.identity.nFileIndexLow);
    EXPECT_FALSE(Identify("C:\\qv\\quorvane.ini:other").opened);
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fake::FileExists("C:\\qv\\quorvane.ini:other"));
}

// Measured under Wine 8.0: NUL is FILE_TYPE_CHAR and has no identity; a
// named pipe is FILE_TYPE_PIPE. Both open as themselves, with no file made.
TEST_F(FileModel, OpensTheNullDeviceAndAPipeAsNoFile) {
    for (const auto& [name, type] : std::vector<std::pair<std::string, uint32_t>>{
             {"NUL", os::FILE_TYPE_CHAR}, {"C:\\qv\\nul.txt", os::FILE_TYPE_CHAR}, {"\\\\.\\pipe\\shipper", os::FILE_TYPE_PIPE}}) {
        SCOPED_TRACE(name);
        uint64_t size = 1;
        os::Handle file = os::OpenAppendFile(name.c_str(), &size);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(os::GetFileType(file), type);
        os::FileIdentity identity{};
        EXPECT_EQ(os::GetFileInformationByHandle(file, &identity), 0);
        os::CloseHandle(file);
    }
    EXPECT_EQ(fake::Files(), Lines{});
}

}  // namespace

namespace {

using FileModel = CoreTest;

struct DeviceCase {
    const char* given;
    const char* full;
    uint32_t readError;  // of ReadWholeFile of the full path
};

// Measured under Wine: a reserved device name, with any extension or a
// closing colon and in any folder, resolves to "\\.\NAME"; NUL, AUX and COM1
// open as FILE_TYPE_CHAR (refused as no disk file), CON fails with 6, COM9
// and LPT1 are missing. "\\.\C:\x" is a disk file.
TEST_F(FileModel, ResolvesDeviceNamesAndRefusesToReadThem) {
    fake::SetFile("C:\\x\\a.ini", "[Settings]\r\n");
    const DeviceCase cases[] = {
        {"NUL", "\\\\.\\NUL", os::ERROR_NOT_SUPPORTED},
        {"nul.ini", "\\\\.\\nul", os::ERROR_NOT_SUPPORTED},
        {"C:\\x\\com1.ini", "\\\\.\\com1", os::ERROR_NOT_SUPPORTED},
        {"NUL:", "\\\\.\\NUL", os::ERROR_NOT_SUPPORTED},
        {"AUX", "\\\\.\\AUX", os::ERROR_NOT_SUPPORTED},
        {"CON", "\\\\.\\CON", os::ERROR_INVALID_HANDLE},
        {"COM9", "\\\\.\\COM9", os::ERROR_FILE_NOT_FOUND},
        {"LPT1", "\\\\.\\LPT1", os::ERROR_FILE_NOT_FOUND},
        {"C:\\x\\a.ini", "C:\\x\\a.ini", 0},
        {"C:\\x\\nulls.ini", "C:\\x\\nulls.ini", os::ERROR_FILE_NOT_FOUND},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.given);
        char full[TextRoom];
        uint32_t length = os::GetFullPathNameA(c.given, TextRoom, full);
        ASSERT_EQ(length, std::string(c.full).size());
        EXPECT_STREQ(full, c.full);
        std::string content;
        EXPECT_EQ(os::ReadWholeFile(full, &content), c.readError == 0 ? 1 : 0);
        if (c.readError != 0) {
            EXPECT_EQ(os::GetLastError(), c.readError);
        }
    }
}

}  // namespace
