// "--from-package KEY=VALUE ...": what the MSI package runs once its files
// are in place. The INI is the administrator's and never a file of the
// package (an uninstall would take it away): a first install makes it from
// the example beside the executable with the package's properties in
// [Settings], and every later one keeps it as it is. The service the package
// registers is the one the INI names, or every command would act on another:
// an INI that says otherwise than a property given is refused, with nothing
// changed. Then the service is installed as "-i" installs it, or, when it is
// there, given the INI's properties as "-c" gives them.
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "log/console_failure.h"
#include "admin/service_properties.h"
#include "config/config.h"
#include "config/host_files.h"
#include "config/ini_seed.h"
#include "config/ini_text.h"
#include "log/log.h"
#include "paths/paths.h"

namespace {

// The row of a [Settings] key, or -1.
int SettingsKeyIndex(const std::string& name) {
    for (int i = 0; i < KnownKeyCount; ++i)
        if (KnownKeys[i].section == KeySection::Settings && SameIniName(KnownKeys[i].name, name)) return i;
    return -1;
}

// The settings given, with empty values left out (a property not set);
// 0, logged, for an argument that is not a known key of [Settings].
int ReadGivenSettings(int count, const char* const* arguments, std::vector<IniSetting>* settings) {
    for (int i = 0; i < count; ++i) {
        const char* equals = std::strchr(arguments[i], '=');
        int index = equals == nullptr ? -1 : SettingsKeyIndex(std::string(arguments[i], equals));
        if (index < 0) {
            WriteLogf("Not a setting of [Settings] for the package: %s", arguments[i]);
            SayProblem(std::string("not a setting of [Settings] for the package: ") + arguments[i]);
            return 0;
        }
        if (equals[1] != '\0') settings->push_back({KnownKeys[index].name, equals + 1});
    }
    return 1;
}

// The example lies beside the executable: quorvane.example.ini for quorvane.exe.
std::string ExamplePath() {
    std::string path = IniPath;
    return path.substr(0, path.size() - 4) + ".example.ini";
}

int CreateIni(const std::vector<IniSetting>& settings) {
    std::string example = ExamplePath();
    std::string text;
    if (!os::ReadWholeFile(example.c_str(), &text)) {
        uint32_t error = os::GetLastError();
        WriteLogf("Failed to read %s, error code = %d", example.c_str(), static_cast<int>(error));
        SayFailure("cannot read " + example, error);
        return 0;
    }
    std::string ini = SeededIni(text, settings);
    if (!os::WriteNewFile(IniPath, ini.data(), ini.size())) {
        uint32_t error = os::GetLastError();
        WriteLogf("Failed to create %s, error code = %d", IniPath, static_cast<int>(error));
        SayFailure(std::string("cannot create ") + IniPath, error);
        return 0;
    }
    WriteLogf("Created %s from %s", IniPath, example.c_str());
    return 1;
}

// Names compare as the lookup and the manager compare them; other values as written.
int IniAgrees(const std::vector<IniSetting>& settings) {
    for (const IniSetting& setting : settings) {
        char value[TextRoom];
        GetConfigText("Settings", ConfigKey::At(SettingsKeyIndex(setting.first)), value);
        bool byName = setting.first == "ServiceName" || setting.first == "StartType";
        if (byName ? SameIniName(value, setting.second) : setting.second == value) continue;
        WriteLogf("%s has %s=%s, the package was given %s: nothing installed, the INI kept as it is", IniPath,
                  setting.first.c_str(), value, setting.second.c_str());
        SayProblem(std::string(IniPath) + " has " + setting.first + "=" + value + ", the package was given " +
                   setting.second + ": nothing installed, the INI kept as it is");
        return 0;
    }
    return 1;
}

enum class Installed { None, ForThisExecutable, ForAnother };

// Whether the service is installed, and for this executable: its image path
// as "-i" writes it, ModulePath in quotes. One whose path cannot be read
// counts as another's.
Installed ServiceInstalled(const char* serviceName, std::string* imagePath) {
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT);
    if (manager == nullptr) return Installed::None;  // "-i" then says why
    os::Handle service = os::OpenServiceA(manager, serviceName, os::SERVICE_QUERY_CONFIG);
    Installed installed = Installed::None;
    if (service != nullptr) {
        char path[TextRoom] = "";
        bool read = os::QueryServiceConfigA(service, path, sizeof path) != 0;
        *imagePath = path;
        std::string folder = FolderOf(ModulePath);
        bool quoted = imagePath->size() > 2 && imagePath->front() == '"' && imagePath->back() == '"';
        installed = read && quoted &&
                            FoldedPath(folder, imagePath->substr(1, imagePath->size() - 2)) == FoldedPath(folder, ModulePath)
                        ? Installed::ForThisExecutable
                        : Installed::ForAnother;
        os::CloseServiceHandle(service);
    }
    os::CloseServiceHandle(manager);
    return installed;
}

