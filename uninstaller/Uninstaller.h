// The removal of one installed product: the sequence that the uninstaller's "&Start" button runs
// over the product's uninstall record (installer/library/routines_UninstallRecord.h), and its
// steps. The window (program/UninstallForm.h) only shows what happens; everything it starts is
// here, so that the removal runs and is tested without a display.
//
// The sequence, in this order (each step reads its part of the record, undoes what it lists and
// deletes the part; all registry work is on HKEY_LOCAL_MACHINE unless a step says otherwise):
//   1. aliases     the database engine's aliases of "Aliases" are deleted (WinBde.h); not when
//                  the engine's configuration file lies where removal may not act (below)
//   2. ActiveX     the servers of "ActiveX": shared counts counted down, or the user asked; a
//                  server that goes is unregistered (in-process "0" through DllUnregisterServer,
//                  local "1" started with "/UNREGSERVER", type libraries "2" not at all) and deleted
//   3. files       the files of "Files", "Files1" ... (while the next one exists): shared counts
//                  counted down; a file without a count goes without a question. A file that the
//                  record's "DataFiles" lists (a database the user may change) and that no longer
//                  has the size and date it had as installed stays, logged ("Kept <path>: it
//                  holds changes"), with no count counted and no question
//   4. INI entries the recorded keys of "INIFiles" are removed from their sections (whole keys;
//                  the other lines stay in place, IniText.h); a file left empty is deleted, and its
//                  folder when that is then empty
//   5. engine      "BDE": the engine's "UseCount" counted down by the record's "Entries", or, when
//                  nothing else uses the engine and the user agrees, its configuration and keys
//                  deleted
//   6. folders     the folders the record's "Folders" lists as created by the installation are
//                  removed when empty, deepest first, so that a parent goes after its sub-folders;
//                  one left holding something is logged ("Kept <folder>: it still holds <names>",
//                  such as the settings the editor wrote beside itself). A record without that
//                  part (written before it existed) gives the folders noted on the way instead
//                  (the folder of each file that went, in upper case, each once). Never one of
//                  the machine's own folders (WinIsMachineFolder, WinMachine.h: drive roots, the
//                  Windows and system folders, Program Files ...), which is logged as kept
//   7. registry    the keys of "RegistryKeys": their recorded values deleted, then each key that is
//                  left empty, the longer paths first; a numbered entry that cannot be read or has
//                  a root outside 0..5 makes the step fail (the message below), the others still go
//   8. the record key is deleted with everything below it
//   9. the uninstaller's own file is deleted, or, while it is in use (the running program holds
//      it), deleted at the next restart (routines_Reboot.h); the last message says which. The
//      folders the installation created around it follow it, now or at the restart, as long as
//      they hold nothing else. The file is the one the record's "UninstallString" starts (this
//      program when the record names none that exists): an uninstaller started for another
//      product's record stays and deletes that product's own uninstaller instead, when that is a
//      copy of itself (else it keeps both, logged). An uninstaller that the record of another
//      product still names stays in any case (logged), so that product's command keeps working.
//
// Temporary files that install runs stopped before their end left (RunTempFiles.h) go from the
// folders of the record's files and folders, logged ("Removed <path>: ...").
//
// The product name comes from the command line: a blank one, "." or "..", or one holding a
// backslash would make the record key the list of all records or another product's record, and
// is refused as the missing name is; so is a name with blanks at its ends (the record's command
// gives the name trimmed) and a name that has no uninstall record (a typo, "*"): a removal over a
// missing record would remove only the program itself, the installed product's uninstaller.
//
// Shared counts (SharedDLLs, found under the short path first): 2 or more is written back minus
// one and the file stays; otherwise the user is asked "Uninstall has determined that the file %s
// is no longer used by an application. Is it o.k. to delete it?" and Yes deletes the count with
// the file. A count found under the short path makes the short path the file's path.
//
// Recorded paths: before a step touches a file, a folder or a server that the record (or the
// engine's key) names, the path is checked (RemovalArea.h); one that lies outside the machine's
// drives, climbs out of its folder with ".." or leads through a symbolic link is skipped without
// counting, asking, unregistering or deleting, and a line "Skipped <path>: <reason>" goes to the
// uninstaller's log: Log(), appended at the end of Run (also when a step raises) to the file
// "uninstall.log" in the machine's Windows folder, each line after the product name and ": ".
// Files and folders are then deleted through folder handles that follow no link, so a folder
// swapped for a link after the check stops the deletion too (also logged as skipped).
//
// Failures: files, folders and values that cannot be deleted stay without a word (a file in use
// simply stays). A count that cannot be written back (EIRCannotWriteValue) and an INI file that
// cannot be written (EIniFileException "Unable to write to %s") raise out of Run: the later steps
// do not run and the record stays.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/Exceptions.h"
#include "host/Object.h"

