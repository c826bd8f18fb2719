// A secured database for the tests of the security dialogs' logic: made in a test folder with
// the master key CSecuredKey, connected as "administrator" with CAdministratorPassword.
#pragma once
#include <string>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"

namespace ostra::test {

inline constexpr char CSecuredKey[] = "masterkey";
// The administrator's password, chosen at the first logon.
inline constexpr char CAdministratorPassword[] = "harbour-master";

// Creates the secured database file Path with Db and connects Db to it (so) as the administrator.
inline void CreateSecuredDatabase(TOrqDataBase& Db, const std::string& Path, bool Exclusive) {
    Db.SetDataBaseName(Path);
    Db.SetEnforceSecurity(true);
    Db.SetMasterKey(CSecuredKey);
    Db.CreateDatabase();
    Db.BeforeLogin = [](TObject*, std::string& User, std::string& Password, std::string& Key) {
        User = C_AdministratorUser;
        Password = CAdministratorPassword;
        Key = CSecuredKey;
    };
    Db.SetExclusive(Exclusive);
    Db.SetConnected(true);
}

}  // namespace ostra::test
