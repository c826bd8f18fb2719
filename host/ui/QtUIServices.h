// The user-interface services (host/UIServices.h) on Qt Widgets: message boxes are QMessageBoxes
// run through the modal-run hook (ModalRun.h), and an exception that an operation reports is shown
// in an error box captioned "Error", as MessageDlg's error boxes are. Every GUI program installs them at start (Application.h); tests answer the
// boxes through the hook.
//
// A message box: the caption of its type ("Warning", "Error", "Information", "Confirm"; a custom
// box takes the application's name), the icon of its type, the text, and one button per button
// asked for, in the order of TMsgDlgBtn, with the captions "&Yes", "&No", "OK", "Cancel",
// "&Abort", "&Retry", "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help". The first of them
// is the default. The result is the clicked button's; a box closed without a click gives the
// result of its escape button (Cancel, else No, else OK when there is one), else mrCancel.
//
// An input box is a QInputDialog, a file dialog Qt's own QFileDialog (not the desktop's, so that
// the hook sees it) with the framework's filter turned into name filters, both run through the
// hook; the file names a file dialog or a file-name input box takes and gives are the system's
// bytes (QtText.h's FileNameToQString and FileNameFromQString). An open dialog with MultiSelect
// takes several existing files, chosen or typed ("a" "b"). Help files open in the desktop's
// viewer (QDesktopServices), the topic as the URL's fragment "context<n>".
#pragma once
#include <QString>
#include <QStringList>

#include "host/UIServices.h"

class QAbstractButton;
class QMessageBox;

namespace ostra {

// The services on Qt Widgets.
class TQtUIServices : public TUIServices {
public:
    int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override;
    void HandleException(TObject* Sender, const std::exception& E) override;
    // Handles the window events waiting in Qt's queue.
    void ProcessMessages() override;
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
    bool InputFileName(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
    bool FileDialog(TFileDialogRequest& Request) override;
    bool ShowHelpFile(const std::string& FileName, int Context) override;
};

// The Qt name filters of a framework filter ("ORQ files (*.orq)|*.orq" gives "ORQ files (*.orq)";
// a description without its patterns gets them added in parentheses).
QStringList FileDialogNameFilters(const std::string& Filter);

// The caption of a message box of the type.
QString MessageDlgCaption(TMsgDlgType DlgType);
// The caption of a button ("&Yes" ...).
QString MessageDlgButtonCaption(TMsgDlgBtn Button);

}  // namespace ostra
