// Security: a secured database. Creates one, logs on as the administrator, adds a group and a
// user, and shows that a wrong password is refused.
#include <cstdio>
#include <string>

#include <engine/components/orqDataBase.h>
#include <engine/components/orqSecurityManager.h>

#include "DemoDataModule.h"

using namespace ostra;

namespace {

// A secured database's pages are encrypted with its master key.
const char* const MasterKey = "ostra-demo-key";
// The first logon as "administrator" makes the administrator with the password it gives.
const char* const AdministratorPassword = "ostra-demo-admin";

void LogOn(TOrqDataBase& database, const std::string& user, const std::string& password) {
    database.SetMasterKey(MasterKey);
    database.BeforeLogin = [user, password](TObject*, std::string& User, std::string& Password, std::string& Key) {
        User = user;
        Password = password;
        Key = MasterKey;
    };
    database.SetConnected(true);
}

}  // namespace

int main() {
    return demo::RunDemo([] {
        const std::string path = demo::ScratchFolder() + "/security.orq";
        {
            TOrqDataBase database(nullptr);
            database.SetDataBaseName(path);
            database.SetEnforceSecurity(true);
            database.SetMasterKey(MasterKey);
            database.CreateDatabase();
            LogOn(database, C_AdministratorUser, AdministratorPassword);
            database.SecurityManager().AddGroup("clerks");
            database.SecurityManager().AddUser("mary", "secret", "clerks");
            std::printf("group clerks and user mary added\n");
            database.SetConnected(false);
        }
        TOrqDataBase database(nullptr);
        database.SetDataBaseName(path);
        LogOn(database, "mary", "secret");
        demo::Check(database.Connected(), "mary logs on");
        std::printf("mary logged on\n");
        database.SetConnected(false);
        bool refused = false;
        try {
            LogOn(database, "mary", "wrong");
        } catch (const std::exception& e) {
            refused = true;
            std::printf("a wrong password: %s\n", e.what());
        }
        demo::Check(refused, "a wrong password is refused");
    });
}
