// The field viewer.
#include "editor/ui/BlobViewer.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/UIServices.h"
#include "host/db/DataLink.h"
#include "host/db/DataSet.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/ui/Application.h"
#include "host/ui/QtText.h"

namespace ostra {

// The viewer's ear on the data source: a new record or a cancel shows the field again, and a
// post writes the control's pending change into the field first.
class TBlobForm::TFieldLink : public TDataLink {
public:
    // The form owns this link through FLink and detaches it in its destructor, so the reference
    // stays valid for as long as the link is attached.
    explicit TFieldLink(TBlobForm& Form) : FForm(Form) {}

protected:
    // Opening or closing the data set reloads the control, which is blank while the data set is
    // inactive or empty.
    void ActiveChanged() override { FForm.LoadControl(); }
    void RecordChanged(TField* Field) override {
        // The edit the user's typing started keeps the typed text.
        if (FForm.FControlModified && FForm.DataSetModified()) return;
        // A null Field reloads the control, as a change of the viewed field does; changes of other
        // fields leave the control alone.
        if (!Field || Field == FForm.FField) FForm.LoadControl();
    }
    // Save is enabled exactly while the data set is in edit or insert state.
    void EditingChanged() override { FForm.SaveBtn->setEnabled(FForm.DataSetModified()); }
    // The pending text goes into the field here, before the data set stores the record.
    void UpdateData() override { FForm.UpdateField(); }

private:
    TBlobForm& FForm;
};

namespace {

// A tool button with the desktop theme's icon Theme, else the style's Pixmap.
QToolButton* ToolButton(QToolBar* Bar, const char* Name, const char* Hint, const char* Theme,
                        QStyle::StandardPixmap Pixmap) {
    // The button gets no parent here; adding it to the toolbar below gives it one.
    auto* button = new QToolButton;
    button->setObjectName(Name);
    button->setToolTip(Hint);
    button->setText(Hint);
    // QIcon::fromTheme falls back to the style's standard icon when the theme has no icon of that
    // name.
    button->setIcon(QIcon::fromTheme(Theme, Bar->style()->standardIcon(Pixmap)));
    // Icons with hints: with their texts the four would not fit beside the two buttons.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Bar->addWidget(button);
    return button;
}

}  // namespace

// The link exists from the start but has no data source until SetField; the image page and the
// memo page share one stacked widget, and the current page also records which kind of field is
// shown.
TBlobForm::TBlobForm(QWidget* Parent) : QDialog(Parent), FLink(std::make_unique<TFieldLink>(*this)) {
    setObjectName("BlobForm");
    setWindowTitle("Field Viewer");
    resize(400, 378);
    PageControl1 = new QStackedWidget;
    PageControl1->setObjectName("PageControl1");
    ImageSheet = new QWidget;
    ImageSheet->setObjectName("ImageSheet");
    ScrollBox1 = new QScrollArea;
    ScrollBox1->setObjectName("ScrollBox1");
    DBImage1 = new QLabel;
    DBImage1->setObjectName("DBImage1");
    DBImage1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The filter lets clicks on the label reach eventFilter.
    DBImage1->installEventFilter(this);
    ScrollBox1->setWidget(DBImage1);
    ScrollBox1->setWidgetResizable(true);
    (new QVBoxLayout(ImageSheet))->addWidget(ScrollBox1);
    MemoSheet = new QWidget;
    MemoSheet->setObjectName("MemoSheet");
    DBRichEdit1 = new QTextEdit;
    DBRichEdit1->setObjectName("DBRichEdit1");
    DBRichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    DBRichEdit1->setAcceptRichText(false);
    (new QVBoxLayout(MemoSheet))->addWidget(DBRichEdit1);
    for (QWidget* page : {ImageSheet, MemoSheet}) page->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl1->addWidget(ImageSheet);
    PageControl1->addWidget(MemoSheet);

    ToolBar1 = new QToolBar;
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(20, 20));
    CopyBtn = ToolButton(ToolBar1, "CopyBtn", "Copy", "edit-copy", QStyle::SP_FileDialogDetailedView);
    PasteBtn = ToolButton(ToolBar1, "PasteBtn", "Paste", "edit-paste", QStyle::SP_FileDialogContentsView);
    OpenBtn = ToolButton(ToolBar1, "OpenBtn", "Open", "document-open", QStyle::SP_DialogOpenButton);
    SaveBtn = ToolButton(ToolBar1, "SaveBtn", "Save", "document-save", QStyle::SP_DialogSaveButton);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel");
    BitBtn2->setObjectName("BitBtn2");
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Close");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ToolBar1);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn2);
    bottom->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);

    // handled turns a member function into a slot that calls it inside CallHandled; the Close
    // button instead goes through done, which wraps its own work the same way.
    auto handled = [this](void (TBlobForm::*Handler)()) { return [this, Handler] { CallHandled([&] { (this->*Handler)(); }); }; };
    connect(DBRichEdit1, &QTextEdit::textChanged, this, handled(&TBlobForm::DBRichEdit1Change));
    connect(CopyBtn, &QToolButton::clicked, this, handled(&TBlobForm::CopyBtnClick));
    connect(PasteBtn, &QToolButton::clicked, this, handled(&TBlobForm::PasteBtnClick));
    connect(OpenBtn, &QToolButton::clicked, this, handled(&TBlobForm::OpenBtnClick));
    connect(SaveBtn, &QToolButton::clicked, this, handled(&TBlobForm::SaveBtnClick));
    connect(BitBtn2, &QPushButton::clicked, this, handled(&TBlobForm::BitBtn2Click));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // Save stays disabled until a change puts the data set into edit or insert state.
    SaveBtn->setEnabled(false);
    // With no primary screen the dialog keeps its default position.
    if (QScreen* screen = QApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

// The link is detached from the data source first, while the form it calls back into is still
// whole.
TBlobForm::~TBlobForm() { FLink->SetDataSource(nullptr); }

// A field of any other type throws before any member changes, so the viewer keeps its previous
// field; the page is chosen before LoadControl because LoadControl reads it through ImagePage.
void TBlobForm::SetField(TDataSource* DataSource, TField* Field) {
    switch (Field->DataType()) {
        case ftMemo: FKind = "Plain memo"; break;
        case ftFmtMemo: FKind = "Formatted memo"; break;
        case ftGraphic: FKind = "Image"; break;
        default: throw Exception(Field->DisplayName() + " is not a valid field to display in this viewer");
    }
    FDataSource = DataSource;
    FField = Field;
    setWindowTitle(ToQString("Viewing field [" + Field->DisplayName() + "] as " + FKind));
    PageControl1->setCurrentWidget(Field->DataType() == ftGraphic ? ImageSheet : MemoSheet);
    FLink->SetDataSource(DataSource);
    LoadControl();
    // Loading raises no change, so a new field always starts with nothing to save.
    SaveBtn->setEnabled(false);
}

bool TBlobForm::ImagePage() const { return PageControl1->currentWidget() == ImageSheet; }

// This reports the data set's state, not whether the field's value differs from what is stored.
bool TBlobForm::DataSetModified() const {
    const TDataSet* ds = FLink->DataSet();
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

// Only a browsing data set is put into edit; one already editing or inserting, or no data set at
// all, is left as it is.
void TBlobForm::EditDataSet() {
    TDataSet* ds = FLink->DataSet();
    if (ds && ds->State() == dsBrowse) ds->Edit();
}

// FLoading makes DBRichEdit1Change ignore the textChanged that setPlainText raises; the flag is
// cleared because the control now matches the field.
void TBlobForm::LoadControl() {
    if (!FField) return;
    TDataSet* ds = FLink->DataSet();
    const bool active = ds && ds->Active() && !ds->IsEmpty();
    FLoading = true;
    FControlModified = false;
    if (ImagePage()) {
        QPixmap picture;
        if (active) {
            const std::string bytes = FField->AsString();
            // Bytes that no image format decodes leave the pixmap null, so the label shows
            // nothing.
            picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
        }
        DBImage1->setPixmap(picture);
    } else {
        DBRichEdit1->setPlainText(active ? ToQString(FField->AsString()) : QString());
    }
    FLoading = false;
}

void TBlobForm::UpdateField() {
    // Only typed text is written here; image changes reach the field at once through StoreBytes.
    if (!FControlModified || ImagePage()) return;
    FControlModified = false;
    FField->SetAsString(FromQString(DBRichEdit1->toPlainText()));
}

// Reloading afterwards shows what the field now holds and drops any typed text not yet written,
// since LoadControl clears FControlModified.
void TBlobForm::StoreBytes(const std::string& Bytes) {
    EditDataSet();
    FField->SetAsString(Bytes);
    LoadControl();
}

void TBlobForm::DBRichEdit1Change() {
    if (FLoading || !FField) return;
    if (!ImagePage()) {
        // The first change of the text starts the edit (the record lock); a refusal puts the
        // stored text back.
        FControlModified = true;
        try {
            EditDataSet();
        } catch (...) {
            // LoadControl clears the flag and restores the stored text; the rethrow lets
            // CallHandled deal with the refusal.
            LoadControl();
            throw;
        }
    }
    SaveBtn->setEnabled(DataSetModified());
}

void TBlobForm::CopyBtnClick() {
    if (ImagePage()) {
        // With no picture shown the clipboard is left unchanged.
        if (!DBImage1->pixmap().isNull()) QApplication::clipboard()->setPixmap(DBImage1->pixmap());
    } else {
        DBRichEdit1->copy();
    }
    SaveBtn->setEnabled(DataSetModified());
}

void TBlobForm::PasteBtnClick() {
    if (ImagePage()) {
        const QImage image = QApplication::clipboard()->image();
        if (!image.isNull()) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // Whatever format the clipboard held, the field receives BMP bytes, the same format
            // the Open filter offers.
            image.save(&buffer, "BMP");
            StoreBytes(std::string(bytes.constData(), size_t(bytes.size())));
        }
    } else {
        // The pasted text raises textChanged, so it takes the same path as typing.
        DBRichEdit1->paste();
    }
    SaveBtn->setEnabled(DataSetModified());
}

void TBlobForm::OpenBtnClick() {
    TFileDialogRequest request;
    request.Kind = fdOpen;
    // Each filter is a pair of description and pattern separated by bars.
    request.Filter = ImagePage() ? "Image files (*.bmp)|*.bmp"
                                 : "Text files (*.txt)|*.txt|Rich text files(*.rtf)|*.rtf|all files (*.*)|*.*";
    if (UIServices().FileDialog(request)) {
        // The file is read whole before the record is touched: a file that cannot be read
        // leaves the record as it was.
        TFileStream file(request.FileName, fmOpenRead | fmShareDenyWrite);
        // An empty file stores an empty string, clearing the field.
        std::string bytes(size_t(file.Size()), '\0');
        if (!bytes.empty()) file.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        StoreBytes(bytes);
    }
    SaveBtn->setEnabled(DataSetModified());
}

void TBlobForm::SaveBtnClick() {
    // If Post throws, the next line is not reached and Save stays enabled, so the close query
    // still asks about the change.
    if (DataSetModified()) FLink->DataSet()->Post();
    SaveBtn->setEnabled(false);
}

void TBlobForm::BitBtn2Click() {
    // Save is disabled before done, since done runs FormCloseQuery, which would otherwise ask
    // about the cancelled change.
    if (DataSetModified()) FLink->DataSet()->Cancel();
    SaveBtn->setEnabled(false);
    done(QDialog::Rejected);
}

// The Save button serves as the mark of unsaved changes: disabled means the dialog may close
// without asking.
bool TBlobForm::FormCloseQuery() {
    if (!SaveBtn->isEnabled()) return true;
    switch (MessageDlg("Save changes to field " + FField->DisplayName() + "?", mtConfirmation,
                       TMsgDlgButtons{mbYes, mbNo, mbCancel})) {
        // If saving throws, this return is not reached; done then keeps close false and the dialog
        // stays open.
        case mrYes: SaveBtnClick(); return true;
        case mrNo:
            if (DataSetModified()) FLink->DataSet()->Cancel();
            SaveBtn->setEnabled(false);
            return true;
        // Cancel, or dismissing the message box, keeps the dialog open.
        default: return false;
    }
}

// QDialog's accept, reject and close paths all end in done, so each of them passes the close query
// first; an exception inside it leaves close false.
void TBlobForm::done(int Result) {
    bool close = false;
    CallHandled([&] { close = FormCloseQuery(); });
    if (close) QDialog::done(Result);
}

bool TBlobForm::eventFilter(QObject* Watched, QEvent* Event) {
    // A click on the image counts as a change.
    if (Watched == DBImage1 && Event->type() == QEvent::MouseButtonPress)
        CallHandled([this] { DBRichEdit1Change(); });
    return QDialog::eventFilter(Watched, Event);
}

}  // namespace ostra
