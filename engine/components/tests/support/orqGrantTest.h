// orqGrantTest: what the tests of secured databases share: granting a group a list of object
// and system privileges through the security manager, as an administrator does.
#pragma once
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/orqSecurityManager.h"
#include "engine/storage/orqPrivileges.h"

namespace ostra::componentstest {

// One object privilege: the table's name ("ALL" for every table), the type, the fields ("ALL",
// or a comma-separated list).
using TGrantedObject = std::tuple<std::string, TObjectPrivilegeType, std::string>;

// Replaces Group's privileges with Objects and Systems (SetPrivileges with Replace).
inline void GrantPrivileges(TSecurityManager& Manager, const std::string& Group,
                            const std::vector<TGrantedObject>& Objects,
                            const std::vector<TSystemPrivilegeType>& Systems = {}) {
    TPrivileges privileges;
    privileges.SetGroupName(Group);
    for (const auto& [name, type, fields] : Objects) {
        TObjectPrivilege& p = *privileges.ObjectPrivileges()->Add();
        p.SetObjectType(doTable);
        p.SetObjectName(name);
        p.SetPrivilegeType(type);
        p.SetFields(fields);
    }
    for (TSystemPrivilegeType type : Systems) privileges.SystemPrivileges()->Add()->SetPrivilegeType(type);
    Manager.SetPrivileges(privileges, true);
}

}  // namespace ostra::componentstest
