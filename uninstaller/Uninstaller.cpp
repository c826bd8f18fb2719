// The removal sequence and its steps.
#include "uninstaller/Uninstaller.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/Collation.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/routines_ActiveX.h"
#include "installer/library/routines_Exceptions.h"
#include "installer/library/routines_Reboot.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/WinMachine.h"
#include "platform/File.h"
#include "uninstaller/IniText.h"
#include "uninstaller/RemovalArea.h"
#include "uninstaller/WinBde.h"

namespace ostra {

namespace {

constexpr const char* BorlandKey = "\\Software\\Borland";
constexpr const char* BorlandLw32Key = "\\Software\\Borland\\BLW32";

// A view for a removal that no window watches.
class TNoView : public IUninstallView {
public:
    void StepStarted(TRemovalStep) override {}
    void StepDone(TRemovalStep) override {}
    void ShowProgress(bool) override {}
    void SetProgress(int) override {}
    void Repaint() override {}
};

// The framework's plain message box: the text and OK.
void ShowMessage(const std::string& text) { MessageDlg(text, mtCustom, TMsgDlgButtons{mbOK}); }

// The folder part of a path, without its trailing backslash ("" when there is none).
std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? "" : path.substr(0, cut);
}

bool KeyExists(int rootIndex, const std::string& key) {
    TfrnmRegistry registry;
    SetRegistryRootByIndex(registry, rootIndex);
    return registry.KeyExists(key);
}

// True when the key has neither values nor subkeys (false when it cannot be opened).
bool KeyIsEmpty(TfrnmRegistry& registry) {
    TStringList values;
    registry.GetValueNames(values);
    return values.Count() == 0 && !registry.HasSubKeys();
}

// The program the command line of a record's "UninstallString" starts, found the Windows way; ""
// when the record has none or names no existing file.
std::string ProgramOfRecord(const std::string& recordKey) {
    std::string program, parameters;
    SplitProgramFromCommandLine(ReadRegistryString(LocalMachineIndex, recordKey, "UninstallString", ""), program,
                                parameters);
    return !Trim(program).empty() && WinFileExists(program) ? program : "";
}

// True when two Windows-form paths name one file.
bool SameWinFile(const std::string& a, const std::string& b) { return platform::SameFile(WinToNative(a), WinToNative(b)); }

// True when two files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream first(WinToNative(a), std::ios::binary), second(WinToNative(b), std::ios::binary);
    if (!first || !second) return false;
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// The size of a file in bytes; -1 when it cannot be had.
int64_t FileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(WinToNative(path), error);
    return error ? -1 : static_cast<int64_t>(size);
}

}  // namespace

TUninstaller::TUninstaller(const std::vector<std::string>& productWords, std::string programPath, IUninstallView* view)
    : FProgramPath(std::move(programPath)), FView(view) {
    if (!FView) {
        FNoView = std::make_unique<TNoView>();
        FView = FNoView.get();
    }
    if (productWords.empty()) throw Exception("Please remove this software from the Add/Remove Programs from the Control Panel");
    for (const std::string& word : productWords) FProductName += (FProductName.empty() ? "" : " ") + word;
    // The name is one key below the list of records: a blank name, a path or a dot name would make
    // the record key the list itself or another product's record. The name must be one whose record
    // is there, spelt as the record's command gives it (trimmed): a removal over a missing record
    // would remove nothing but this program, the uninstaller of the product that is installed.
    const std::string name = Trim(FProductName);
    FRecordKey = Trim(UninstallKeyPrefix + FProductName);
    if (name.empty() || name == "." || name == ".." || FProductName.find('\\') != std::string::npos ||
        name != FProductName || !KeyExists(LocalMachineIndex, FRecordKey))
        throw Exception(Format("\"%s\" is not the name of an installed product", {FProductName}));
    // The uninstaller the record's command starts: the one that goes at the end (this program,
    // unless it was started for another product's record).
    FRecordedProgram = ProgramOfRecord(FRecordKey);
    if (FRecordedProgram.empty()) FRecordedProgram = FProgramPath;
}

void TUninstaller::Run() {
    try {
        RunSteps();
    } catch (...) {
        SaveLog();
        throw;
    }
    const std::string said = RemoveProgramFile();
    SaveLog();
    ShowMessage(said);
}

