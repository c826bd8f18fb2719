// frmRange: TRangeForm, the key range dialog ("Set Table Range") of the table data window. Its
// grid shows the current index's key fields with the start and end keys of the range last set;
// Apply sets and applies the range from the cells (the dialog stays open), Clear range empties
// the cells and drops the range. Binding it to a table drops the range in force (the table moves
// to its first record); the grid keeps the bounds, so Apply sets the same range again.
#pragma once
#include "editor/ui/frmKeyGrid.h"

class QPushButton;

namespace ostra {

class TRangeForm : public TKeyGridDialog {
public:
    explicit TRangeForm(QWidget* Parent = nullptr);

    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

    // Binds Table (see the file comment); the range is dropped also when reading the bounds fails.
    void SetTable(TOrqTable* Table);
    // Apply: start key from column 1, end key from column 2, up to their last filled rows.
    void BitBtn1Click();
    // Close.
    void BitBtn2Click();
    // Clear range.
    void BitBtn3Click();

protected:
    void LeaveKeyState() override;
};

}  // namespace ostra
