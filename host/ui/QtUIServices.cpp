// Message boxes and exception reports on Qt Widgets.
#include "host/ui/QtUIServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>
#include <QPushButton>
#include <map>

#include "host/Exceptions.h"
#include "platform/File.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// One row per button: the caption shown, the role QMessageBox uses to place it, and the modal
// result returned when it is clicked.
struct TButtonInfo {
    const char* Caption;
    QMessageBox::ButtonRole Role;
    int Result;
};

// Indexed by TMsgDlgBtn.
const TButtonInfo kButtons[] = {
    {"&Yes", QMessageBox::YesRole, mrYes},          {"&No", QMessageBox::NoRole, mrNo},
    {"OK", QMessageBox::AcceptRole, mrOk},          {"Cancel", QMessageBox::RejectRole, mrCancel},
    {"&Abort", QMessageBox::RejectRole, mrAbort},   {"&Retry", QMessageBox::AcceptRole, mrRetry},
    {"&Ignore", QMessageBox::AcceptRole, mrIgnore}, {"&All", QMessageBox::YesRole, mrAll},
    {"N&o to All", QMessageBox::NoRole, mrNoToAll}, {"Yes to &All", QMessageBox::YesRole, mrYesToAll},
    {"&Help", QMessageBox::HelpRole, mrNone},
};

// mtCustom, and any value not listed, gets no icon.
QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return QMessageBox::Warning;
        case mtError: return QMessageBox::Critical;
        case mtInformation: return QMessageBox::Information;
        case mtConfirmation: return QMessageBox::Question;
        case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QString MessageDlgCaption(TMsgDlgType DlgType) {
    switch (DlgType) {
        case mtWarning: return QStringLiteral("Warning");
        case mtError: return QStringLiteral("Error");
        case mtInformation: return QStringLiteral("Information");
        case mtConfirmation: return QStringLiteral("Confirm");
        case mtCustom: break;
    }
    return QCoreApplication::applicationName();
}

// kButtons is indexed by the enum value, so Button must lie between mbYes and mbHelp; the captions
// are ASCII, so Latin-1 reads them unchanged.
QString MessageDlgButtonCaption(TMsgDlgBtn Button) { return QString::fromLatin1(kButtons[Button].Caption); }

void TQtUIServices::ProcessMessages() { QCoreApplication::processEvents(); }

// The help context (last parameter) is not used by this box.
int TQtUIServices::MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
    QMessageBox box(IconOf(DlgType), MessageDlgCaption(DlgType), ToQString(Msg));
    // QMessageBox reports a click as the button object, not as a code, so each added button is
    // mapped to its modal result here.
    std::map<QAbstractButton*, int> results;
    QPushButton* escape = nullptr;
    int escapeRank = 0;  // Cancel 3, No 2, OK 1
    // Walking every enum value in order, rather than the set, fixes the on-screen order to the
    // order of TMsgDlgBtn.
    for (int b = mbYes; b <= mbHelp; ++b) {
        auto button = static_cast<TMsgDlgBtn>(b);
        if (!Buttons.Contains(button)) continue;
        QPushButton* added = box.addButton(MessageDlgButtonCaption(button), kButtons[b].Role);
        results[added] = kButtons[b].Result;
        // The map has size 1 only right after the first insert, so the default is the first button
        // asked for.
        if (results.size() == 1) box.setDefaultButton(added);
        // Example: Yes, No, Cancel: No ranks 2 and becomes the escape button, then Cancel ranks 3
        // and replaces it; Yes alone ranks 0, so that box has no escape button.
        int rank = button == mbCancel ? 3 : button == mbNo ? 2 : button == mbOK ? 1 : 0;
        if (rank > escapeRank) {
            escape = added;
            escapeRank = rank;
        }
    }
    if (escape) box.setEscapeButton(escape);
    RunModal(box);
    // A box closed without a click leaves no clicked button in the map, so the lookup fails and
    // the escape rule below applies.
    auto found = results.find(box.clickedButton());
    if (found != results.end()) return found->second;
    // Example: Yes and No closed with Escape gives mrNo; Yes alone gives mrCancel.
    return escape ? results[escape] : mrCancel;
}

