// The install run's journal: what the run changed on the machine while it installed, noted just
// before each change, so that a run that ends before the installation is complete (a cancel during
// the copy, a failure) can put the machine back as it found it. Without it such a run would leave
// files, folders, counts and an uninstall record without its uninstaller behind: things that no
// uninstall could find or remove.
//
// What is noted, and how it is undone (the last change first):
//   a folder the run made            removed when it is empty again
//   a file the run made              deleted
//   a file the run replaced          given back its earlier content: a copy of it is kept beside
//                                    it (same folder, a free name "frn*.tmp", same times and
//                                    permissions) from the note until the run ends; the undo moves
//                                    the copy back over it, Finish deletes the copy
//   a move recorded for the restart  withdrawn from the pending operations (MachineRestart.h)
//   a registry value                 given back its earlier data, or deleted when it had none
//   a registry key tree              given back its earlier keys and values, or deleted when it
//                                    did not exist (the product's uninstall record)
//   a registry key the run made      deleted when it holds nothing again
//   an ActiveX registration          withdrawn (in-process and local servers; type libraries stay
//                                    registered, as the uninstaller leaves them)
// Only the first note of a file, value or tree counts: it holds the state before the run.
//
// States: idle (nothing noted) -> Start -> noting -> Finish (the installation is complete: what
// it changed stays) or Undo (the changes go) -> idle.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/library/routines_UninstallRecord.h"
#include "platform/Registry.h"

namespace ostra {

class TInstallJournal {
public:
    // Starts noting; anything noted before is forgotten.
    void Start();
    // The installation is complete: nothing is undone, nothing more is noted.
    void Finish();
    bool Active() const { return FActive; }

    // Before a folder is made: notes every folder missing on its way (itself included).
    void NoteFolder(const std::string& folder);
    // Before a file is written: notes it when it does not exist yet (and the folders on its way);
    // an existing file gets its copy beside it. A copy that cannot be made raises IEInstall
    // "Cannot keep a copy of %s to restore it if the installation does not complete": the file is
    // not to be replaced then.
    void NoteFile(const std::string& path);
    // After a move was recorded for the next restart (WinMoveFileEx with WinMoveDelayUntilReboot).
    // The Windows 9x family records its moves in WININIT.INI: that file is noted as any other.
    void NotePendingMove(const std::string& source, const std::string& target);
    // Before a registry value is written (root index 0..5): its data now, or that it has none, and
    // the keys missing on the way to its key.
    void NoteRegistryValue(int root, const std::string& key, const std::string& name);
    // Before a key's tree changes: its keys and values now, or that it is missing, and the keys
    // missing on the way to it.
    void NoteRegistryTree(int root, const std::string& key);
    // After an ActiveX file was registered.
    void NoteActiveXRegistration(const std::string& path, TActiveXKind kind);

    // Undoes every change noted, the last first; each step is tried. Returns a line for each file
    // given back its earlier content ("Restored <path>"), each move withdrawn ("Withdrew the move
    // of <source> to <target> at the next restart") and each change that could not be undone
    // ("Could not undo the change of <what>"). The journal is idle afterwards.
    std::vector<std::string> Undo();

private:
    enum TKind { jkFolder, jkFile, jkKey, jkValue, jkTree, jkActiveX, jkPendingMove };
    struct TKeySnapshot {
        std::string Path;  // below the tree's key ("" for the key itself)
        std::vector<std::pair<std::string, platform::RegistryValue>> Values;
    };
    struct TEntry {
        TEntry(TKind kind, int root, std::string path, std::string name = "")
            : Kind(kind), Root(root), Path(std::move(path)), Name(std::move(name)) {}
        TKind Kind;
        int Root = 0;
        std::string Path, Name;
        bool Existed = false;
        platform::RegistryValue Value;
        std::vector<TKeySnapshot> Tree;
        TActiveXKind ActiveX = axInProcessServer;
        std::string Kept;  // the copy of a replaced file
    };
    // True when the change was noted before; notes it as seen otherwise.
    bool Noted(TKind kind, int root, const std::string& path, const std::string& name);
    void NoteMissingKeys(int root, const std::string& key);
    bool UndoEntry(const TEntry& entry);
    // Deletes the kept copies of replaced files and forgets every note.
    void Forget();

    bool FActive = false;
    std::vector<TEntry> FEntries;
    std::set<std::string> FSeen;  // kind, root, path and name of every change noted, upper-cased
};

// The journal of the current install run while it notes; null otherwise.
TInstallJournal* ActiveInstallJournal();

}  // namespace ostra
