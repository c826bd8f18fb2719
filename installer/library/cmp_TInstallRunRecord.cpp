// The install component's command line, its run record in the registry, the work left for the
// completion run after a restart, the RunOnce entry that starts that run, the completion run itself
// and the removal of the run record.
//
// The completion run removes each unfinished item from the record as soon as it has been handled,
// so a run that fails halfway leaves exactly the items still to do for the next start.
#include <cctype>
#include <cmath>
#include <cstring>

#include "host/SysUtils.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TInstall.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

// Parent of the run records; each record is a subkey named "Install" plus a number under it,
// always opened in the local-machine root.
const char* const InstallRunsKey = "\\SOFTWARE\\Tegu\\Install";
// A letter's position in this string is the TInstallOption it selects, so 'd' at index 2 selects
// option 2; the eight letters match the eight options the merge loop below walks.
const char* const OptionLetters = "bfderscn";  // by TInstallOption

// Holds one value per unfinished item, named by the item and carrying its code as text; it exists
// only beneath a registered run record.
std::string UnfinishedKey() { return RunRecordKey() + "\\Unfinished"; }

// Guards the unfinished-work routines: without a run record there is no key to keep the list
// under.
void RequireRunRecord() {
    if (RunRecordKey().empty())
        throw IEInstall("The TInstall could not either write or read unfinished business from the registry");
}

// Deletes the key when it opens and has no subkeys; true when it was deleted.
bool DeleteKeyIfEmpty(const std::string& path) {
    TfrnmRegistry registry;
    registry.SetRootKey(RootKeyOfIndex(LocalMachineIndex));
    if (!registry.OpenKey(path, false)) return false;
    const bool empty = !registry.HasSubKeys();
    registry.CloseKey();
    return empty && registry.DeleteKey(path);
}

}  // namespace

// Turns a parameter such as "-dC:\Out" into option 2 with the value "C:\Out": the letter after the
// dash or star picks the option, case-insensitively, and the rest of the text becomes its value. A
// repeated option keeps its last value. With skipInvalid, a parameter that would throw is dropped
// and the others still count; otherwise the first bad "-" parameter throws.
TInstallCommandLine ParseInstallCommandLine(const std::vector<std::string>& parameters, bool skipInvalid) {
    TInstallCommandLine result;
    for (const std::string& parameter : parameters) {
        if (skipInvalid) {
            try {
                // Each parameter is parsed on its own, so its exception drops only that parameter;
                // its options then merge into the result, and later parameters overwrite earlier
                // values.
                const TInstallCommandLine one = ParseInstallCommandLine({parameter});
                for (int option = 0; option < 8; ++option)
                    if (one.Has(static_cast<TInstallOption>(option))) {
                        result.Options.Include(static_cast<TInstallOption>(option));
                        result.Values[option] = one.Values[option];
                    }
            } catch (const IException&) {
            }
            continue;
        }
        auto invalid = [&parameter] {
            throw IException(
                "Invalid parameter <%s>. Valid command line parameters are: -b (Build), -d (Debug), -f (Transfer to "
                "floppies), -e (Called by self-extractor), -r (After reboot)",
                {parameter});
        };
        // Text shorter than two characters, or not starting with "-" or "*", is rejected.
        if (parameter.size() < 2 || (parameter[0] != '-' && parameter[0] != '*')) invalid();
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(parameter[1])));
        const char* found = std::strchr(OptionLetters, letter);
        // strchr also matches the terminating null, so a null second character would otherwise
        // give an index past the eight options.
        if (!found || letter == '\0') {
            // "*" options belong to the loading program ("*TODISK") and pass through.
            if (parameter[0] == '-') invalid();
            continue;
        }
        // The pointer difference is the letter's index; for example, 'r' gives option 4.
        const auto option = static_cast<TInstallOption>(found - OptionLetters);
        result.Options.Include(option);
        result.Values[option] = parameter.substr(2);
    }
    return result;
}

void TCustomInstall::ParseCommandLine() { FCommandLine = ParseInstallCommandLine(ApplicationParameters()); }

