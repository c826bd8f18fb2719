// The editor program's place and its data files beside it: the program folder (where the settings
// file, the print stylesheet and the help pages lie), the help pages of its windows and the help
// command. The folder follows the program's own file (host/Forms.h), which tests set to stand in
// for the program.
#pragma once
#include <string>
#include <vector>

namespace ostra {

// The print stylesheet and the main window's help page in the program's folder.
inline constexpr const char* CDataDispXsl = "datadisp1.xsl";
inline constexpr const char* COstraEdHelp = "ostraed.html";
// The application's help file, beside the program too: the engine's help, for the windows that
// have no page of their own (the engine's login dialog).
inline constexpr const char* COstraHelp = "ostra.html";
// The main window's topic in its page: the anchor "context10".
inline constexpr int CMainHelpContext = 10;

// A window's help: its page in the program's folder and the topic in it (0: the page's start).
struct THelpTopic {
    std::string Window;  // the window's object name
    std::string Page;
    int Context = 0;
};

// The editor's windows that have a help page of their own, by object name.
const std::vector<THelpTopic>& EditorHelpTopics();
// The help of the window named WindowName: its own page, else the application's help file.
THelpTopic HelpTopicOf(const std::string& WindowName);
// True when WindowName has a help page of its own.
bool HasHelpPage(const std::string& WindowName);

// The folder of the program file with a trailing "/" (a native path).
std::string GetProgramFolder();
// Opens the help file HelpFile of the program's folder at the topic Context through the
// user-interface services' help viewer. Raises Exception "Cannot open the help file "<path>""
// when it is missing or no viewer took it.
void ShowProgramHelp(const std::string& HelpFile, int Context);

}  // namespace ostra
