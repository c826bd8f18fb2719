// frmTableEditor: TTableEditorForm, the table structure editor ("Table Editor"), a modal dialog
// in three modes: view (Save reads "Done" and writes nothing), new (the table is created under a
// name asked at Save) and restructure (the table is rebuilt to the edited structure, with the
// loss or change question first and the main window's progress panel during the work).
//
// The form only shows and forwards: the fields, indexes and the Save steps live in
// TTableEditorData (editor/core/TableEditorRules.h). The Fields page holds the field grid
// (DBGrid1: "Field Name", "Data Type" with the type pick list, "Size", "Required"), the move, add
// and delete buttons and the table options; the Indexes page the index tree, the selected
// index's key fields and its options (read-only).
//
// The editor calls back into its opener only through TTableEditorHost (the table picker of Borrow
// Structure, the progress panel of a restructure), which the main window implements.
#pragma once
#include <QDialog>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;

namespace ostra {

class TFieldDefs;
class TIndexDefs;
class TOrqDataBase;
class TOrqTable;
class TRestructureIndexDef;
class TTableEditorData;
struct TTableOptionsInput;

// What the structure editor asks of the window that opens it.
class TTableEditorHost {
public:
    virtual ~TTableEditorHost() = default;
    // The modal table picker: true with the database and the name of the table chosen; false
    // (DataBase null, TableName unchanged) when none was.
    virtual bool PickTable(TOrqDataBase*& DataBase, std::string& TableName) = 0;
    // Shows the progress panel in the status bar's place for a restructure (the program then
    // takes no input but Esc, which asks for a cancel), and takes it away again.
    virtual void BeginProgressPanel() = 0;
    virtual void EndProgressPanel() = 0;
    // True once a cancel asked for under the panel has reached the work.
    virtual bool ProgressCancelDelivered() const = 0;
};

class TTableEditorForm : public QDialog {
public:
    // FormCreate. Host gives the table picker and the progress panel (null: none).
    explicit TTableEditorForm(TTableEditorHost* Host, QWidget* Parent = nullptr);
    ~TTableEditorForm() override;

    QTabWidget* PageControl1;
    QWidget *tsFields, *tsIndexes;
    QPushButton *btnSave, *BitBtn7, *btnBorrowStructure;
    QTableWidget* DBGrid1;
    QToolButton *btnUp, *btnDown, *btnAddField, *btnDeleteField, *btnAddIndex, *btnDeleteIndex;
    QCheckBox *cbResetAutoInc, *cbResetBlob;
    QLineEdit *ebResetAutoInc, *ebBlobBlockSize;
    QComboBox *cbEncryption, *cbSortOrder;
    QTreeWidget *tvIndexes, *lvIndexDetails;
    QGroupBox* gbOptions;
    QCheckBox *cbUnique, *cbPrimary, *cbCaseInsens, *cbDesc;

    // The opener's calls, in order (see TTableEditorData for what each loads).
    void SetEditMode(int Mode);
    void SetSourceTable(TOrqTable* Table);
    void SetupEditor(int AutoIncValue, int BlobBlockSize, TIndexDefs* IndexDefs, TFieldDefs* FieldDefs);
    TTableEditorData& Data() { return *FData; }

    // ----- Handlers (a user's click ends in these)
    void btnAddFieldClick();
    void btnDeleteFieldClick();
    void btnUpClick();
    void btnDownClick();
    void btnAddIndexClick();
    void tvIndexesDblClick();
    void btnDeleteIndexClick();
    void btnBorrowStructureClick();
    void btnSaveClick();
    // Refills the grid from the field rows and selects the current one.
    void RefreshGrid();
    // Refills the tree; selects the first node (or none) and shows its details.
    void FillIndexTree();

private:
    void BuildFieldsPage();
    void BuildIndexesPage();
    void ApplyControls(int Mode, bool UseEncryption);
    // The selected tree node's details, or none.
    void ShowIndexDetails();
    void EditIndex(TRestructureIndexDef* Index);
    void CellChanged(int Row, int Column);
    void CurrentRowChanged(int Row, int PreviousRow);
    TTableOptionsInput Options() const;
    // Restructure mode's Save: the question, the work with the progress panel, the result.
    void RestructureSourceTable();

    TTableEditorHost* FHost;
    std::unique_ptr<TTableEditorData> FData;
    bool FSortOrderChanged = false;
    bool FBlobSizeModified = false;
    bool FRefreshing = false;
};

}  // namespace ostra
