// The editor program's place and its data files beside it: the program folder (where the settings
// file, the print stylesheet and the help file lie) and the help command. The folder follows the
// program's own file (host/Forms.h), which tests set to stand in for the program.
#pragma once
#include <string>

namespace ostra {

// The print stylesheet and the help file in the program's folder.
inline constexpr const char* CDataDispXsl = "datadisp1.xsl";
inline constexpr const char* COstraEdHelp = "ostraed.html";

// The folder of the program file with a trailing "/" (a native path).
std::string GetProgramFolder();
// Opens the help file HelpFile of the program's folder at the topic Context through the
// user-interface services' help viewer. Raises Exception "Cannot open the help file "<path>""
// when it is missing or no viewer took it.
void ShowProgramHelp(const std::string& HelpFile, int Context);

}  // namespace ostra
