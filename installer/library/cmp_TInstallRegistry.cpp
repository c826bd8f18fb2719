// The registry install component (see the header).
#include "installer/library/cmp_TInstallRegistry.h"

#include <algorithm>

#include "host/PropertyRegistry.h"
#include "installer/library/InstallJournal.h"
#include "installer/library/cmp_TPathSpecifier.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

const char* const EntryTypeNames[] = {"retText", "retInteger", "retBoolean"};
const char* const KeySpecifierNames[] = {"ksAbsolute", "ksCompanyName", "ksProductName", "ksVersion"};
const char* const RootKeyNames[] = {"hkClassesRoot", "hkCurrentConfig", "hkCurrentUser",
                                    "hkDynData",     "hkLocalMachine",  "hkUsers"};

// Registers both classes at static initialisation. The && chains them so that both run, and the
// constant is never read. Stored data that leaves out KeySpecifierType or RootKey gets ksAbsolute
// and hkLocalMachine.
[[maybe_unused]] const bool kTInstallRegistryPublished =
    Publish<TRegistryEntry, TCollectionItem>()
        .Boolean("Boolean", &TRegistryEntry::Boolean, &TRegistryEntry::SetBoolean)
        .Enum("EntryType", &TRegistryEntry::EntryType, &TRegistryEntry::SetEntryType, EntryTypeNames)
        .String("Ident", &TRegistryEntry::Ident, &TRegistryEntry::SetIdent)
        .Integer("Integer", &TRegistryEntry::Integer, &TRegistryEntry::SetInteger)
        .Component("PathSpecifier", &TRegistryEntry::PathSpecifier, &TRegistryEntry::SetPathSpecifier)
        .String("Text", &TRegistryEntry::Text, &TRegistryEntry::SetText) &&
    Publish<TInstallRegistry, TInstallObject>()
        .Collection("Entries", &TCustomInstallRegistry::Entries)
        .String("Key", &TCustomInstallRegistry::Key, &TCustomInstallRegistry::SetKey)
        .Enum("KeySpecifierType", &TCustomInstallRegistry::KeySpecifierType,
              &TCustomInstallRegistry::SetKeySpecifierType, KeySpecifierNames)
        .Default(ksAbsolute)
        .Enum("RootKey", &TCustomInstallRegistry::RootKey, &TCustomInstallRegistry::SetRootKey, RootKeyNames)
        .Default(hkLocalMachine);

// A function-local static list is built on first use, so constructors that run during static
// initialisation can already add to it. Each registry adds itself when constructed and removes
// itself when destroyed.
std::vector<TCustomInstallRegistry*>& Registries() {
    static std::vector<TCustomInstallRegistry*> list;
    return list;
}

// Needed only by keys derived from the install root. Raises IEInstallRegistry when no root is
// current, before the caller changes anything.
IInstallRoot& RequireRoot() {
    IInstallRoot* root = CurrentInstall();
    if (!root) throw IEInstallRegistry("There is no TInstall component in your project");
    return *root;
}

}  // namespace

const std::vector<TCustomInstallRegistry*>& InstallRegistryList() { return Registries(); }

// ---------------------------------------------------------------- TRegistryEntry

TCustomInstallRegistry* TRegistryEntry::InstallRegistry() const {
    // The entry reaches its registry through the collection holding it. It is null when the entry
    // sits in no TRegistryEntries.
    auto* entries = dynamic_cast<TRegistryEntries*>(Collection());
    return entries ? entries->Registry() : nullptr;
}

// An entry with no registry never counts as loading, so its setters apply the type rules.
bool TRegistryEntry::Loading() const {
    TCustomInstallRegistry* registry = InstallRegistry();
    return registry && registry->ComponentState().Contains(csLoading);
}

