// BlobViewer: TBlobForm, the field viewer ("Field Viewer"): a modal window in which the user looks
// at and edits one blob field of the current record of a data source: a plain memo and a
// formatted memo as text (a formatted memo shows its stored text as it stands: no rich-text
// reader is at hand), an image as the picture its stored bytes make. Editing through the viewer
// puts the dataset into edit state (the engine's record lock) and writes the field when the
// record is posted; Save posts, the cancel button cancels, and closing with a change pending asks.
//
// The viewer has one owner, whoever made it: closing it only ends its modal run.
#pragma once
#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTextEdit;
class QToolBar;
class QToolButton;

namespace ostra {

class TDataSource;
class TField;

class TBlobForm : public QDialog {
public:
    explicit TBlobForm(QWidget* Parent = nullptr);
    ~TBlobForm() override;

    QStackedWidget* PageControl1;
    QWidget *ImageSheet, *MemoSheet;
    QScrollArea* ScrollBox1;
    QLabel* DBImage1;
    QTextEdit* DBRichEdit1;
    QToolBar* ToolBar1;
    QToolButton *CopyBtn, *PasteBtn, *OpenBtn, *SaveBtn;
    QPushButton *BitBtn2, *BitBtn1;

    // Binds the viewer to Field of DataSource's dataset; a field that is no memo, formatted memo
    // or image raises "<display name> is not a valid field to display in this viewer".
    void SetField(TDataSource* DataSource, TField* Field);
    TField* Field() const { return FField; }
    // The kind text of the bound field ("Plain memo", "Formatted memo", "Image").
    const std::string& KindText() const { return FKind; }

    // ----- Handlers
    void DBRichEdit1Change();
    void CopyBtnClick();
    void PasteBtnClick();
    void OpenBtnClick();
    void SaveBtnClick();
    void BitBtn2Click();
    // FormCloseQuery: true when the viewer may close (asks when Save is enabled).
    bool FormCloseQuery();

    // Every way of closing passes the close question.
    void done(int Result) override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    class TFieldLink;
    friend class TFieldLink;
    bool ImagePage() const;
    // True when the field's dataset is being edited or inserted.
    bool DataSetModified() const;
    // Puts the dataset into edit state when it browses.
    void EditDataSet();
    // Shows the field's value in the control.
    void LoadControl();
    // Writes the control's text into the field (when the user changed it).
    void UpdateField();
    // Stores Bytes as the field's value.
    void StoreBytes(const std::string& Bytes);

    std::unique_ptr<TFieldLink> FLink;
    TDataSource* FDataSource = nullptr;
    TField* FField = nullptr;
    std::string FKind;
    bool FLoading = false;
    bool FControlModified = false;
};

}  // namespace ostra
