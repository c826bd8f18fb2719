// The user-interface services the dataset framework, the engine and the programs need: a message box
// (MessageDlg), an input box (InputQuery), the open and save file dialogs (FileDialog), the help
// viewer (ShowHelpFile) and the application's handler of exceptions that must not stop an operation.
// Together with the modal-run hook of host/ui/ModalRun.h (every modal form) they are the one
// prompter of the programs: nothing shows a box or a dialog past them.
// Everything goes through one replaceable TUIServices object, so that the engine never depends on
// a window system and tests script the answers. The default is THeadlessUIServices, which shows
// nothing and records every call; a program's application object (host/ui) installs the Qt one.
#pragma once
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/Set.h"

namespace ostra {

class TObject;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// The results of a modal dialog.
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
    mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

// What a login dialog is asked for and gives back: Mode bit 1 asks for the master key, bit 2 for
// the user name and password; the three texts come in as the starting values and go out as typed.
struct TLoginRequest {
    std::string DatabaseName;
    int Mode = 0;
    std::string MasterKey;
    std::string UserName;
    std::string Password;
};
// A login dialog of a window system: true and the typed values in Request when the user chose OK.
using TLoginDialogProc = std::function<bool(TLoginRequest& Request)>;
// Installs the login dialog the services show (the layer that has one installs it); returns the
// previous one. An empty procedure: no dialog.
TLoginDialogProc SetLoginDialogProc(TLoginDialogProc Proc);

// What a file dialog is asked for and gives back.
enum TFileDialogKind { fdOpen, fdSave };
struct TFileDialogRequest {
    TFileDialogKind Kind = fdOpen;
    std::string Title;       // empty: the dialog's own caption
    // The framework's filter: pairs "description|patterns" joined by "|", patterns separated by
    // ";" ("ORQ files (*.orq)|*.orq|Text files (*.txt)|*.txt").
    std::string Filter;
    std::string DefaultExt;  // without the dot; added to a typed name that has none
    std::string InitialDir;
    std::string FileName;    // in: the proposed name; out: the full path chosen (the first one)
    bool MultiSelect = false;  // an open dialog in which several files may be chosen at once
    std::vector<std::string> FileNames;  // out: every full path chosen (one unless MultiSelect)
};

// The services; one instance is in force (UIServices()).
class TUIServices {
public:
    virtual ~TUIServices() = default;
    // Shows Msg with the buttons and returns the result of the button chosen.
    virtual int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) = 0;
    // Reports an exception that an operation caught and will not pass on (EAbort is silent).
    virtual void HandleException(TObject* Sender, const std::exception& E) = 0;
    // Handles the window events waiting in the queue and returns (long operations call it between
    // their steps, so that windows repaint and a Cancel button can set an abort flag); headless
    // services have no queue.
    virtual void ProcessMessages() {}
    // Shows the login dialog modally: the installed one (SetLoginDialogProc); without one, as
    // cancelled (false, Request unchanged).
    virtual bool LoginDialog(TLoginRequest& Request);
    // An input box with Caption and Prompt over Value: true and the typed text in Value on OK;
    // false and Value unchanged when cancelled. Without a window system: cancelled.
    virtual bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
    // An input box whose text is a file name: as InputQuery, but Value in and out is the name as
    // the operating system's bytes (see FileNameToAnsi in host/AnsiCodec.h), not Windows-1252
    // text, so that any name the system can hold is typed. Without a window system: InputQuery.
    virtual bool InputFileName(const std::string& Caption, const std::string& Prompt, std::string& Value);
    // The open or save dialog: true and the chosen path in Request.FileName (and every chosen
    // path in Request.FileNames); false when cancelled. Paths in and out are the operating
    // system's bytes, as the engine opens them. A save dialog asks nothing about an existing file: its caller asks through
    // MessageDlg, so every question can be scripted. Without a window system: cancelled.
    virtual bool FileDialog(TFileDialogRequest& Request);
    // Opens the HTML help file (a full native path) in the desktop's viewer at the topic Context (0: its
    // start); false when the file is missing or no viewer took it. Without a window system: false.
    virtual bool ShowHelpFile(const std::string& FileName, int Context);
};