// Outside loading, setting a value also switches EntryType to match. While loading, all three
// values are restored and EntryType keeps its stored value, whatever order the properties are read
// in.
void TRegistryEntry::SetText(const std::string& value) {
    FText = value;
    if (!Loading()) FEntryType = retText;
}
void TRegistryEntry::SetInteger(int32_t value) {
    FInteger = value;
    if (!Loading()) FEntryType = retInteger;
}
void TRegistryEntry::SetBoolean(bool value) {
    FBoolean = value;
    if (!Loading()) FEntryType = retBoolean;
}

// Outside loading, a specifier is first checked against the registry. The text then becomes "%p"
// and the type retText; setting null keeps the text but still forces retText. FreeNotification
// makes Notification below clear the entry when the specifier is removed.
void TRegistryEntry::SetPathSpecifier(TCustomPathSpecifier* value) {
    TCustomInstallRegistry* registry = InstallRegistry();
    if (Loading()) {
        FPathSpecifier = value;
    } else {
        if (value) value->ValidateUser(registry);
        FPathSpecifier = value;
        if (value) FText = "%p";
        FEntryType = retText;
    }
    if (value && registry) value->FreeNotification(registry);
}

// Without a specifier the stored text is written unchanged. With one, the text and the specifier's
// path, resolved for this registry, go to TPathSpecifier::ExpandText.
std::string TRegistryEntry::ExpandedText() const {
    if (!FPathSpecifier) return FText;
    return TPathSpecifier::ExpandText(FText, FPathSpecifier->GetPath(InstallRegistry()));
}

// Copies the fields directly, bypassing the setters, so the source's EntryType survives the copy.
void TRegistryEntry::Assign(const TPersistent* Source) {
    if (auto* other = dynamic_cast<const TRegistryEntry*>(Source)) {
        FEntryType = other->FEntryType;
        FIdent = other->FIdent;
        FText = other->FText;
        FInteger = other->FInteger;
        FBoolean = other->FBoolean;
        FPathSpecifier = other->FPathSpecifier;
        return;
    }
    TCollectionItem::Assign(Source);
}

// An owner is required, since entries find their registry, and through it the loading state, via
// FRegistry.
TRegistryEntries::TRegistryEntries(TCustomInstallRegistry* AOwner)
    : TCollection(ItemClassOf<TRegistryEntry>(), AOwner), FRegistry(AOwner) {
    if (!AOwner) throw IERegistryEntries("Cannot create a TRegistryEntries component with a Nil Owner");
}

// ---------------------------------------------------------------- TCustomInstallRegistry

TCustomInstallRegistry::TCustomInstallRegistry(TComponent* AOwner)
    : TInstallObject(AOwner, rtInstallRegistry), FEntries(std::make_unique<TRegistryEntries>(this)) {
    Registries().push_back(this);
}

