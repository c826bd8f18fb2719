// frmDataLog: TDataLogForm, the import data log: a read-only memo (Memo1, both scroll bars, no
// wrapping) and an OK button (btnOK) kept centred below it.
#pragma once
#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace ostra {

class TStrings;

class TDataLogForm : public QDialog {
public:
    explicit TDataLogForm(QWidget* Parent = nullptr);

    QPlainTextEdit* Memo1;
    QPushButton* btnOK;
};

// Shows Log after "Data Log" and an empty line in a fresh log window, modally.
void ShowDataLog(const TStrings& Log, QWidget* Parent);

}  // namespace ostra
