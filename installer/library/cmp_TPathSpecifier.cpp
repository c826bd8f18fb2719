// Path specifiers: the base classes, the three lists, macro expansion, the automatic creation of
// the standard specifiers and the 14 core standard specifiers.
#include "installer/library/cmp_TPathSpecifier.h"

#include <algorithm>

#include "host/ClassRegistry.h"
#include "host/PropertyRegistry.h"
#include "installer/library/InstallRoot.h"
#include "installer/library/cmp_TInstallContainer.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_ExpandPaths.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/specifiers_Office.h"
#include "installer/library/specifiers_windows.h"

namespace ostra {

namespace {

// Registers Description as a published string property of TPathSpecifier, read through Description
// and written through SetDescription; the result exists only so this registration runs when the
// program starts.
[[maybe_unused]] const bool kTPathSpecifierPublished = Publish<TPathSpecifier, TComponent>().String(
    "Description", &TPathSpecifier::Description, &TPathSpecifier::SetDescription);

// Rule A: an install object with a container.
TInstallObject& RequireInstallObject(TComponent* Component, const std::string& identifier, const char* specifier) {
    // The checks run in order: Component must be a TInstallObject, then it must have a Container.
    // A null Component fails the first check, and the message then carries an empty name.
    auto* object = dynamic_cast<TInstallObject*>(Component);
    if (!object)
        throw IEPathSpecifier("%s must be a %s to use the %s path specifier",
                              {Component ? Component->Name() : std::string(), "TInstallObject", identifier});
    // The second message names the specifier by the text passed in (for example
    // "ddContainerDestDir"), while the first message uses the specifier's identifier.
    if (!object->Container())
        throw IEPathSpecifier(std::string("Cannot use ") + specifier + " for %s unless you assign a Container",
                              {object->Name()});
    return *object;
}

// Rule B: an install root exists.
IInstallRoot& RequireInstallRoot(TComponent* Component) {
    // Every specifier that needs the running install goes through here, so a missing TInstall
    // component always raises IEPathSpecifier rather than giving a null reference.
    IInstallRoot* root = CurrentInstall();
    if (!root)
        throw IEPathSpecifier("There is no TInstall component so the path specifier could not be expanded for %s",
                              {Component ? Component->Name() : std::string()});
    return *root;
}

}  // namespace

// ---------------------------------------------------------------- lists

TPathSpecifierList& PathSpecifiers() {
    // This list is a function-local static, so it is built on first use. Every
    // TCustomPathSpecifier adds itself to it in its constructor and removes itself in its
    // destructor, so it holds exactly the live specifiers.
    static TPathSpecifierList list;
    return list;
}
TStandardPathSpecList& StandardPathSpecifiers() {
    static TStandardPathSpecList list;
    return list;
}
TPathSpecifierClassList& StandardPathSpecifierClasses() {
    // The lambda runs once, on the first call. The order of the calls below is the order in which
    // CreateStandardSpecifiers creates the specifiers: the 14 core ones first, then the Windows
    // and Office ones.
    static TPathSpecifierClassList list = [] {
        TPathSpecifierClassList l;
        RegisterClass<TPathSpecifier>();
        RegisterPathSpecifierClass<TpsBDEDLL>(l);
        RegisterPathSpecifierClass<TpsCommonFiles>(l);
        RegisterPathSpecifierClass<TpsContainerArchiveFile>(l);
        RegisterPathSpecifierClass<TpsContainerDestDir>(l);
        RegisterPathSpecifierClass<TpsDesktopMenu>(l);
        RegisterPathSpecifierClass<TpsInstallSource>(l);
        RegisterPathSpecifierClass<TpsMainInstall>(l);
        RegisterPathSpecifierClass<TpsProgramFiles>(l);
        RegisterPathSpecifierClass<TpsProgramMenu>(l);
        RegisterPathSpecifierClass<TpsStartMenu>(l);
        RegisterPathSpecifierClass<TpsStartupMenu>(l);
        RegisterPathSpecifierClass<TpsSystem>(l);
        RegisterPathSpecifierClass<TpsMainArchiveFile>(l);
        RegisterPathSpecifierClass<TpsWindow>(l);
        RegisterWindowsSpecifiers(l);
        RegisterOfficeSpecifiers(l);
        return l;
    }();
    return list;
}

// Duplicates are not checked. The constructor adds each object once, so the list keeps one entry
// per live specifier.
void TPathSpecifierList::Add(TCustomPathSpecifier* specifier) {
    if (!specifier) throw IEPathSpecifierList("Tried to add a nil object to the path specifier list");
    FItems.push_back(specifier);
}

// Only the first match is erased. A pointer that is not in the list is ignored, so removing it
// twice does no harm.
void TPathSpecifierList::Remove(TCustomPathSpecifier* specifier) {
    auto it = std::find(FItems.begin(), FItems.end(), specifier);
    if (it != FItems.end()) FItems.erase(it);
}

// Returns the first item the class's IsInstance accepts, in the order items were added. When none
// matches, it throws instead of returning null, so callers never see a missing specifier.
TCustomPathSpecifier& TPathSpecifierList::Find(const TPathSpecifierClass& cls) const {
    for (TCustomPathSpecifier* s : FItems)
        if (cls.IsInstance(s)) return *s;
    throw IEPathSpecifier("Could not find the path specifier");
}

// For each registered standard class, creates one instance owned by owner. With a null owner
// nothing is created.
void TPathSpecifierList::CreateStandardSpecifiers(TComponent* container, TComponent* owner, bool lookForExisting) {
    if (!owner) return;
    const TPathSpecifierClassList& classes = StandardPathSpecifierClasses();
    for (int i = 0; i < classes.Count(); ++i) {
        const TPathSpecifierClass& cls = classes.Items(i);
        // The existence check scans the global PathSpecifiers list, not only owner's components,
        // so an instance of the class anywhere in the program stops a second one from being
        // created.
        if (lookForExisting) {
            const TPathSpecifierList& all = PathSpecifiers();
            bool found = false;
            for (int j = 0; j < all.Count() && !found; ++j) found = cls.IsInstance(all.Items(j));
            if (found) continue;
        }
        // The new object enters PathSpecifiers and StandardPathSpecifiers through its
        // constructors. Its lifetime is then tied to owner.
        TStandardPathSpecifier* created = cls.Create(owner);
        // The component name becomes the identifier, for example "ddContainerDestDir", so the
        // created specifiers can be found by name.
        created->SetName(created->Identifier());
    }
}

// Both function members must be set: CreateStandardSpecifiers calls Create, and Find calls
// IsInstance, on every entry without checking them.
void TPathSpecifierClassList::Add(const TPathSpecifierClass& cls) {
    if (!cls.Create || !cls.IsInstance)
        throw IEPathSpecifierClassList("Tried to add a nil object to the path specifier list");
    FItems.push_back(cls);
}

// ---------------------------------------------------------------- base classes

TCustomPathSpecifier::TCustomPathSpecifier(TComponent* AOwner) : TComponent(AOwner) { PathSpecifiers().Add(this); }
// Removing itself in the destructor keeps the global list free of pointers to destroyed
// specifiers.
TCustomPathSpecifier::~TCustomPathSpecifier() { PathSpecifiers().Remove(this); }

// A user-defined specifier gets its path only from the OnGetPath handler, which fills path in
// place. With no handler assigned, the path is empty.
std::string TCustomPathSpecifier::GetPath(TComponent* Component) {
    std::string path;
    if (OnGetPath) OnGetPath(Component, path);
    return path;
}

TPathSpecifier::TPathSpecifier(TComponent* AOwner) : TCustomPathSpecifier(AOwner) {}

// Replaces "%p" or "%P" with path, turns "%%" into one "%", and drops the "%" before any other
// character. For example, with path "C:\App", "%p\50%%%x" becomes "C:\App\50%x". A lone "%" at the
// very end is dropped.
std::string TPathSpecifier::ExpandText(const std::string& text, const std::string& path) {
    std::string result;
    bool pending = false;
    for (char c : text) {
        // pending records that the last character was an unpaired "%". A second "%" writes a
        // literal "%" and clears pending.
        if (c == '%') {
            if (pending) result += '%';
            pending = !pending;
        } else if (pending) {
            if (c == 'p' || c == 'P')
                result += path;
            else
                result += c;
            pending = false;
        } else {
            result += c;
        }
    }
    return result;
}

// A standard specifier is in two global lists: PathSpecifiers through the base constructor and
// StandardPathSpecifiers here. The destructors undo both.
TStandardPathSpecifier::TStandardPathSpecifier(TComponent* AOwner, std::string identifier)
    : TCustomPathSpecifier(AOwner), FIdentifier(std::move(identifier)) {
    StandardPathSpecifiers().Add(this);
}
TStandardPathSpecifier::~TStandardPathSpecifier() { StandardPathSpecifiers().Remove(this); }

// Always throws. It is for specifiers whose folder does not exist on the running Windows version.
void TStandardPathSpecifier::RaiseNoFolder(TComponent* Component) const {
    throw IEPathSpecifier("The %s path specifier names no folder on this version of Windows, so it could not be "
                          "expanded for %s",
                          {FIdentifier, Component ? Component->Name() : std::string()});
}

// ---------------------------------------------------------------- core standard specifiers

std::string TpsBDEDLL::GetDescription() const { return "Borland Database Engine DLL Path"; }
std::string TpsBDEDLL::GetShortCaption() const { return "BDE DLL"; }
std::string TpsBDEDLL::GetPath(TComponent*) {
    // The registry value may list several folders separated by ";". When it is empty or absent,
    // the path under Program Files below is used instead.
    std::string path = ReadRegistryString(4, "\\Software\\Borland\\Database Engine", "DLLPath", "");
    if (path.empty()) path = JoinPath(GetProgramFilesDir(), "Borland\\Common Files\\BDE");
    // Only field 1 of the ";"-separated value is returned. For example, "C:\BDE;D:\Other" gives
    // "C:\BDE".
    return GetDelimitedField(path, 1, ';');
}

std::string TpsCommonFiles::GetDescription() const {
    return "Path of the common files directory under the program files directory";
}
std::string TpsCommonFiles::GetShortCaption() const { return "Common files"; }
std::string TpsCommonFiles::GetPath(TComponent*) { return GetCommonFilesDir(); }

std::string TpsDesktopMenu::GetDescription() const { return "Path of the Desktop"; }
std::string TpsDesktopMenu::GetShortCaption() const { return "Desktop"; }
std::string TpsDesktopMenu::GetPath(TComponent*) { return GetDesktopDir(); }

std::string TpsProgramFiles::GetDescription() const { return "Path of the program files directory"; }
std::string TpsProgramFiles::GetShortCaption() const { return "Program files"; }
std::string TpsProgramFiles::GetPath(TComponent*) { return GetProgramFilesDir(); }

std::string TpsProgramMenu::GetDescription() const { return "Path of the Programs folder under the Start Menu"; }
std::string TpsProgramMenu::GetShortCaption() const { return "Program menu"; }
std::string TpsProgramMenu::GetPath(TComponent*) { return GetProgramsMenuDir(); }

std::string TpsStartMenu::GetDescription() const { return "Path of Start Menu"; }
std::string TpsStartMenu::GetShortCaption() const { return "Start menu"; }
std::string TpsStartMenu::GetPath(TComponent*) { return GetStartMenuDir(); }

std::string TpsStartupMenu::GetDescription() const {
    return "Path of the Startup folder in the Programs folder under the Start Menu";
}
std::string TpsStartupMenu::GetShortCaption() const { return "Startup menu"; }
std::string TpsStartupMenu::GetPath(TComponent*) { return GetStartupDir(); }

std::string TpsSystem::GetDescription() const { return "Path of system directory"; }
std::string TpsSystem::GetShortCaption() const { return "System dir"; }
// The trailing backslash is stripped here and in the Windows and install-source specifiers, but
// not in the other core directory specifiers.
std::string TpsSystem::GetPath(TComponent*) { return RemoveBackslash(GetSystemDir()); }

std::string TpsWindow::GetDescription() const { return "Path of the Windows directory"; }
std::string TpsWindow::GetShortCaption() const { return "Windows dir"; }
std::string TpsWindow::GetPath(TComponent*) { return RemoveBackslash(GetWindowsDir()); }

// Validation is only the rule-A check: the user must be a TInstallObject that has a Container.
void TpsContainerDestDir::ValidateUser(TComponent* Component) {
    RequireInstallObject(Component, Identifier(), "ddContainerDestDir");
}

// The result is the container's full destination directory, so objects in different containers get
// different paths from the same specifier.
std::string TpsContainerDestDir::GetPath(TComponent* Component) {
    ValidateUser(Component);
    return RequireInstallObject(Component, Identifier(), "ddContainerDestDir").Container()->GetFullDestDir();
}

// Any std::exception from the rule-A check is caught, so a user that is not a valid install object
// still gets the generic description.
std::string TpsContainerDestDir::GetDescriptionFor(TComponent* Component) {
    try {
        TInstallContainer* container = RequireInstallObject(Component, Identifier(), "ddContainerDestDir").Container();
        if (IsInstallRoot(container)) return "Main installation directory";
        // A described container is named by its Description, worded as a group or a directory
        // depending on IsInstallGroup. Any other container falls back to its component name,
        // worded as a group.
        if (auto* described = dynamic_cast<IDescribedContainer*>(container))
            return Format(described->IsInstallGroup() ? "Path of the <%s> group" : "Path of the <%s> directory",
                          {described->Description()});
        return Format("Path of the <%s> group", {container->Name()});
    } catch (const std::exception&) {
        return GetDescription();
    }
}

// Short form of the description: the root container gives "Main installation directory", and any
// other container gives its description or name in angle brackets, for example "<Tools>".
std::string TpsContainerDestDir::GetShortCaptionFor(TComponent* Component) {
    try {
        TInstallContainer* container = RequireInstallObject(Component, Identifier(), "ddContainerDestDir").Container();
        if (IsInstallRoot(container)) return "Main installation directory";
        if (auto* described = dynamic_cast<IDescribedContainer*>(container))
            return "<" + described->Description() + ">";
        return "<" + container->Name() + ">";
    } catch (const std::exception&) {
        return GetDescription();
    }
}

// On top of rule A, the container must implement IFileRelated, because GetPath asks it for the
// archive file.
void TpsContainerArchiveFile::ValidateUser(TComponent* Component) {
    TInstallObject& object = RequireInstallObject(Component, Identifier(), "ddContainerArchiveFile");
    if (!dynamic_cast<IFileRelated*>(object.Container()))
        throw IEPathSpecifier(
            "Cannot use the ddContainerArchiveFile path specifier for %s because the Container is not a TFileRelated "
            "descendant",
            {object.Name()});
}

std::string TpsContainerArchiveFile::GetPath(TComponent* Component) {
    ValidateUser(Component);
    // ValidateUser has already shown that Component is a TInstallObject whose Container implements
    // IFileRelated, and both casts here rely on that.
    return dynamic_cast<IFileRelated*>(static_cast<TInstallObject*>(Component)->Container())->GetFullArchiveFile();
}

void TpsInstallSource::ValidateUser(TComponent* Component) { RequireInstallRoot(Component); }
std::string TpsInstallSource::GetPath(TComponent* Component) {
    return RemoveBackslash(RequireInstallRoot(Component).InstallSourceFolder());
}

// The root container itself is refused: its destination is the main install directory, so it
// cannot be defined by this specifier.
void TpsMainInstall::ValidateUser(TComponent* Component) {
    IInstallRoot& root = RequireInstallRoot(Component);
    if (Component && root.RootContainer() == Component)
        throw IEPathSpecifier("Cannot use the ddMainInstallDir path specifier for a TInstall component");
}
std::string TpsMainInstall::GetPath(TComponent* Component) {
    ValidateUser(Component);
    // CurrentInstall() is not checked again here, because ValidateUser has just thrown if there is
    // no install root.
    return CurrentInstall()->RootContainer()->GetFullDestDir();
}

void TpsMainArchiveFile::ValidateUser(TComponent* Component) { RequireInstallRoot(Component); }
// A self-extracting install reads from its own executable in the source folder. Otherwise the
// archive is "files.1" in ArchiveFolder, or in the install source folder when ArchiveFolder is
// blank.
std::string TpsMainArchiveFile::GetPath(TComponent* Component) {
    IInstallRoot& root = RequireInstallRoot(Component);
    if (root.SelfExtracting()) {
        // A name made only of blanks counts as missing, and the error is raised as an install
        // error rather than a path specifier error.
        if (Trim(root.SelfExtractingName()).empty())
            throw IEInstall(
                "You forgot to pass in the name of the self-extracting executable. Usage example: \"-eSetup.exe\"");
        return JoinPath(root.InstallSourceFolder(), root.SelfExtractingName());
    }
    // For example, with ArchiveFolder "  " and source folder "D:\Setup", the path is
    // JoinPath("D:\Setup", "files.1").
    if (Trim(ArchiveFolder).empty()) return JoinPath(root.InstallSourceFolder(), "files.1");
    return JoinPath(ArchiveFolder, "files.1");
}

}  // namespace ostra