TCustomInstallRegistry::~TCustomInstallRegistry() {
    auto& list = Registries();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Copies the given items into the owned collection; the pointer itself is not kept.
void TCustomInstallRegistry::SetEntries(const TRegistryEntries* value) { FEntries->Assign(value); }

// Only an absolute key is stored. For the other specifier types the key is built from the install
// root, and any value set here becomes empty.
void TCustomInstallRegistry::SetKey(const std::string& value) {
    FKey = FKeySpecifierType == ksAbsolute ? value : std::string();
}

// Leaving ksAbsolute outside loading needs an install root. It clears the key and forces the root
// to hkLocalMachine, because derived keys live under \SOFTWARE.
void TCustomInstallRegistry::SetKeySpecifierType(TKeySpecifier value) {
    if (!Loading() && value != ksAbsolute) {
        RequireRoot();
        FKey.clear();
        FRootKey = hkLocalMachine;
    }
    FKeySpecifierType = value;
}

// An absolute key only loses a trailing backslash. With company C, product P and version 1.0,
// ksProductName gives "\SOFTWARE\C\P" and ksVersion gives "\SOFTWARE\C\P\1.0".
std::string TCustomInstallRegistry::GetFullKey() const {
    if (FKeySpecifierType == ksAbsolute) return RemoveBackslash(FKey);
    IInstallRoot& root = RequireRoot();
    std::string key = "\\SOFTWARE\\" + root.CompanyName();
    if (FKeySpecifierType == ksCompanyName) return key;
    key += "\\" + root.ProductName();
    if (FKeySpecifierType == ksProductName) return key;
    return key + "\\" + root.Version();
}

// The value is noted in the journal before the key is opened, so a failing write is still noted.
// The key is created if missing. A boolean is stored as the integer 1 or 0.
void TCustomInstallRegistry::WriteEntry(const TRegistryEntry& entry, const std::string& key) {
    if (TInstallJournal* journal = ActiveInstallJournal())
        journal->NoteRegistryValue(static_cast<int>(FRootKey), key, entry.Ident());
    TfrnmRegistry registry;
    SetRegistryRootByIndex(registry, static_cast<int>(FRootKey));
    if (!registry.OpenKey(key, true))
        throw IERegistryEntry("%s cannot create the key %s in the registry", {Name(), key});
    switch (entry.EntryType()) {
        case retText: registry.WriteString(entry.Ident(), entry.ExpandedText()); break;
        case retInteger: registry.WriteInteger(entry.Ident(), entry.Integer()); break;
        case retBoolean: registry.WriteInteger(entry.Ident(), entry.Boolean() ? 1 : 0); break;
    }
}

void TCustomInstallRegistry::InstallObjects() {
    // FWritten is cleared for each run, so the record lists only this run's writes.
    FWritten.clear();
    const std::string key = GetFullKey();
    // The keys above the component's own that its writes create: the record lists them too.
    FCreatedParents = MissingRegistryKeys(static_cast<int>(FRootKey), key);
    // When the key exists already, the list is empty and nothing is dropped.
    if (!FCreatedParents.empty()) FCreatedParents.pop_back();
    for (int i = 0; i < FEntries->Count(); ++i) {
        TRegistryEntry* entry = FEntries->Items(i);
        bool proceed = true;
        if (OnBeforeWriteEntry) OnBeforeWriteEntry(this, entry, proceed);
        // An entry vetoed by OnBeforeWriteEntry is neither written nor recorded.
        if (!proceed) continue;
        WriteEntry(*entry, key);
        FWritten.push_back({entry->Ident(), entry->ExpandedText()});
    }
    TInstallObject::InstallObjects();
}

// When nothing was written, nothing is recorded. Otherwise the key is derived again, so the
// install root must still give the same names.
void TCustomInstallRegistry::WriteUninstallInfo(const std::string& RecordKey) {
    if (FWritten.empty()) return;
    AddUninstallRegistryKey(RecordKey, GetFullKey(), static_cast<int>(FRootKey), FWritten);
    AddUninstallCreatedKeys(RecordKey, static_cast<int>(FRootKey), FCreatedParents);
}

// The base handling runs first; only the dcProcessRegistry code processes the component.
void TCustomInstallRegistry::DoDialogEvent(TInstallContainer* Sender, int Code, TObject* Parameter) {
    TInstallObject::DoDialogEvent(Sender, Code, Parameter);
    if (Code == dcProcessRegistry) Process();
}

void TCustomInstallRegistry::RemoveReferences(TComponent* AComponent) {
    TInstallObject::RemoveReferences(AComponent);
    // The install root goes away (it leaves the current-root slot before its container part ends).
    if (FKeySpecifierType != ksAbsolute &&
        (!CurrentInstall() || CurrentInstall()->RootContainer() == AComponent))
        FKeySpecifierType = ksAbsolute;
}

void TCustomInstallRegistry::Notification(TComponent* AComponent, TOperation Operation) {
    TInstallObject::Notification(AComponent, Operation);
    // Only removals matter. FEntries is checked because it may be null.
    if (Operation != opRemove || !FEntries) return;
    for (int i = 0; i < FEntries->Count(); ++i)
        if (FEntries->Items(i)->PathSpecifier() == AComponent) FEntries->Items(i)->ForgetPathSpecifier();
}

}  // namespace ostra