// Shows nothing: answers MessageDlg from a script (first in, first out) or, with an empty
// script, with the result of the first button offered of OK, Yes, Cancel, No, Abort, Retry,
// Ignore; records every call.
class THeadlessUIServices : public TUIServices {
public:
    struct TMessageCall {
        std::string Msg;
        TMsgDlgType DlgType;
        TMsgDlgButtons Buttons;
        int Result;
    };
    struct TExceptionCall {
        TObject* Sender;
        std::string Message;
    };

    int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override;
    void HandleException(TObject* Sender, const std::exception& E) override;
    // Answers from the login script (first in, first out); with an empty script, the installed
    // login dialog (none: cancelled). Records every request as it came in.
    bool LoginDialog(TLoginRequest& Request) override;

    // Queues the result of the next MessageDlg.
    void ScriptAnswer(int Result) { FAnswers.push_back(Result); }
    // Answers from the input script (first in, first out); with an empty script, as cancelled.
    // Records every call as it came in.
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
    // Answers from the file script (first in, first out); with an empty script, as cancelled.
    // A dialog without MultiSelect takes the first path of an answer only. Records every request
    // as it came in.
    bool FileDialog(TFileDialogRequest& Request) override;
    // Records the call; true when the file exists (nothing is shown).
    bool ShowHelpFile(const std::string& FileName, int Context) override;

    // Queues the answer of the next input box: OK with Value, or cancelled.
    void ScriptInput(bool Ok, const std::string& Value = "") { FInputs.push_back({Ok, Value}); }
    // Queues the answer of the next file dialog: OK with the path, or cancelled.
    void ScriptFileName(bool Ok, const std::string& FileName = "") { FFileNames.push_back({Ok, {FileName}}); }
    // Queues the answer of the next file dialog: OK with these paths chosen at once.
    void ScriptFileNames(const std::vector<std::string>& FileNames) { FFileNames.push_back({true, FileNames}); }
    struct TInputCall {
        std::string Caption, Prompt, Value;
        bool Ok;
    };
    struct THelpCall {
        std::string FileName;
        int Context;
    };
    const std::vector<TInputCall>& Inputs() const { return FInputCalls; }
    const std::vector<TFileDialogRequest>& FileDialogs() const { return FFileDialogs; }
    const std::vector<THelpCall>& HelpCalls() const { return FHelpCalls; }

    // Queues the answer of the next login dialog: OK with the three values, or cancelled.
    void ScriptLogin(bool Ok, const std::string& MasterKey = "", const std::string& UserName = "",
                     const std::string& Password = "") {
        FLogins.push_back({Ok, {"", 0, MasterKey, UserName, Password}});
    }
    const std::vector<TLoginRequest>& LoginRequests() const { return FLoginRequests; }
    const std::vector<TMessageCall>& Messages() const { return FMessages; }
    // The texts of the message boxes shown, in order.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& call : FMessages) texts.push_back(call.Msg);
        return texts;
    }
    const std::vector<TExceptionCall>& Exceptions() const { return FExceptions; }
    void ClearLog();

private:
    std::deque<int> FAnswers;
    std::deque<std::pair<bool, TLoginRequest>> FLogins;
    std::vector<TLoginRequest> FLoginRequests;
    std::deque<std::pair<bool, std::string>> FInputs;
    std::deque<std::pair<bool, std::vector<std::string>>> FFileNames;
    std::vector<TInputCall> FInputCalls;
    std::vector<TFileDialogRequest> FFileDialogs;
    std::vector<THelpCall> FHelpCalls;
    std::vector<TMessageCall> FMessages;
    std::vector<TExceptionCall> FExceptions;
};

// The services in force; a THeadlessUIServices until SetUIServices installs others.
TUIServices& UIServices();
// Installs Services (not owned; must outlive its use); null restores the headless default.
void SetUIServices(TUIServices* Services);

// The framework's message box: UIServices().MessageDlg.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
// Lets the services handle the waiting window events: UIServices().ProcessMessages.
void ApplicationProcessMessages();
// Hands the exception being handled (call inside a catch block) to UIServices().HandleException;
// EAbort is dropped silently.
void ApplicationHandleException(TObject* Sender);

// Installs Services for the scope and restores the previous ones at its end.
class TUIServicesScope {
public:
    explicit TUIServicesScope(TUIServices& Services);
    ~TUIServicesScope();
    TUIServicesScope(const TUIServicesScope&) = delete;
    TUIServicesScope& operator=(const TUIServicesScope&) = delete;

private:
    TUIServices* FSaved;
};

}  // namespace ostra