void TUninstaller::RunSteps() {
    FView->StepStarted(rsAliases);
    RemoveAliases();
    FView->StepDone(rsAliases);

    // The two steps with a progress bar hide it again also when they fail.
    auto withProgress = [this](TRemovalStep step, void (TUninstaller::*body)()) {
        FView->ShowProgress(true);
        FView->StepStarted(step);
        try {
            (this->*body)();
        } catch (...) {
            FView->ShowProgress(false);
            throw;
        }
        FView->ShowProgress(false);
        FView->StepDone(step);
    };
    withProgress(rsActiveX, &TUninstaller::RemoveActiveXComponents);
    withProgress(rsFiles, &TUninstaller::RemoveFiles);

    FView->StepStarted(rsINIFiles);
    RemoveINIEntries();
    FView->StepDone(rsINIFiles);
    FView->StepStarted(rsBDE);
    RemoveBDE();
    FView->StepDone(rsBDE);

    RemoveEmptyFolders();

    FView->StepStarted(rsRegistry);
    if (!RemoveRegistryEntries()) ShowMessage("Some or all of the registry keys could not could not be removed");
    FView->StepDone(rsRegistry);
    FView->Repaint();

    DeleteRegistryKeyTree(LocalMachineIndex, FRecordKey);
}

void TUninstaller::RemoveAliases() {
    // The engine's configuration is written back when aliases go: only where removal may act.
    const std::string config = ReadRegistryString(LocalMachineIndex, BdeEngineKey, BdeConfigFileValue, "");
    if (!config.empty() && !MayRemove(config)) return;
    if (DbiInitFn(DbiInterfaceVersion, nullptr) != dbiOk) return;
    std::vector<std::string> aliases = ReadUninstallRecord(FRecordKey).Aliases;
    for (const std::string& alias : aliases) DbiDeleteAlias(nullptr, CharToOem(alias));
    DeleteRegistryKeyTree(LocalMachineIndex, Part("Aliases"));
    if (!aliases.empty()) DbiCfgSave(nullptr, nullptr, true);
    DbiExit();
}

void TUninstaller::RemoveActiveXComponents() {
    if (!KeyExists(LocalMachineIndex, Part("ActiveX"))) return;
    std::vector<TUninstallRecord::ActiveXFile> files = ReadUninstallRecord(FRecordKey).ActiveX;
    for (size_t i = 0; i < files.size(); ++i) {
        Progress(i, files.size());
        std::string path = files[i].Path;
        if (!Trim(path).empty() && !MayRemove(path)) continue;
        RemoveLeftTempFiles(FolderOf(path));
        if (!SharedFileGoes(path, true) || Trim(path).empty() || !MayRemove(path)) continue;
        Unregister(path, files[i].Kind);
        NoteFolder(path);
        if (WinFileExists(path)) DeleteRecordedFile(path);
    }
    DeleteRegistryKeyTree(LocalMachineIndex, Part("ActiveX"));
}

void TUninstaller::RemoveFiles() {
    const TUninstallRecord record = ReadUninstallRecord(FRecordKey);
    const std::vector<std::string>& files = record.Files;
    for (size_t i = 0; i < files.size(); ++i) {
        Progress(i, files.size());
        std::string path = files[i];
        if (!Trim(path).empty() && !MayRemove(path)) continue;
        RemoveLeftTempFiles(FolderOf(path));
        if (HoldsChanges(path, record)) {
            FLog.push_back("Kept " + path + ": it holds changes");
            continue;
        }
        if (!SharedFileGoes(path, false) || Trim(path).empty() || !MayRemove(path) || !WinFileExists(path)) continue;
        NoteFolder(path);
        DeleteRecordedFile(path);
    }
    // The subkeys the files came from: "Files", then "Files1" ... while the next one exists.
    for (int k = 0; k == 0 || KeyExists(LocalMachineIndex, Part("Files") + std::to_string(k)); ++k)
        DeleteRegistryKeyTree(LocalMachineIndex, Part("Files") + (k ? std::to_string(k) : ""));
}

