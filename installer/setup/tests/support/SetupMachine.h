// A test machine with Borland development environments on it, as the setup program finds them:
// the product's key under HKEY_LOCAL_MACHINE with its "RootDir", and under HKEY_CURRENT_USER a
// palette with a "Data Access" page, a known package, a library search path and, below RootDir,
// the help index. What the registration should leave there is written out for comparison.
#pragma once
#include <string>

#include "installer/library/tests/support/TestMachine.h"

namespace ostra::test {

class SetupMachine : public TestMachine {
public:
    // The help index every environment starts with.
    static const std::string HelpIndexText;

    // Puts the environment of the product index (VCLInstall.h) at rootDir.
    void SeedEnvironment(int index, const std::string& rootDir);
    // The canonical text of the environment's HKEY_CURRENT_USER key.
    static std::string RegistrationText(int index);
    // That text once the engine is registered from the installation in mainFolder.
    static std::string ExpectedRegistration(int index, const std::string& mainFolder);
    // The text as seeded, before any registration.
    static std::string SeededRegistration(int index);

private:
    static std::string Text(int index, const std::string& known, const std::string& searchPath,
                            const std::string& dataAccess);
};

}  // namespace ostra::test
