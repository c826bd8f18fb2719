// Test install components (see the header).
#include "installer/library/tests/support/InstallTree.h"

#include "host/ClassRegistry.h"
#include "host/PropertyRegistry.h"
#include "installer/library/InstallerClasses.h"
#include "installer/library/cmp_TPathSpecifier.h"

namespace ostra::test {

// A function-local static shared by every test component in the process and created on first use;
// nothing here clears it, so entries pile up until a caller clears it.
std::vector<std::string>& TreeLog() {
    static std::vector<std::string> log;
    return log;
}

// Becomes the current install on construction; the destructor clears that only while it is still
// this object, so a later TTestInstall keeps its place.
TTestInstall::TTestInstall(TComponent* AOwner) : TInstallContainer(AOwner, rtFileContainer) { SetCurrentInstall(this); }
TTestInstall::~TTestInstall() {
    if (CurrentInstall() == this) SetCurrentInstall(nullptr);
}
void TTestInstall::Loaded() {
    // The entry is written after the base class has finished its own loading.
    TInstallContainer::Loaded();
    TreeLog().push_back("Loaded " + Name());
}
// The top of the event chain: it logs and forwards nowhere.
void TTestInstall::DoInformationEventControl(TInstallContainer* Child, int Code, TObject*) {
    TreeLog().push_back(Name() + " info " + std::to_string(Code) + " from " + Child->Name());
}

void TTestObject::DoDialogEvent(TInstallContainer* Sender, int Code, TObject* Parameter) {
    std::string text = Name() + " " + std::to_string(Code) + " from " + Sender->Name();
    // Only a TMessageParameter adds its text; any other parameter, or null, makes dynamic_cast
    // yield null and leaves just name, code and sender.
    if (auto* message = dynamic_cast<TMessageParameter*>(Parameter)) text += " '" + message->Message + "'";
    TreeLog().push_back(text);
}
void TTestObject::DoInformationEventControl(TInstallContainer* Child, int Code, TObject* Parameter) {
    TreeLog().push_back(Name() + " info " + std::to_string(Code) + " from " + Child->Name());
    // After logging, passes the event up to its container, so nested objects log each level from
    // the innermost outwards until one has no container.
    if (Container()) Container()->DoInformationEventControl(Child, Code, Parameter);
}
void TTestObject::SetContainer(TInstallContainer* value) {
    TInstallObject::SetContainer(value);
    // Logs once the base has set the container; a null container is logged as "nil".
    TreeLog().push_back("Container " + Name() + " = " + (value ? value->Name() : std::string("nil")));
}
void TTestObject::Loaded() {
    TInstallObject::Loaded();
    TreeLog().push_back("Loaded " + Name());
}
// Starts an event at this object: it goes straight to the container, not through this object's own
// DoInformationEventControl, so this object logs nothing for it.
void TTestObject::Inform(int code, TObject* parameter) {
    if (Container()) Container()->DoInformationEventControl(this, code, parameter);
}

void RegisterTestTreeClasses() {
    // The installer classes are registered on every call; the block below runs only on the first
    // call, because a static local is initialized once.
    RegisterInstallerClasses();
    // The value true only gives the static something to hold; its purpose is to run the publishing
    // and registration once.
    static const bool done = [] {
        Publish<TTestInstall, TInstallContainer>()
            .String("DestDir", &TInstallContainer::DestDir, &TInstallContainer::SetDestDir)
            .Component("DestDirType", &TInstallContainer::DestDirType, &TInstallContainer::SetDestDirType);
        // Order is published with a default of -1.
        Publish<TTestObject, TInstallObject>()
            .String("DestDir", &TInstallContainer::DestDir, &TInstallContainer::SetDestDir)
            .Component("DestDirType", &TInstallContainer::DestDirType, &TInstallContainer::SetDestDirType)
            .Integer("Order", &TInstallContainer::Order, &TInstallContainer::SetOrder)
            .Default(-1);
        // TTestFolder adds only Description to what TTestObject publishes.
        Publish<TTestFolder, TTestObject>().String("Description", &TTestFolder::Description,
                                                   &TTestFolder::SetDescription);
        RegisterClass<TTestInstall>();
        RegisterClass<TTestObject>();
        RegisterClass<TTestFolder>();
        RegisterClass<TTestGroup>();
        RegisterClass<TTestFile>();
        RegisterClass<TTestDialog>();
        StandardPathSpecifierClasses();
        return true;
    }();
    (void)done;
}

}  // namespace ostra::test