void TUninstaller::RemoveINIEntries() {
    if (!KeyExists(LocalMachineIndex, Part("INIFiles"))) return;
    const TUninstallRecord record = ReadUninstallRecord(FRecordKey);
    for (const TUninstallRecord::IniFile& ini : record.IniFiles) {
        if (ini.FilePath.empty() || !MayRemove(ini.FilePath)) continue;
        TIniText text;
        if (!ini.Sections.empty() && text.LoadFromFile(ini.FilePath)) {
            bool changed = false;
            for (const auto& [section, keys] : ini.Sections) changed = text.RemoveKeys(section, keys) || changed;
            if (changed && !text.SaveToFile(ini.FilePath))
                throw EIniFileException(Format("Unable to write to %s", {ini.FilePath}));
        }
        if (FileSize(ini.FilePath) != 0) continue;
        NoteFolder(ini.FilePath);
        DeleteRecordedFile(ini.FilePath);
        std::string folder = FolderOf(ini.FilePath);
        if (!folder.empty() && WinDirectoryExists(folder) && WinFolderEntries(folder).empty() && FolderMayGo(folder, record))
            RemoveRecordedFolder(folder);
    }
    DeleteRegistryKeyTree(LocalMachineIndex, Part("INIFiles"));
}

void TUninstaller::RemoveBDE() {
    TUninstallRecord record = ReadUninstallRecord(FRecordKey);
    if (!record.HasBde || !KeyExists(LocalMachineIndex, BdeEngineKey)) return;
    int32_t useCount = 0;
    if (!TryStrToInt(ReadRegistryString(LocalMachineIndex, BdeEngineKey, BdeUseCountValue, ""), useCount))
        useCount = ReadRegistryInteger(LocalMachineIndex, BdeEngineKey, BdeUseCountValue, 0);
    std::string configFile = ReadRegistryString(LocalMachineIndex, BdeEngineKey, BdeConfigFileValue, "");

    if (useCount - record.BdeEntries > 0) {
        WriteRegistryString(LocalMachineIndex, BdeEngineKey, BdeUseCountValue, IntToStr(useCount - record.BdeEntries));
        return;
    }
    if (MessageDlg("Uninstall has determined that the Borland Database Engine is no longer used by an application. "
                   "Is it o.k. to delete it?",
                   mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    if (!configFile.empty() && MayRemove(configFile)) {
        if (WinFileExists(configFile)) DeleteRecordedFile(configFile);
        NoteFolder(configFile);
    }
    DeleteRegistryKeyTree(LocalMachineIndex, BdeEngineKey);
    DeleteRegistryKeyTree(LocalMachineIndex, BorlandLw32Key);
    // The vendor's key goes only when nothing at all is left in it.
    TfrnmRegistry registry;
    registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(BorlandKey, false) && KeyIsEmpty(registry)) {
        registry.CloseKey();
        registry.DeleteKey(BorlandKey);
    }
}

void TUninstaller::RemoveEmptyFolders() {
    const TUninstallRecord record = ReadUninstallRecord(FRecordKey);
    FCreatedFolders = record.Folders;
    // A record that says which folders the installation created: those, whether a file in them
    // went or not. An older one: the folders of the files that went.
    std::vector<std::string> folders = record.HasFolders ? record.Folders : FFolders;
    // Deepest first; folders of one depth in the order listed.
    auto depth = [](const std::string& folder) { return std::count(folder.begin(), folder.end(), '\\'); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    for (const std::string& folder : folders) RemoveLeftTempFiles(folder);
    for (const std::string& folder : folders) {
        if (!WinDirectoryExists(folder)) continue;
        const std::vector<std::string> left = WinFolderEntries(folder);
        if (left.empty()) {
            if (FolderMayGo(folder, record)) RemoveRecordedFolder(folder);
            continue;
        }
        // What stays in a folder of the installation is said in the log; the folders that hold the
        // uninstaller itself follow it (RemoveProgramFile).
        if (record.HasFolders && !HoldsProgram(folder) && !WinIsMachineFolder(folder)) {
            std::string names;
            for (size_t i = 0; i < left.size() && i < 5; ++i) names += (i ? ", " : "") + left[i];
            if (left.size() > 5) names += ", ...";
            FLog.push_back("Kept " + folder + ": it still holds " + names);
        }
    }
}

bool TUninstaller::HoldsChanges(const std::string& Path, const TUninstallRecord& Record) {
    for (const TUninstallRecord::DataFile& file : Record.DataFiles)
        if (AnsiSameText(file.Path, Path)) return WinFileExists(Path) && !IsFileAsInstalled(Path, file.Size, file.Date);
    return false;
}

bool TUninstaller::FolderMayGo(const std::string& Folder, const TUninstallRecord& Record) {
    if (WinIsMachineFolder(Folder)) {
        FLog.push_back("Kept " + Folder + ": it is one of the machine's own folders");
        return false;
    }
    if (Record.HasFolders && std::none_of(Record.Folders.begin(), Record.Folders.end(),
                                          [&](const std::string& f) { return AnsiSameText(f, Folder); }))
        return false;
    return MayRemove(Folder);
}

bool TUninstaller::HoldsProgram(const std::string& Folder) const {
    const std::string inside = AnsiUpperCase(Folder) + "\\";
    return !FRecordedProgram.empty() && AnsiUpperCase(FRecordedProgram).rfind(inside, 0) == 0;
}

void TUninstaller::RemoveLeftTempFiles(const std::string& Folder) {
    if (Trim(Folder).empty() || !FSwept.insert(AnsiUpperCase(Folder)).second || !RemovalRefusal(Folder).empty()) return;
    for (const std::string& path : LeftRunTempFiles(Folder))
        if (MayRemove(path) && DeleteRecordedFile(path))
            FLog.push_back("Removed " + path + ": a setup stopped before its end left it");
}

std::string TUninstaller::ProductStillUsing(const std::string& Program) const {
    TStringList products;
    GetRegistrySubKeyNames(LocalMachineIndex, RemoveBackslash(UninstallKeyPrefix), products);
    for (int i = 0; i < products.Count(); ++i) {
        const std::string other = ProgramOfRecord(UninstallKeyPrefix + products.Strings(i));
        if (!AnsiSameText(products.Strings(i), FProductName) && !other.empty() && SameWinFile(other, Program))
            return products.Strings(i);
    }
    return "";
}

bool TUninstaller::DeleteRecordedFile(const std::string& Path) {
    std::string refusal;
    if (RemoveFileInArea(Path, refusal)) return true;
    if (!refusal.empty()) FLog.push_back("Skipped " + Path + ": " + refusal);
    return false;
}

bool TUninstaller::RemoveRecordedFolder(const std::string& Folder) {
    std::string refusal;
    if (RemoveFolderInArea(Folder, refusal)) return true;
    if (!refusal.empty()) FLog.push_back("Skipped " + Folder + ": " + refusal);
    return false;
}

bool TUninstaller::RemoveRegistryEntries() {
    if (!KeyExists(LocalMachineIndex, Part("RegistryKeys"))) return true;
    bool succeeded = true;
    std::vector<std::unique_ptr<TKeyInfoObject>> infos;
    TStringList keys;
    for (const TUninstallRecord::RegistryKey& entry : ReadUninstallRecord(FRecordKey).RegistryKeys) {
        if (!entry.Valid) {
            succeeded = false;
            continue;
        }
        auto info = std::make_unique<TKeyInfoObject>();
        info->Path = entry.Subkey;
        info->Root = entry.Root;
        info->ValueNames = entry.ValueNames;
        keys.AddObject(entry.Key, info.get());
        infos.push_back(std::move(info));
    }
    DeleteRecordedKeys(keys);
    DeleteRegistryKeyTree(LocalMachineIndex, Part("RegistryKeys"));
    return succeeded;
}

void TUninstaller::DeleteRecordedKeys(TStringList& Keys) {
    Keys.Sort();
    for (int i = Keys.Count() - 1; i >= 0; --i) {
        const std::string key = Keys.Strings(i);
        const auto* info = static_cast<const TKeyInfoObject*>(Keys.Objects(i));
        TfrnmRegistry registry;
        SetRegistryRootByIndex(registry, info->Root);
        if (!registry.OpenKey(key, false)) continue;
        for (const std::string& name : info->ValueNames) registry.DeleteValue(name);
        if (!KeyIsEmpty(registry)) continue;
        registry.CloseKey();
        registry.DeleteKey(key);
    }
}

std::string TUninstaller::RemoveProgramFile() {
    const std::string program = FRecordedProgram;
    // An uninstaller that another product's record names stays, so that its command still runs.
    if (const std::string user = ProductStillUsing(program); !user.empty()) {
        FLog.push_back("Kept " + program + ": the uninstall record of " + user + " names it");
        return Format("%s has been removed. Its uninstallation program stays: %s uses it.", {FProductName, user});
    }
    // Started for another product's record, this program stays; that product's own uninstaller
    // goes instead, when it is a copy of this one (anything else the record may name is left).
    const bool own = program == FProgramPath || SameWinFile(program, FProgramPath);
    if (!own && (!SameContent(program, FProgramPath) || !MayRemove(program))) {
        FLog.push_back("Kept " + program + ": it is not a copy of this uninstallation program");
        return Format("%s has been removed. Its uninstallation program stays.", {FProductName});
    }
    // The folders the installation created that hold the program, the innermost first.
    std::vector<std::string> folders;
    for (const std::string& folder : FCreatedFolders)
        if (HoldsProgram(folder) && !WinIsMachineFolder(folder) && RemovalRefusal(folder).empty()) folders.push_back(folder);
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string refusal;
    if (own ? WinDeleteFile(program) : DeleteRecordedFile(program)) {
        for (const std::string& folder : folders)
            if (!RemoveFolderInArea(folder, refusal)) break;
        return FProductName + " has finished removing itself";
    }
    DeleteFileOnReboot(program);
    // Each folder that holds nothing but the way to the program goes after it at the restart
    // (where Windows keeps delayed operations; "WININIT.INI" deletes files only).
    std::string inner = program;
    for (const std::string& folder : folders) {
        const std::vector<std::string> entries = WinFolderEntries(folder);
        if (entries.size() != 1 || !AnsiSameText(folder + "\\" + entries[0], inner) ||
            !WinMoveFileEx(folder, "", WinMoveDelayUntilReboot))
            break;
        inner = folder;
    }
    return "The uninstallation program for " + FProductName + " will be removed after you reboot your computer.";
}

std::string TUninstaller::LogFilePath() { return WinWindowsDir() + "\\uninstall.log"; }

bool TUninstaller::MayRemove(const std::string& Path) {
    const std::string refusal = RemovalRefusal(Path);
    if (refusal.empty()) return true;
    FLog.push_back("Skipped " + Path + ": " + refusal);
    return false;
}

void TUninstaller::SaveLog() const noexcept {
    if (FLog.empty()) return;
    try {
        std::string text;
        for (const std::string& line : FLog) text += FProductName + ": " + line + "\r\n";
        platform::File file;
        if (!file.Open(WinToNative(LogFilePath()), platform::FileAccess::Write, platform::FileShare::DenyWrite,
                       platform::FileCreate::OpenAlways, platform::FileLinks::Refuse))
            return;
        const int64_t end = file.Size();
        if (end >= 0) file.Write(end, text.data(), static_cast<int64_t>(text.size()));
    } catch (...) {
        // The removal itself is done; only the log is lost.
    }
}

void TUninstaller::NoteFolder(const std::string& Path) {
    std::string folder = AnsiUpperCase(FolderOf(Path));
    if (!folder.empty() && std::find(FFolders.begin(), FFolders.end(), folder) == FFolders.end()) FFolders.push_back(folder);
}

bool TUninstaller::ConfirmSharedFileDelete(const std::string& Path) {
    return MessageDlg(Format("Uninstall has determined that the file %s is no longer used by an application. "
                             "Is it o.k. to delete it?",
                             {Path}),
                      mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

bool TUninstaller::SharedFileGoes(std::string& Path, bool AskWithoutCount) {
    std::string valueName;
    int32_t count = 0;
    if (!LookUpSharedCount(Path, valueName, count)) return !AskWithoutCount || ConfirmSharedFileDelete(Path);
    Path = valueName;
    if (count >= 2) {
        WriteRegistryInteger(LocalMachineIndex, SharedDllsKey, valueName, count - 1);
        return false;
    }
    if (!ConfirmSharedFileDelete(Path)) return false;
    DeleteRegistryValue(LocalMachineIndex, SharedDllsKey, valueName);
    return true;
}

void TUninstaller::Unregister(const std::string& Path, const std::string& Kind) {
    if (!WinFileExists(Path)) return;
    if (Kind == "0") {
        CallDllRegistration(Path, true);
    } else if (Kind == "1") {
        TProgramLauncher launcher(nullptr);
        launcher.SetFileName(Path);
        launcher.SetParameters("/UNREGSERVER");
        // A server that cannot be started is not unregistered; the removal goes on, so that one
        // broken file cannot keep the product installed for good.
        try {
            launcher.Execute();
        } catch (const EProgramLauncherFailed&) {
        }
    }
}

void TUninstaller::Progress(size_t Index, size_t Count) {
    FView->SetProgress(Count <= 1 ? 0 : static_cast<int>(std::lround(100.0 * static_cast<double>(Index) / static_cast<double>(Count - 1))));
}

}  // namespace ostra
