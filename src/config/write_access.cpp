/*
 * Turns an object's owner and access list into the names of those able to change it.
 * UntrustedWriters looks at the owner first, then at the entries in list order, drops the SIDs
 * that Trusted accepts, and collects the names from PrincipalName through Add, which skips a name
 * already there.
 */
#include "config/write_access.h"

#include <algorithm>

namespace {

constexpr const char* TrustedInstallerSid = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// One shared bit is enough: a mask of read rights plus DELETE counts.
constexpr uint32_t ChangingRights = os::FILE_WRITE_DATA | os::FILE_APPEND_DATA | os::FILE_DELETE_CHILD | os::DELETE |
                                    os::WRITE_DAC | os::WRITE_OWNER | os::GENERIC_ALL | os::GENERIC_WRITE;

bool Trusted(const std::string& sid) {
    return sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == TrustedInstallerSid;
}

void Add(std::vector<std::string>* writers, const std::string& name) {
    if (std::find(writers->begin(), writers->end(), name) == writers->end()) writers->push_back(name);
}

}  // namespace

std::string PrincipalName(const std::string& sid) {
    static const std::pair<const char*, const char*> Known[] = {
        {"S-1-1-0", "Everyone"},
        {"S-1-5-11", "Authenticated Users"},
        {"S-1-5-32-545", "Users"},
        {"S-1-5-32-546", "Guests"},
        {"S-1-5-4", "Interactive"},
        {"S-1-3-0", "Creator Owner"},
        {"S-1-5-19", "Local Service"},
        {"S-1-5-20", "Network Service"},
    };
    for (const auto& [known, name] : Known)
        if (sid == known) return name;
    return sid;
}

std::vector<std::string> UntrustedWriters(const std::string& owner, bool hasDacl,
                                          const std::vector<os::AccessEntry>& entries) {
    std::vector<std::string> writers;
    if (!owner.empty() && !Trusted(owner)) Add(&writers, PrincipalName(owner));
    // A missing list grants everyone full access; an empty one grants nothing, so it passes here
    // and adds nobody.
    if (!hasDacl) {
        Add(&writers, "Everyone");
        return writers;
    }
    for (const os::AccessEntry& entry : entries) {
        // Deny entries are skipped, not subtracted: a principal both denied and allowed is still
        // listed.
        if (entry.aceType != os::ACCESS_ALLOWED_ACE_TYPE || (entry.aceFlags & os::INHERIT_ONLY_ACE) != 0) continue;
        if ((entry.mask & ChangingRights) == 0 || Trusted(entry.sid)) continue;
        Add(&writers, PrincipalName(entry.sid));
    }
    return writers;
}
