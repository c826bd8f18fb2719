// The replaceable user-interface services and their headless default.
#include "host/UIServices.h"

#include <utility>

#include "host/Exceptions.h"
#include "platform/File.h"

namespace ostra {

namespace {

// Built the first time it is needed and kept until the program exits; it is used whenever no other
// services are installed.
THeadlessUIServices& DefaultServices() {
    static THeadlessUIServices services;
    return services;
}

// Null means the headless default is in force.
TUIServices* gServices = nullptr;

TLoginDialogProc& LoginDialogProc() {
    static TLoginDialogProc proc;
    return proc;
}

// The button results in the order a headless dialog prefers them.
constexpr std::pair<TMsgDlgBtn, int> kDefaultAnswers[] = {{mbOK, mrOk},         {mbYes, mrYes},     {mbCancel, mrCancel},
                                                          {mbNo, mrNo},         {mbAbort, mrAbort}, {mbRetry, mrRetry},
                                                          {mbIgnore, mrIgnore}, {mbAll, mrAll},     {mbYesToAll, mrYesToAll},
                                                          {mbNoToAll, mrNoToAll}};

}  // namespace

int THeadlessUIServices::MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
    int result = mrNone;
    if (!FAnswers.empty()) {
        // A scripted answer is used even if it is not one of the offered buttons.
        result = FAnswers.front();
        FAnswers.pop_front();
    } else {
        // Takes the first offered button in the table order: Yes plus No gives mrYes, and an empty
        // button set gives mrNone.
        for (const auto& [button, answer] : kDefaultAnswers)
            if (Buttons.Contains(button)) {
                result = answer;
                break;
            }
    }
    FMessages.push_back({Msg, DlgType, Buttons, result});
    return result;
}

void THeadlessUIServices::HandleException(TObject* Sender, const std::exception& E) {
    // EAbort and any exception derived from it are dropped without being recorded.
    if (dynamic_cast<const EAbort*>(&E)) return;
    FExceptions.push_back({Sender, E.what()});
}

// Returns the previous procedure, so a caller can put it back later.
TLoginDialogProc SetLoginDialogProc(TLoginDialogProc Proc) { return std::exchange(LoginDialogProc(), std::move(Proc)); }

bool TUIServices::LoginDialog(TLoginRequest& Request) { return LoginDialogProc() ? LoginDialogProc()(Request) : false; }

bool THeadlessUIServices::LoginDialog(TLoginRequest& Request) {
    // The request is recorded as it came in, before any answer changes it.
    FLoginRequests.push_back(Request);
    if (FLogins.empty()) return TUIServices::LoginDialog(Request);
    const auto [ok, answer] = FLogins.front();
    FLogins.pop_front();
    if (!ok) return false;
    // Only the three texts are copied from the script; the request's DatabaseName and Mode are
    // kept.
    Request.MasterKey = answer.MasterKey;
    Request.UserName = answer.UserName;
    Request.Password = answer.Password;
    return true;
}

bool TUIServices::InputQuery(const std::string&, const std::string&, std::string&) { return false; }

bool TUIServices::InputFileName(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    return InputQuery(Caption, Prompt, Value);
}

bool TUIServices::FileDialog(TFileDialogRequest&) { return false; }

bool TUIServices::ShowHelpFile(const std::string&, int) { return false; }

namespace {

// The next scripted answer of a queue; cancelled when it is empty.
template <typename T>
std::pair<bool, T> NextAnswer(std::deque<std::pair<bool, T>>& Queue) {
    if (Queue.empty()) return {false, T()};
    auto answer = Queue.front();
    Queue.pop_front();
    return answer;
}

}  // namespace

bool THeadlessUIServices::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    const auto [ok, text] = NextAnswer(FInputs);
    FInputCalls.push_back({Caption, Prompt, Value, ok});
    if (ok) Value = text;
    return ok;
}

bool THeadlessUIServices::FileDialog(TFileDialogRequest& Request) {
    FFileDialogs.push_back(Request);
    auto [ok, paths] = NextAnswer(FFileNames);
    if (!ok || paths.empty()) return false;
    // A dialog without MultiSelect keeps only the first scripted path.
    if (!Request.MultiSelect) paths.resize(1);
    Request.FileName = paths.front();
    Request.FileNames = paths;
    return true;
}

bool THeadlessUIServices::ShowHelpFile(const std::string& FileName, int Context) {
    FHelpCalls.push_back({FileName, Context});
    // Nothing is shown; the result only shows whether the file exists.
    return platform::FileExists(FileName);
}

void THeadlessUIServices::ClearLog() {
    // Clears the queued scripts as well as the recorded calls, so no earlier answers are left
    // over.
    FInputs.clear();
    FFileNames.clear();
    FInputCalls.clear();
    FFileDialogs.clear();
    FHelpCalls.clear();
    FLogins.clear();
    FLoginRequests.clear();
    FAnswers.clear();
    FMessages.clear();
    FExceptions.clear();
}

TUIServices& UIServices() { return gServices ? *gServices : DefaultServices(); }

void SetUIServices(TUIServices* Services) { gServices = Services; }

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
    return UIServices().MessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

void ApplicationProcessMessages() { UIServices().ProcessMessages(); }

void ApplicationHandleException(TObject* Sender) {
    std::exception_ptr current = std::current_exception();
    // Called outside a catch block, there is no current exception, so nothing happens.
    if (!current) return;
    try {
        std::rethrow_exception(current);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        UIServices().HandleException(Sender, e);
    } catch (...) {
        // Exceptions not derived from std::exception carry no message, so they are reported as a
        // general exception.
        UIServices().HandleException(Sender, Exception("Unknown exception"));
    }
}

// Scopes can be nested; each destructor puts back the pointer that was in force when it was built,
// so they must end in reverse order.
TUIServicesScope::TUIServicesScope(TUIServices& Services) : FSaved(gServices) { gServices = &Services; }

TUIServicesScope::~TUIServicesScope() { gServices = FSaved; }

}  // namespace ostra
