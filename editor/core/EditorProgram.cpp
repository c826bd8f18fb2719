// The program folder, the help pages of the windows and the help command.
#include "editor/core/EditorProgram.h"

#include "editor/core/EditorPaths.h"

#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/Forms.h"
#include "host/UIServices.h"

namespace ostra {

// The table is built once on the first call and returned by reference, so every lookup reads the
// same list in this order.
const std::vector<THelpTopic>& EditorHelpTopics() {
    static const std::vector<THelpTopic> topics = {
        {"MainEditorForm", COstraEdHelp, CMainHelpContext},
        {"SelectDBForm", "ostraed-start.html"},
        {"DBPropertiesForm", "ostraed-properties.html"},
        {"OpenDataBaseForm", "ostraed-database.html"},  // also the table picker
        {"TableDataForm", "ostraed-table.html"},
        {"RangeForm", "ostraed-range.html"},
        {"KeyForm", "ostraed-search.html"},
        {"BlobForm", "ostraed-field.html"},
        {"TableEditorForm", "ostraed-structure.html"},
        {"IndexDefForm", "ostraed-index.html"},
        {"QueryForm", "ostraed-query.html"},
        {"WebBrowserForm", "ostraed-preview.html"},
        {"ImportForm", "ostraed-copy.html"},
        {"DataConvertForm", "ostraed-import.html"},
        {"DataLogForm", "ostraed-importlog.html"},
        {"LogViewerForm", "ostraed-log.html"},
        {"GroupMgtForm", "ostraed-groups.html"},
        {"NewUserForm", "ostraed-user.html"},
        {"PrivilegeMgtForm", "ostraed-privileges.html"},
        {"ObjPrivForm", "ostraed-fields.html"},
        {"ListDlgForm", "ostraed-tables.html"},
    };
    return topics;
}

// A linear search where the first entry with an exactly equal window name wins. Any unlisted
// window falls back to the general help file COstraHelp with context 0.
THelpTopic HelpTopicOf(const std::string& WindowName) {
    for (const THelpTopic& topic : EditorHelpTopics())
        if (topic.Window == WindowName) return topic;
    return {WindowName, COstraHelp, 0};
}

// A window counts as having its own page when its topic's page differs from COstraHelp, the page
// HelpTopicOf returns for unlisted windows.
bool HasHelpPage(const std::string& WindowName) { return HelpTopicOf(WindowName).Page != COstraHelp; }

std::string GetProgramFolder() {
    const std::string folder = FolderOf(ApplicationExeName());
    // An executable path without a "/" yields "", so "./" keeps the joined help path relative to
    // the current folder instead of being a bare name.
    return folder.empty() ? "./" : folder;
}

void ShowProgramHelp(const std::string& HelpFile, int Context) {
    const std::string path = GetProgramFolder() + HelpFile;
    // The path is converted with FileNameToAnsi only for the error text. The help call receives
    // the path unchanged.
    if (!UIServices().ShowHelpFile(path, Context))
        throw Exception("Cannot open the help file \"" + FileNameToAnsi(path) + "\"");
}

}  // namespace ostra
