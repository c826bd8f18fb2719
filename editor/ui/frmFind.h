// frmFind: TKeyForm, the key search dialog ("Set Table Key") of the table data window. Its grid
// shows the current index's key fields with the search key last used; Apply searches for the key
// in the cells (exact or nearest, as rgSearchType says) and moves the table to the record found;
// nothing is reported either way and the dialog stays open.
#pragma once
#include "editor/ui/frmKeyGrid.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace ostra {

class TKeyForm : public TKeyGridDialog {
public:
    explicit TKeyForm(QWidget* Parent = nullptr);

    QGroupBox* rgSearchType;
    QRadioButton *rbFindExact, *rbFindNearest;
    QPushButton *BitBtn1, *BitBtn2;

    // Binds Table: key field names and the last search key; the table is back in browse state
    // afterwards, also when reading the key fails.
    void SetTable(TOrqTable* Table);
    // Apply: the key from column 1 up to its last filled row, searched exactly or nearest.
    void BitBtn1Click();
    // Close.
    void BitBtn2Click();

protected:
    void LeaveKeyState() override;
};

}  // namespace ostra
