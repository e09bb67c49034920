#include "supervisor/launch/environment_rules.h"

#include <algorithm>

#include "config/protected_value.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool NameBefore(const EnvironmentVariable& a, const EnvironmentVariable& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) {
                                            // As bytes: the letters past ASCII come after it, as in Unicode.
                                            return static_cast<unsigned char>(Upper(x)) <
                                                   static_cast<unsigned char>(Upper(y));
                                        });
}

std::vector<EnvironmentVariable>::iterator Find(std::vector<EnvironmentVariable>& variables,
                                                const std::string& name) {
    return std::find_if(variables.begin(), variables.end(),
                        [&](const EnvironmentVariable& v) { return SameName(v.name, name); });
}

// One section's line applied to what is built so far.
void Apply(std::vector<EnvironmentVariable>& variables, const std::string& line) {
    size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) return;
    std::string name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    auto found = Find(variables, name);
    if (value.empty()) {
        if (found != variables.end()) variables.erase(found);
        return;
    }
    bool isProtected = IsProtectedValue(value.c_str());
    EnvironmentVariable variable{name, isProtected ? value : ExpandReferences(value, variables), isProtected};
    if (found != variables.end())
        *found = variable;
    else
        variables.push_back(variable);
}

}  // namespace

std::string ExpandReferences(const std::string& value, const std::vector<EnvironmentVariable>& variables) {
    std::string expanded;
    size_t at = 0;
    while (at < value.size()) {
        size_t open = value.find('%', at);
        if (open == std::string::npos) break;
        size_t close = value.find('%', open + 1);
        if (close == std::string::npos) break;
        expanded.append(value, at, open - at);
        std::string name = value.substr(open + 1, close - open - 1);
        auto found = std::find_if(variables.begin(), variables.end(),
                                  [&](const EnvironmentVariable& v) { return SameName(v.name, name); });
        if (!name.empty() && found != variables.end() && !found->isProtected) {
            expanded += found->value;
            at = close + 1;
        } else {
            expanded.append(value, open, close - open);
            at = close;
        }
        // Lines that each double the one before would grow without bound: a
        // value past the block's limit is refused at the launch anyway.
        if (expanded.size() > EnvironmentLimit) {
            expanded.resize(EnvironmentLimit + 1);
            return expanded;
        }
    }
    expanded.append(value, at, std::string::npos);
    return expanded;
}

std::vector<EnvironmentVariable> BuildEnvironment(const std::vector<std::string>& own,
                                                  const std::vector<std::string>& common,
                                                  const std::vector<std::string>& slot) {
    std::vector<EnvironmentVariable> variables;
    for (const std::string& text : own) {
        // A name may begin with '=', as the current folders of drives do.
        size_t equals = text.find('=', 1);
        if (equals == std::string::npos) continue;
        EnvironmentVariable variable{text.substr(0, equals), text.substr(equals + 1), false};
        // A name given twice (which Windows never does) counts once, the later winning.
        auto found = Find(variables, variable.name);
        if (found != variables.end())
            *found = variable;
        else
            variables.push_back(variable);
    }
    for (const std::string& line : common) Apply(variables, line);
    for (const std::string& line : slot) Apply(variables, line);
    std::stable_sort(variables.begin(), variables.end(), NameBefore);
    return variables;
}
