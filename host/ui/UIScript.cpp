// Scripted answers, clicks and their log.
#include "host/ui/UIScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <fstream>

#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// These names are both the words "answer" accepts and the names written to the log; a result not
// listed is logged as its number.
constexpr std::pair<int, const char*> kResultNames[] = {
    {mrNone, "None"},   {mrOk, "OK"},         {mrCancel, "Cancel"}, {mrAbort, "Abort"},
    {mrRetry, "Retry"}, {mrIgnore, "Ignore"}, {mrYes, "Yes"},       {mrNo, "No"},
    {mrAll, "All"},     {mrNoToAll, "NoToAll"}, {mrYesToAll, "YesToAll"},
};

// Newlines become a literal "\n" and carriage returns are dropped, so each log entry stays on one
// line: "a\r\nb" logs as "a\nb".
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c != '\r') out += c;
    }
    return out;
}

}  // namespace

std::string ModalResultName(int Result) {
    for (const auto& [result, name] : kResultNames)
        if (result == Result) return name;
    return std::to_string(Result);
}

bool TScriptedUIServices::LoadScript(const std::string& ScriptPath, std::string& Error) {
    std::ifstream in(ScriptPath);
    if (!in) {
        Error = "the script " + ScriptPath + " cannot be read";
        return false;
    }
    std::string line;
    // Every line is counted, blank and comment lines too, so an error names the real line of the
    // file.
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        size_t blank = line.find(' ');
        // The verb runs up to the first space and the argument is the trimmed rest: "click
        // SaveButton" gives "click" and "SaveButton"; with no space the argument is empty.
        std::string verb = line.substr(0, blank), argument = blank == std::string::npos ? "" : Trim(line.substr(blank));
        bool understood = false;
        if (verb == "answer") {
            // Names match case-sensitively, and "None" is skipped, so "answer None" is not
            // understood.
            for (const auto& [result, name] : kResultNames)
                if (result != mrNone && argument == name) {
                    ScriptAnswer(result);
                    understood = true;
                }
        } else if (verb == "input" || verb == "file") {
            if (verb == "input") ScriptInput(true, argument);
            else ScriptFileName(true, argument);
            understood = true;
        } else if (verb == "cancel" && (argument == "input" || argument == "file")) {
            if (argument == "input") ScriptInput(false);
            else ScriptFileName(false);
            understood = true;
        } else if (verb == "click" && !argument.empty()) {
            // Clicks are only stored here; loading never presses a button.
            FClicks.push_back(argument);
            understood = true;
        }
        // The first unknown line stops loading; answers and inputs from earlier lines have already
        // been handed on.
        if (!understood) {
            Error = ScriptPath + ":" + std::to_string(number) + ": not understood: " + line;
            return false;
        }
    }
    return true;
}

int TScriptedUIServices::MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
    // The headless base decides the result; this override only adds the log line.
    int result = THeadlessUIServices::MessageDlg(Msg, DlgType, Buttons, HelpCtx);
    Log("message " + ModalResultName(result) + " " + Escaped(Msg));
    return result;
}

void TScriptedUIServices::HandleException(TObject* Sender, const std::exception& E) {
    // An EAbort is neither reported nor logged.
    if (dynamic_cast<const EAbort*>(&E)) return;
    THeadlessUIServices::HandleException(Sender, E);
    Log("exception " + Escaped(E.what()));
}

bool TScriptedUIServices::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    bool ok = THeadlessUIServices::InputQuery(Caption, Prompt, Value);
    Log(std::string("input ") + (ok ? "OK " : "Cancel ") + Escaped(Prompt));
    return ok;
}

bool TScriptedUIServices::FileDialog(TFileDialogRequest& Request) {
    bool ok = THeadlessUIServices::FileDialog(Request);
    // The name logged is Request.FileName as it stands after the base call.
    Log(std::string("file ") + (ok ? "OK " : "Cancel ") + Request.FileName);
    return ok;
}

bool TScriptedUIServices::ShowHelpFile(const std::string& FileName, int Context) {
    // The help request is logged before the base call, whatever that call returns.
    Log("help " + FileName + " " + std::to_string(Context));
    return THeadlessUIServices::ShowHelpFile(FileName, Context);
}

void TScriptedUIServices::Click(const std::string& Name) {
    QAbstractButton* button = nullptr;
    // Only visible top-level windows are searched, in Qt's order, and the first one holding a
    // button with that object name wins.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        button = window->findChild<QAbstractButton*>(QString::fromStdString(Name));
        if (button) break;
    }
    // A missing or disabled button is only logged, and nothing is clicked.
    if (!button) return Log("click " + Name + ": not found");
    if (!button->isEnabled()) return Log("click " + Name + ": disabled");
    Log("click " + Name);
    button->click();
}

void TScriptedUIServices::Log(const std::string& Line) {
    // With no log path, logging is off; each line opens the file in append mode and closes it
    // again, so earlier lines are kept.
    if (FLogPath.empty()) return;
    std::ofstream(FLogPath, std::ios::app) << Line << "\n";
}

}  // namespace ostra