// Finds this setup program's run record by the program's size and last-write time and refreshes
// its LastRunDate and Path; with create it makes a new record when none matches. Returns the
// record's key path, or "" when the program or parent key cannot be opened, a write fails, or
// nothing matches and create is false. The stored path is not compared, so a moved program still
// finds its record.
std::string TCustomInstall::RegisterInstallRun(bool create) {
    const std::string program = SetupProgramPath();
    int64_t size = 0;
    TDateTime stamp = 0;
    {
        TWinFileStream file;
        if (!file.Open(program, platform::FileAccess::Read, platform::FileShare::DenyNone,
                       platform::FileCreate::OpenExisting))
            return "";
        size = file.Size();
        if (!WinGetLastWriteTime(program, stamp)) return "";
    }
    // Uses the run's start time when one is set, so records written in one run share it; otherwise
    // the current time.
    const TDateTime lastRun = InstallRunStartTime() != 0 ? InstallRunStartTime() : Now();

    TfrnmRegistry runs;
    runs.SetRootKey(RootKeyOfIndex(LocalMachineIndex));
    if (!runs.OpenKey(InstallRunsKey, true)) return "";
    TStringList names;
    runs.GetKeyNames(names);
    runs.CloseKey();

    for (int i = 0; i < names.Count(); ++i) {
        const std::string path = std::string(InstallRunsKey) + "\\" + names.Strings(i);
        TfrnmRegistry record;
        record.SetRootKey(RootKeyOfIndex(LocalMachineIndex));
        if (!record.OpenKey(path, false)) continue;
        double created = 0;
        int32_t recordedSize = 0;
        try {
            // Path is read only to prove it is present; a record missing any of the three values
            // is skipped.
            record.ReadString("Path");
            created = record.ReadDateTime("CreationDate");
            recordedSize = record.ReadInteger("Size");
        } catch (const std::exception&) {
            continue;  // a record that cannot be read is not this program's
        }
        // Both the write time (within 1e-7) and the size must agree for the record to count as
        // this program's.
        if (std::fabs(stamp - created) >= 1e-7 || recordedSize != size) continue;
        try {
            record.WriteDateTime("LastRunDate", lastRun);
            record.WriteString("Path", program);
        } catch (const std::exception&) {
            return "";
        }
        return path;
    }
    if (!create) return "";

    std::string name;
    // Takes the first unused number: with Install0 and Install2 present, the new record is
    // Install1.
    for (int n = 0;; ++n) {
        name = "Install" + std::to_string(n);
        if (names.IndexOf(name) < 0) break;
    }
    const std::string path = std::string(InstallRunsKey) + "\\" + name;
    try {
        TfrnmRegistry record;
        record.SetRootKey(RootKeyOfIndex(LocalMachineIndex));
        if (!record.OpenKey(path, true)) return "";
        record.WriteString("Path", program);
        record.WriteDateTime("LastRunDate", lastRun);
        record.WriteDateTime("CreationDate", stamp);
        record.WriteInteger("Size", static_cast<int32_t>(size));
        // A self-extracting run also stores where its archive lies: the source folder joined with
        // the self-extract value.
        if (FCommandLine.Has(ioSelfExtract))
            record.WriteString("SelfExtract", AddBackslash(FCommandLine.Value(ioSource)) + FCommandLine.Value(ioSelfExtract));
    } catch (const std::exception&) {
        return "";
    }
    return path;
}

// Adds or overwrites one item; a second call with the same name replaces its code, while the count
// still grows.
void TCustomInstall::AddUnfinished(const std::string& name, int code) {
    RequireRunRecord();
    ++FUnfinishedCount;
    WriteRegistryString(LocalMachineIndex, UnfinishedKey(), name, IntToStr(code));
}

// Fills list with "name;code" lines; an unreadable value yields "name;", which FinishAfterReboot
// rejects as an invalid entry. When the key is missing, the list stays empty.
void TCustomInstall::ReadUnfinished(TStrings& list) {
    RequireRunRecord();
    list.Clear();
    TfrnmRegistry registry;
    registry.SetRootKey(RootKeyOfIndex(LocalMachineIndex));
    if (!registry.OpenKey(UnfinishedKey(), false)) return;
    TStringList names;
    registry.GetValueNames(names);
    for (int i = 0; i < names.Count(); ++i) {
        std::string data;
        try {
            data = registry.ReadString(names.Strings(i));
        } catch (const std::exception&) {
        }
        list.Add(names.Strings(i) + ";" + data);
    }
}

void TCustomInstall::ClearUnfinished() {
    RequireRunRecord();
    DeleteRegistryKeyTree(LocalMachineIndex, UnfinishedKey());
}

// Gives the archive for a self-extracting run. With a loading program, it gives the source folder
// plus the second parameter (or the program's own file name). Otherwise it gives the setup program
// itself.
std::string TCustomInstall::SetupFilePath() const {
    if (FCommandLine.Has(ioSelfExtract)) return const_cast<TCustomInstall*>(this)->GetFullArchiveFile();
    if (FUseLoadingProgram) {
        // The loading program names the setup file as the second parameter.
        const std::vector<std::string>& parameters = ApplicationParameters();
        const std::string name = parameters.size() >= 2 ? parameters[1] : ExtractFileName(SetupProgramPath());
        return AddBackslash(InstallSourceFolder()) + name;
    }
    return SetupProgramPath();
}

