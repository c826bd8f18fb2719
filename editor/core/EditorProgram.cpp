// The program folder and the help command.
#include "editor/core/EditorProgram.h"

#include "editor/core/EditorPaths.h"

#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/Forms.h"
#include "host/UIServices.h"

namespace ostra {

std::string GetProgramFolder() {
    const std::string folder = FolderOf(ApplicationExeName());
    return folder.empty() ? "./" : folder;
}

void ShowProgramHelp(const std::string& HelpFile, int Context) {
    const std::string path = GetProgramFolder() + HelpFile;
    if (!UIServices().ShowHelpFile(path, Context))
        throw Exception("Cannot open the help file \"" + Utf8ToAnsi(path) + "\"");
}

}  // namespace ostra