// The name the INI gives, or will give once made from the settings.
std::string NameToInstall(bool iniExisted, const std::vector<IniSetting>& settings) {
    if (!iniExisted)
        for (const IniSetting& setting : settings)
            if (setting.first == "ServiceName") return setting.second;
    return ConfiguredServiceName;
}

}  // namespace

int SetUpFromPackage(int count, const char* const* arguments) {
    std::vector<IniSetting> settings;
    if (!ReadGivenSettings(count, arguments, &settings)) return 0;
    bool iniExisted = os::GetFileAttributesA(IniPath) != os::INVALID_FILE_ATTRIBUTES;
    if (iniExisted && !IniAgrees(settings)) return 0;
    // A service of that name that another copy installed is that copy's:
    // taken over, it would run this folder's INI in place of its own.
    std::string name = NameToInstall(iniExisted, settings), imagePath;
    Installed installed = ServiceInstalled(name.c_str(), &imagePath);
    if (installed == Installed::ForAnother) {
        WriteLogf("Service %s is installed for %s, not for this executable: nothing installed", name.c_str(),
                  imagePath.c_str());
        SayProblem("service " + name + " is installed for " + imagePath +
                   ", not for this executable: nothing installed");
        return 0;
    }
    if (!iniExisted && !CreateIni(settings)) return 0;
    // A new INI names the service now.
    GetConfigText("Settings", "ServiceName", ConfiguredServiceName);
    int done = installed == Installed::ForThisExecutable ? ChangeService(ConfiguredServiceName)
                                                          : InstallService(ModulePath, ConfiguredServiceName);
    // An INI that was there is a configuration of the administrator's: the
    // service goes on as its start type says (an upgrade stopped it). One
    // made from the example runs nothing yet.
    char startType[TextRoom];
    GetConfigText("Settings", "StartType", startType);
    uint32_t type = 0;
    bool delayed = false;
    if (done && iniExisted && ReadStartType(startType, &type, &delayed) && type != os::SERVICE_DEMAND_START) {
        int ran = RunService(ConfiguredServiceName, 0, nullptr);
        WriteLogf(ran ? "Ran service %s" : "Failed to run service %s", ConfiguredServiceName);
    }
    return done;
}

int StopForPackage(const char* serviceName) {
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("OpenSCManager failed, error code = %d", static_cast<int>(error));
        SayManagerFailure(error);
        return 0;
    }
    os::Handle service = os::OpenServiceA(manager, serviceName, os::SERVICE_ALL_ACCESS);
    if (service == nullptr) {
        uint32_t error = os::GetLastError();
        os::CloseServiceHandle(manager);
        if (error == os::ERROR_SERVICE_DOES_NOT_EXIST) return 1;
        WriteLogf("OpenService failed, error code = %d", static_cast<int>(error));
        SayFailure(std::string("cannot open service ") + serviceName, error);
        return 0;
    }
    os::ServiceStatus status{};
    bool stopped = os::QueryServiceStatus(service, &status) && status.dwCurrentState == os::SERVICE_STOPPED;
    if (!stopped) {
        // A failed request is said only when the service did not stop: its
        // reply can be lost.
        uint32_t error = 0;
        int asked = StopOpenedService(service, &error);
        stopped = WaitForStopped(service) != 0;
        if (stopped)
            WriteLogf("Stopped service %s for the package", serviceName);
        else
            SayNotStopped(serviceName, asked, error);
    }
    CloseManagerAndService(manager, service);
    return stopped ? 1 : 0;
}
