// Who besides the machine's own administrators may change a file or folder
// that the service reads or runs: whoever can do so can change what the
// service runs as LocalSystem.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// The principals, other than SYSTEM, Administrators and TrustedInstaller, that
// the owner and access list given let change the object: those an allowed
// entry grants a right to write, append, delete, change the access list or
// take ownership (an entry for the object's children only does not count,
// one inherited from its folder does), and an owner who is none of the three
// (an owner may always change the access list). Without an access list,
// everyone. Each principal once, in the order met, named as
// PrincipalName names it.
std::vector<std::string> UntrustedWriters(const std::string& owner, bool hasDacl,
                                          const std::vector<os::AccessEntry>& entries);

// A well-known SID by its name ("Everyone", "Users"); any other as its SID.
std::string PrincipalName(const std::string& sid);