void TQtUIServices::HandleException(TObject*, const std::exception& E) {
    // EAbort is a silent abort: no box is shown.
    if (dynamic_cast<const EAbort*>(&E)) return;
    // An error box, captioned as every other error box is.
    QMessageBox box(QMessageBox::Critical, MessageDlgCaption(mtError), ToQString(E.what()));
    // The box offers only OK, and its result is ignored.
    box.addButton(MessageDlgButtonCaption(mbOK), QMessageBox::AcceptRole);
    RunModal(box);
}

namespace {

// An input box over Value: true and the typed text in Value on OK.
bool RunInputBox(const std::string& Caption, const std::string& Prompt, QString& Value) {
    QInputDialog dialog;
    dialog.setWindowTitle(ToQString(Caption));
    dialog.setLabelText(ToQString(Prompt));
    // The box opens with the current value, so OK without typing returns it unchanged.
    dialog.setTextValue(Value);
    if (RunModal(dialog) != QDialog::Accepted) return false;
    Value = dialog.textValue();
    return true;
}

}  // namespace

bool TQtUIServices::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    QString text = ToQString(Value);
    if (!RunInputBox(Caption, Prompt, text)) return false;
    // The typed text goes back as Windows-1252; a letter beyond it becomes '?'.
    Value = FromQString(text);
    return true;
}

bool TQtUIServices::InputFileName(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    // File names use the system's bytes both ways, not Windows-1252, so the bytes still name the
    // same file.
    QString text = FileNameToQString(Value);
    if (!RunInputBox(Caption, Prompt, text)) return false;
    Value = FileNameFromQString(text);
    return true;
}

QStringList FileDialogNameFilters(const std::string& Filter) {
    QStringList filters;
    // The filter alternates description and patterns; a trailing description without patterns is
    // dropped because the loop needs both parts.
    const QStringList parts = ToQString(Filter).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // Example: "Logs|*.log;*.txt" gives "Logs (*.log *.txt)"; a description already ending in
        // ")" is kept as it is.
        QString patterns = QString(parts[i + 1]).replace(';', ' ').trimmed();
        if (!description.endsWith(")")) description += " (" + patterns + ")";
        filters << description;
    }
    return filters;
}

bool TQtUIServices::FileDialog(TFileDialogRequest& Request) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Qt's own overwrite question would bypass the modal-run hook; callers ask through MessageDlg.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(Request.Kind == fdSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Save allows new names; open accepts only existing files, several at once with MultiSelect.
    dialog.setFileMode(Request.Kind == fdSave    ? QFileDialog::AnyFile
                       : Request.MultiSelect ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
    if (!Request.Title.empty()) dialog.setWindowTitle(ToQString(Request.Title));
    const QStringList filters = FileDialogNameFilters(Request.Filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!Request.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(Request.DefaultExt));
    if (!Request.InitialDir.empty()) dialog.setDirectory(FileNameToQString(Request.InitialDir));
    if (!Request.FileName.empty()) dialog.selectFile(FileNameToQString(Request.FileName));
    // On cancel or an empty selection, Request is left untouched.
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    Request.FileNames.clear();
    for (const QString& file : dialog.selectedFiles()) Request.FileNames.push_back(FileNameFromQString(file));
    // FileName holds the first selection, so single-file callers need not read FileNames.
    Request.FileName = Request.FileNames.front();
    return true;
}

bool TQtUIServices::ShowHelpFile(const std::string& FileName, int Context) {
    // A missing help file gives false without asking the desktop.
    if (!platform::FileExists(FileName)) return false;
    QUrl url = QUrl::fromLocalFile(FileNameToQString(FileName));
    // A context of 0 or below opens the file without a fragment; 12 gives "#context12".
    if (Context > 0) url.setFragment(QStringLiteral("context%1").arg(Context));
    return QDesktopServices::openUrl(url);
}

}  // namespace ostra