// Builds the command the RunOnce entry starts after a restart; for a plain run of
// C:\Setup\setup.exe it is "C:\Setup\setup.exe" -r "-sC:\Setup". A self-extracting run adds "-e"
// with the archive's file name, and a cleanup run adds -c.
std::string TCustomInstall::RestartCommand() {
    const std::string setupFile = SetupFilePath();
    const std::string folder = RemoveBackslash(ExtractFileDir(setupFile));
    std::string command = "\"" + SetupProgramPath() + "\" -r ";
    if (FCommandLine.Has(ioSelfExtract)) command += "\"-e" + ExtractFileName(setupFile) + "\" ";
    command += "\"-s" + folder + "\"";
    if (FCommandLine.Has(ioCleanup)) command += " -c";
    return command;
}

void TCustomInstall::RegisterRunOnReboot() {
    if (!WriteRunOnceEntry("FernmoorUnfinished", RestartCommand(), true))
        throw IEInstall("Cannot register the install to be run on reboot in the RunOnce key in the registry");
    // Set only once the entry has been written, since a failed write throws first.
    FRestartRegistered = true;
}

// The completion run finds the run record without creating one, restores the saved language, then
// handles each unfinished item.
void TCustomInstall::FinishAfterReboot() {
    FInRun = true;
    SetRunRecordKey(RegisterInstallRun(false));
    if (TTranslator* translator = CurrentTranslator(); translator && !RunRecordKey().empty()) {
        const int32_t saved = ReadRegistryInteger(LocalMachineIndex, RunRecordKey(), "Language",
                                                  static_cast<int32_t>(translator->TranslateIntoLanguage()));
        // A saved number outside the translator's language range is ignored, leaving the current
        // language.
        if (saved >= 0 && saved <= flVietnamese) translator->SetTranslateIntoLanguage(static_cast<TFrnmLanguage>(saved));
    }
    TStringList items;
    ReadUnfinished(items);
    for (int i = 0; i < items.Count(); ++i) {
        const std::string& line = items.Strings(i);
        // The code follows the last ";": a file path may hold one itself.
        const size_t split = line.rfind(';');
        // For example, "C:\a;b.txt;1" splits at the last ";" into the file "C:\a;b.txt" and code
        // 1.
        const std::string name = line.substr(0, split);
        int32_t code = 0;
        if (split == std::string::npos || !TryStrToInt(Trim(line.substr(split + 1)), code))
            throw IEInstall("There is an invalid entry for the unfinished install list %s", {line});
        // Code 1 names a file to delete and code 0 a component whose own completion runs; any
        // other code is removed without action.
        if (code == 1) {
            WinDeleteFile(name);
        } else if (code == 0) {
            const std::vector<TInstallContainer*> components = InstallComponents();
            // Names match case-insensitively, and the install itself is excluded so it does not
            // call itself again.
            for (TInstallContainer* component : components)
                if (component != this && SameText(component->Name(), name)) component->FinishAfterReboot();
        }
        // Handled: the item leaves the record now, so a failure later repeats only what is left.
        DeleteRegistryValue(LocalMachineIndex, UnfinishedKey(), name);
    }
    // Removes the emptied Unfinished key itself before the run is reported good.
    ClearUnfinished();
    FinishGoodRun();
}

// Removes this run's record: for each subkey, the file its LocalFile value names (if any) is
// deleted, then the subkey, and finally the record key. RunRecordKey is then cleared, so the
// unfinished routines throw afterwards.
void TCustomInstall::CleanupRegistry() {
    if (RunRecordKey().empty()) return;
    TStringList subkeys;
    GetRegistrySubKeyNames(LocalMachineIndex, RunRecordKey(), subkeys);
    for (int i = 0; i < subkeys.Count(); ++i) {
        const std::string key = RunRecordKey() + "\\" + subkeys.Strings(i);
        const std::string local = ReadRegistryString(LocalMachineIndex, key, "LocalFile", "");
        if (!Trim(local).empty()) WinDeleteFile(local);
        DeleteRegistryKeyTree(LocalMachineIndex, key);
    }
    DeleteRegistryKeyTree(LocalMachineIndex, RunRecordKey());
    SetRunRecordKey("");
    // The run records' parents go when nothing else is left in them.
    if (DeleteKeyIfEmpty(InstallRunsKey)) {
        // These two keys are tried only after the run-records key was deleted, and each goes only
        // when it has no subkey left.
        DeleteKeyIfEmpty("\\SOFTWARE\\Tegu");
        DeleteKeyIfEmpty("\\Software\\Fernmoor");
    }
}

}  // namespace ostra
