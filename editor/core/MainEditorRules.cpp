// The main window's and the Database window's decisions without a display.
#include "editor/core/MainEditorRules.h"

#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// The lengths of a master key the engine accepts.
constexpr int CMinKeyLength = 4;
constexpr int CMaxKeyLength = 100;

}  // namespace

std::string MainCaptionFor(const std::string& DataBaseName) { return "Ostra: " + DataBaseName; }

TEditorMenuState EditorMenuState(TOrqDataBase& Db) {
    TEditorMenuState state;
    state.Open = Db.Connected();
    // Writable needs a connection, so a closed database is never writable even when ReadOnly is
    // false.
    state.Writable = state.Open && !Db.ReadOnly();
    const bool secured = state.Open && Db.EnforceSecurity();
    state.Security = secured;
    state.SecurityViews = secured;
    // The privilege is only asked for while connected and secured, because the && stops evaluation
    // when secured is false.
    state.ManageGroups = secured && Db.SecurityManager().CheckIfLogonHasSystemPrivilege(spEditGroups);
    // The name is shown even when not connected. In that case panels 2 to 4 stay empty.
    state.Panels[0] = Db.DataBaseName();
    if (state.Open) {
        state.Panels[1] = "Connected";
        state.Panels[2] = Db.Exclusive() ? "Exclusive" : "Shared";
        state.Panels[3] = Db.ReadOnly() ? "Read only" : "Read/Write";
        // The user name appears only while the security manager is active, and is empty otherwise.
        state.Panels[4] = Db.SecurityManager().Active() ? Db.SecurityManager().UserName() : "";
    } else {
        state.Panels[1] = "Not connected";
    }
    return state;
}

TTableButtons DatabaseWindowButtons(bool Exclusive, bool ReadOnly) {
    // New only needs write access. Delete, which also enables Restructure and Rename, also needs
    // exclusive use.
    return {!ReadOnly, Exclusive && !ReadOnly};
}

std::string CopyTargetPath(const std::string& Answer, const std::string& Directory) {
    // The check uses the trimmed answer, but the untrimmed Answer is what gets returned.
    if (Trim(Answer).empty()) throw Exception("Enter a name for the copy of the database");
    // Any "/" in the answer makes it a path that is used as it stands. Otherwise the name is
    // placed in Directory.
    if (Answer.find('/') != std::string::npos) return Answer;
    return Directory + Answer;
}

void CheckNewTableName(const std::string& NewName) {
    if (Trim(NewName).empty()) throw Exception("Enter a new name for the table");
    // The limit is checked on the untrimmed name's length in bytes.
    if (int(NewName.size()) > C_MAXTABLENAMELENGTH)
        throw Exception("The table name exceeds the maximum length of " + std::to_string(C_MAXTABLENAMELENGTH) +
                        " characters.");
}

void CheckNewDatabaseKeys(bool UseEncryption, const std::string& Key, const std::string& CheckValue) {
    static constexpr const char* Caller = "TOrqTable.CreateDatabase";
    // The key and check values are compared first and exactly, so a mismatch is reported before
    // the length of the key is judged.
    if (Key != CheckValue) throw Exception("The master key/password values do not match");
    // The engine's own setter judges the key's length (9602), on a connection that is never opened.
    TOrqDataBase scratch(nullptr);
    // The scratch database is never connected. Only its setter's checks matter here, and whatever
    // it raises goes to the caller.
    scratch.SetMasterKey(Key);
    // A short key is only rejected when encryption is on. The error's arguments give the key and
    // the accepted range of 4 to 100.
    if (UseEncryption && int(Key.size()) < CMinKeyLength)
        OrqDatabaseErrorFmt(10015, Caller, SorqStringInvalidFmt, {Key, CMinKeyLength, CMaxKeyLength}, nullptr);
}


std::string AboutText(const std::string& EngineVersion) {
    return "Ostra Database Engine V " + EngineVersion + "\n" +
           "Ostra Database Utility, release 1.43 (December 2026)\n"
           "Copyright (c) Veltra. All rights reserved.";
}

}  // namespace ostra
