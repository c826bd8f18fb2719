// frmSelectDB: TSelectDBForm, the start dialog ("Ostra"): create a new database, or open one of
// the recent files or another file ("More Files..."). Centred on the main window.
//
// Children: two pictures (Image1, Image2), rbNewDB "Create a new database", rbOpenDB "Open an
// existing database" (selected), lbOpenList (first item "More Files..."), btnOK "OK" (focused)
// and btnCancel "Cancel".
#pragma once
#include <QDialog>

#include "editor/core/UEditorDataStore.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace ostra {

class TSelectDBForm : public QDialog {
public:
    explicit TSelectDBForm(QWidget* Parent = nullptr);

    QLabel *Image1, *Image2;
    QRadioButton *rbNewDB, *rbOpenDB;
    QListWidget* lbOpenList;
    QPushButton *btnOK, *btnCancel;

    // Lists the recent paths after "More Files..." and selects "More Files...".
    void SetRecentFiles(const TRecentFiles& List);
    // The list follows "Open an existing database": enabled with a black font, or disabled and grey.
    void rbOpenDBClick();
    void rbNewDBClick();
    // The selected row of the list, -1 when none (row i > 0 is the recent file i - 1).
    int SelectedIndex() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The first row of the start dialog's list.
inline constexpr const char* CMoreFiles = "More Files...";

}  // namespace ostra
