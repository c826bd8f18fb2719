// frmKeyGrid: TKeyGridDialog, what the key range dialog and the key search dialog share: a modal
// dialog over a table component with the string grid sgRange, whose row 0 holds the column
// headers and column 0 the names of the current index's key fields (one row per key field), the
// other columns key values as text. Header and name cells are not editable.
#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QTableWidget;

namespace ostra {

class TOrqTable;

class TKeyGridDialog : public QDialog {
public:
    QTableWidget* sgRange;

    // Empties every value cell of rows 1 to the last, and column 0 too when WithNames.
    void ClearCells(bool WithNames);
    // Closing leaves a key-edit state that a failed Apply left behind.
    void done(int Result) override;

protected:
    // A dialog with a grid of Headers.size() columns of ColumnWidth pixels.
    TKeyGridDialog(QWidget* Parent, const std::vector<const char*>& Headers, int ColumnWidth);
    // Binds Table: one row per key field of its current index (none while it is closed), the
    // headers, every cell cleared and the key field names in column 0.
    void BindTable(TOrqTable* Table);
    // Ends the table's key-edit state as the dialog does (the range dialog drops the range).
    virtual void LeaveKeyState() = 0;
    // Runs Read while the table is open, then LeaveKeyState, also when Read fails.
    void ReadKeys(const std::function<void()>& Read);
    // Column's cells, rows 1 to n, from the key fields' values as text (the key buffer in force).
    void ReadKeyValues(int Column);
    // The last row, searching from the bottom, whose cell in Column is not empty; 0 when none.
    int LastFilledRow(int Column) const;
    // Key field (row - 1) := the cell's text for rows 1 to LastFilledRow(Column).
    void AssignKeyValues(int Column);
    std::string CellText(int Row, int Column) const;
    void SetCellText(int Row, int Column, const std::string& Text);

    TOrqTable* FTable = nullptr;
};

}  // namespace ostra