namespace ostra {

class TStringList;
struct TUninstallRecord;

// The steps the window shows, each with its check box.
enum TRemovalStep { rsAliases, rsActiveX, rsFiles, rsINIFiles, rsBDE, rsRegistry };

// What the removal tells its window.
class IUninstallView {
public:
    virtual ~IUninstallView() = default;
    // A step starts: its check box is shown and the window repainted.
    virtual void StepStarted(TRemovalStep Step) = 0;
    // A step ended: its check box is ticked.
    virtual void StepDone(TRemovalStep Step) = 0;
    // Shows the progress bar at 0, or hides it.
    virtual void ShowProgress(bool Visible) = 0;
    // Moves the progress bar (0..100) and repaints it.
    virtual void SetProgress(int Percent) = 0;
    // Repaints the window.
    virtual void Repaint() = 0;
};

// An INI file could not be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// One recorded registry key for the registry step: the numbered "RegistryKey" subkey it was
// read from, its root index and the names of its recorded values.
class TKeyInfoObject : public TObject {
public:
    std::string Path;
    int Root = 0;
    std::vector<std::string> ValueNames;
};

// The removal of one product.
class TUninstaller {
public:
    // productWords: the command line's parameters, joined with single blanks into the product
    // name; none raises Exception "Please remove this software from the Add/Remove Programs from
    // the Control Panel", a name that is no installed product's (above) Exception "\"<name>\" is
    // not the name of an installed product". programPath: the Windows-form path of the uninstaller's own
    // file. view (not owned; may be null) hears of the steps.
    TUninstaller(const std::vector<std::string>& productWords, std::string programPath, IUninstallView* view);

    const std::string& ProductName() const { return FProductName; }
    // "\Software\Microsoft\Windows\CurrentVersion\Uninstall\" and the product name, trimmed.
    const std::string& RecordKey() const { return FRecordKey; }
    // The folders noted so far, in upper case, in the order first noted.
    const std::vector<std::string>& Folders() const { return FFolders; }
    // The log so far: one line for each recorded path left alone, with the reason.
    const std::vector<std::string>& Log() const { return FLog; }
    // The Windows-form path of the log file the lines are appended to.
    static std::string LogFilePath();

    // The whole sequence (see above), ending with the last message.
    void Run();

    // The steps, each on its part of the record.
    void RemoveAliases();
    void RemoveActiveXComponents();
    void RemoveFiles();
    void RemoveINIEntries();
    void RemoveBDE();
    void RemoveEmptyFolders();
    // False when a recorded key could not be read or named no valid root.
    bool RemoveRegistryEntries();
    // Deletes the recorded values of the keys listed (each with its TKeyInfoObject), and each key
    // left without values and subkeys; the list is sorted without regard to case and walked from
    // the last item to the first, so a key goes before any key whose path is a prefix of it.
    static void DeleteRecordedKeys(TStringList& Keys);
    // Deletes the uninstaller's own file, or schedules it for the next restart; the message that
    // says which.
    std::string RemoveProgramFile();

    // Notes the folder of a path (its folder part, upper-cased, unless noted already).
    void NoteFolder(const std::string& Path);
    // Asks whether a shared file that no application uses any more may go.
    static bool ConfirmSharedFileDelete(const std::string& Path);

private:
    // The sequence up to the record's deletion (steps 1 to 8).
    void RunSteps();
    // True when the empty folder may be removed: not one of the machine's own folders (that is
    // logged), listed in the record's "Folders" when the record has that part, and a path removal
    // may act on.
    bool FolderMayGo(const std::string& Folder, const TUninstallRecord& Record);
    // True when the record lists the file in "DataFiles" and it is there with another size or date
    // than the installation gave it: the user changed it.
    static bool HoldsChanges(const std::string& Path, const TUninstallRecord& Record);
    // True when the uninstaller that goes at the end lies in the folder (or below it).
    bool HoldsProgram(const std::string& Folder) const;
    // Removes from the folder (once per folder) the temporary files that install runs stopped
    // before their end left there, where removal may act; each is logged.
    void RemoveLeftTempFiles(const std::string& Folder);
    // Another installed product whose record's command starts the program; "" when none.
    std::string ProductStillUsing(const std::string& Program) const;
    // Deletes a recorded file, or removes an empty folder, through folder handles
    // (RemovalArea.h); a link met on the way leaves it and is logged.
    bool DeleteRecordedFile(const std::string& Path);
    bool RemoveRecordedFolder(const std::string& Folder);
    // True when the recorded path may be touched; otherwise logs why it is skipped.
    bool MayRemove(const std::string& Path);
    // Appends the log's lines to the log file; a log that cannot be written is lost quietly.
    void SaveLog() const noexcept;
    // Counts a shared file down (see above); true when the file goes. A file without a count
    // goes, or, with askWithoutCount, is asked for. Path becomes the short path when the count
    // was found under it.
    bool SharedFileGoes(std::string& Path, bool AskWithoutCount);
    // Unregisters an ActiveX file that goes, by its kind.
    static void Unregister(const std::string& Path, const std::string& Kind);
    // Shows the progress of entry Index of Count.
    void Progress(size_t Index, size_t Count);
    std::string Part(const char* Name) const { return FRecordKey + "\\" + Name; }

    std::string FProductName, FRecordKey, FProgramPath;
    // The uninstaller the record's command starts (FProgramPath when it names none that exists).
    std::string FRecordedProgram;
    // The folders whose left temporary files were looked for, upper-cased.
    std::set<std::string> FSwept;
    std::vector<std::string> FFolders;
    // The folders the record says the installation created, read by the folder step.
    std::vector<std::string> FCreatedFolders;
    std::vector<std::string> FLog;
    IUninstallView* FView;
    std::unique_ptr<IUninstallView> FNoView;
};

}  // namespace ostra
