// The library's one class registration (see the header).
#include "installer/library/InstallerClasses.h"

#include "host/ClassRegistry.h"
#include "installer/library/cmp_TFileContainer.h"
#include "installer/library/cmp_TInstall.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TInstallRegistry.h"
#include "installer/library/cmp_TPathSpecifier.h"
#include "installer/library/cmp_TUninstallEXE.h"
#include "installer/library/dlgcmp_TDialogManager.h"

namespace ostra {

// One registration per process: the lambda runs only at the first call, since a function-local
// static is initialised once (thread-safely in C++11), so further calls find `registered` already
// set and register nothing twice.
void RegisterInstallerClasses() {
    static const bool registered = [] {
        RegisterClass<TInstall>();
        RegisterClass<TInstallDirectory>();
        RegisterClass<TInstallGroup>();
        RegisterClass<TpsFileContainer>();
        RegisterClass<TInstallFile>();
        RegisterClass<TUninstallEXE>();
        RegisterClass<TInstallRegistry>();
        RegisterClass<TDialogManager>();
        // The standard path specifiers are registered in the same single pass as the component
        // classes.
        StandardPathSpecifierClasses();
        return true;
    }();
    (void)registered;
}

}  // namespace ostra
