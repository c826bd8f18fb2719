// The pending operations and the restart.
#include "installer/library/MachineRestart.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/SysUtils.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Exceptions.h"
#include "platform/LastError.h"
#include "platform/Machine.h"
#include "platform/Registry.h"

namespace ostra {

using namespace platform;

namespace {

// Each pending operation is one value below this key, so deleting the key withdraws every recorded
// operation at once.
constexpr const char* PendingKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\PendingFileRenameOperations";

// A version lookup that throws counts as not 9x, so the registry path of the NT family is taken.
bool IsNineX() {
    try {
        return Win9xFamily.Contains(GetWindowsVersionCode());
    } catch (const Exception&) {
        return false;
    }
}

// Runs one file operation and reports it.
void Perform(TRestartReport& report, const TPendingOperation& op) {
    // A deletion of a folder removes it when it is empty, as Windows does.
    bool ok = op.Target.empty() ? (WinDirectoryExists(op.Source) ? WinRemoveDir(op.Source) : WinDeleteFile(op.Source))
                                : WinMoveFileEx(op.Source, op.Target, op.Replace ? WinMoveReplaceExisting | WinMoveCopyAllowed
                                                                                : WinMoveCopyAllowed);
    // Used only in the failure line; the success line uses the past tense instead.
    std::string what = op.Target.empty() ? "delete " + op.Source : "move " + op.Source + " to " + op.Target;
    if (ok) {
        report.Lines.push_back(op.Target.empty() ? "deleted " + op.Source : "moved " + op.Source + " to " + op.Target);
    } else {
        // The reason comes from the last error the failed file call left; the run does not stop
        // here, it only marks the report as failed.
        report.Lines.push_back("could not " + what + ": " + SysErrorMessage(GetLastError()));
        report.Failed = true;
    }
}

// The operations of "[rename]" in WININIT.INI, in order.
std::vector<TPendingOperation> WininitOperations(const std::string& native) {
    // A missing or unreadable file yields no lines, so the result is empty.
    std::vector<TPendingOperation> ops;
    std::ifstream in(native, std::ios::binary);
    bool inRename = false;
    for (std::string line; std::getline(in, line);) {
        // Lines written with CR LF lose the CR, so the trimmed text and the section match work
        // either way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string text = Trim(line);
        // Every section header resets the state, and only "[rename]", matched without regard to
        // case, turns it on; lines after "[other]" are ignored until the next "[rename]".
        if (!text.empty() && text[0] == '[') {
            inRename = SameText(text, "[rename]");
            continue;
        }
        size_t eq = text.find('=');
        if (!inRename || eq == std::string::npos) continue;
        std::string target = Trim(text.substr(0, eq)), source = Trim(text.substr(eq + 1));
        if (source.empty()) continue;
        // The left side is the target: "C:\A.DLL=C:\A.NEW" moves C:\A.NEW over C:\A.DLL, replacing
        // it, while "NUL=C:\X" becomes a deletion with an empty target.
        ops.push_back({source, SameText(target, "NUL") ? "" : target, true});
    }
    return ops;
}

// Runs the RunOnce entries of one root, deleting each before it runs.
void RunOnce(TRestartReport& report, HKEY root, uint32_t waitMs) {
    // When the RunOnce key cannot be opened for writing, this root has nothing to run.
    HKEY key = 0;
    if (RegistryOpenKey(root, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", RegistryAccess::ReadWrite, key) != regOk)
        return;
    std::vector<std::string> names;
    RegistryValueNames(key, names);
    for (const std::string& name : names) {
        RegistryValue value;
        // Each value is deleted before its program starts, so it runs at most once; a value that
        // cannot be read or deleted is skipped and stays.
        if (RegistryQueryValue(key, name, value) != regOk || RegistryDeleteValue(key, name) != regOk) continue;
        // Values that are not strings are still deleted but never run.
        if (value.Type != regString) continue;
        TProgramLauncher launcher(nullptr);
        std::string program, parameters;
        SplitProgramFromCommandLine(value.Data, program, parameters);
        launcher.SetFileName(program);
        launcher.SetParameters(parameters);
        try {
            int exitCode = 0;
            if (launcher.ExecuteAndWait(waitMs, exitCode)) {
                report.Lines.push_back("ran " + value.Data + ": exit code " + std::to_string(exitCode));
            } else {
                // The wait is reported in whole seconds: the default 600000 ms reads "600
                // seconds".
                report.Lines.push_back("still running after " + std::to_string(waitMs / 1000) + " seconds: " + value.Data);
                report.Failed = true;
            }
        } catch (const EProgramLauncherFailed& e) {
            report.Lines.push_back("could not run " + value.Data + ": " + e.Message());
            report.Failed = true;
        }
    }
    RegistryCloseKey(key);
}

}  // namespace

// This is the inverse of IsNineX, so a failed version lookup counts as supported.
bool PendingOperationsSupported() { return !IsNineX(); }

bool AddPendingOperation(const std::string& source, const std::string& target, bool replace) {
    HKEY key = 0;
    // The key is created when it is missing, since it goes away after each restart.
    if (RegistryCreateKey(HKEY_LOCAL_MACHINE, PendingKey, key) != regOk) return false;
    // A name of its own for every operation: the time in nanoseconds and the process.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    char name[48];
    snprintf(name, sizeof name, "%016llx-%x",
             static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
             static_cast<unsigned>(getpid()));
    // With source "C:\a.tmp", target "C:\a.dll" and replace, the data is "C:\a.tmp", zero,
    // "!C:\a.dll", zero; a deletion (empty target) never gets the "!", even with replace set.
    std::string data = source + '\0' + (replace && !target.empty() ? "!" : "") + target + '\0';
    bool ok = RegistrySetValue(key, name, RegistryValue::Binary(data)) == regOk;
    RegistryCloseKey(key);
    return ok;
}

std::vector<TPendingOperation> PendingOperations() {
    std::vector<TPendingOperation> ops;
    HKEY key = 0;
    if (RegistryOpenKey(HKEY_LOCAL_MACHINE, PendingKey, RegistryAccess::Read, key) != regOk) return ops;
    std::vector<std::string> names;
    RegistryValueNames(key, names);
    for (const std::string& name : names) {
        RegistryValue value;
        if (RegistryQueryValue(key, name, value) != regOk) continue;
        // Values without a zero byte do not follow the layout and are skipped.
        size_t cut = value.Data.find('\0');
        if (cut == std::string::npos) continue;
        TPendingOperation op;
        op.Source = value.Data.substr(0, cut);
        std::string target = value.Data.substr(cut + 1);
        if (!target.empty() && target.back() == '\0') target.pop_back();
        op.Replace = !target.empty() && target[0] == '!';
        op.Target = op.Replace ? target.substr(1) : target;
        ops.push_back(op);
    }
    RegistryCloseKey(key);
    return ops;
}

bool RemovePendingOperation(const std::string& source, const std::string& target) {
    // Both paths are expanded to the recorded form; an empty target stays empty, so it still
    // matches deletions.
    const std::string from = WinExpandFileName(source), to = target.empty() ? "" : WinExpandFileName(target);
    HKEY key = 0;
    // A missing key means nothing is recorded, which counts as already withdrawn.
    if (RegistryOpenKey(HKEY_LOCAL_MACHINE, PendingKey, RegistryAccess::ReadWrite, key) != regOk) return true;
    std::vector<std::string> names;
    RegistryValueNames(key, names);
    std::string found;
    for (const std::string& name : names) {
        RegistryValue value;
        if (RegistryQueryValue(key, name, value) != regOk) continue;
        const size_t cut = value.Data.find('\0');
        if (cut == std::string::npos) continue;
        std::string recorded = value.Data.substr(cut + 1);
        if (!recorded.empty() && recorded.back() == '\0') recorded.pop_back();
        if (!recorded.empty() && recorded[0] == '!') recorded.erase(0, 1);
        // Each match overwrites `found`, so only the last match in listing order is deleted.
        if (SameText(value.Data.substr(0, cut), from) && SameText(recorded, to)) found = name;
    }
    // No match counts as success, as does a deletion that succeeds.
    const bool removed = found.empty() || RegistryDeleteValue(key, found) == regOk;
    // The names are listed again after the deletion to find out whether the key is now empty.
    names.clear();
    RegistryValueNames(key, names);
    RegistryCloseKey(key);
    // The key goes with its last operation, as after a restart.
    if (names.empty()) RegistryDeleteKey(HKEY_LOCAL_MACHINE, PendingKey);
    return removed;
}

TRestartReport PerformMachineRestart(uint32_t runOnceWaitMs) {
    TRestartReport report;
    EnsureMachinePrepared();
    if (IsNineX()) {
        std::string wininit = WinWindowsDir() + "\\WININIT.INI";
        if (WinFileExists(wininit)) {
            for (const TPendingOperation& op : WininitOperations(WinToNative(wininit))) Perform(report, op);
            // Renaming the file (over any older WININIT.BAK) keeps its operations from running at
            // the next restart.
            WinMoveFileEx(wininit, WinWindowsDir() + "\\WININIT.BAK", WinMoveReplaceExisting);
        }
    } else {
        for (const TPendingOperation& op : PendingOperations()) Perform(report, op);
        // The record goes as the value Windows keeps it in goes.
        RegistryDeleteKey(HKEY_LOCAL_MACHINE, PendingKey);
    }
    // The restart requests are cleared after the file operations and before any RunOnce program
    // starts.
    ClearRestartRequests();
    // The HKEY_LOCAL_MACHINE entries run before those of HKEY_CURRENT_USER, and each program gets
    // the full wait.
    RunOnce(report, HKEY_LOCAL_MACHINE, runOnceWaitMs);
    RunOnce(report, HKEY_CURRENT_USER, runOnceWaitMs);
    return report;
}

}  // namespace ostra
