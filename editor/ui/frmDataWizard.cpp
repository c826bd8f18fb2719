// The text import wizard's window.
#include "editor/ui/frmDataWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "editor/core/osTextImportFile.h"
#include "editor/ui/GridColumns.h"
#include "editor/ui/frmDataLog.h"
#include "host/StringList.h"
#include "host/UIServices.h"
#include "host/db/DataSet.h"
#include "host/db/Field.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// The width cells take no letters (the grid swallows letter keys).
class TWidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The validator accepts any text without ASCII letters: "12" passes and "1a" is refused. It is
    // set only when the base editor is a QLineEdit.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        auto* editor = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(Parent, Option, Index));
        if (editor)
            editor->setValidator(new QRegularExpressionValidator(QRegularExpression("[^A-Za-z]*"), editor));
        return editor;
    }
};

// A bold label used as each page's heading.
QLabel* Caption(const char* Text) {
    auto* label = new QLabel(Text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QTableWidgetItem* Cell(const std::string& Text, bool Editable = false) {
    auto* item = new QTableWidgetItem(ToQString(Text));
    // Cells are read-only unless Editable is given; only the width column asks for editable cells.
    if (!Editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

std::string CellText(const QTableWidget* Grid, int Row, int Column) {
    const QTableWidgetItem* item = Grid->item(Row, Column);
    // A cell without an item reads as empty text.
    return item ? FromQString(item->text()) : std::string();
}

std::string UpperExtension(const std::string& FileName) {
    // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so the whole name is kept.
    // "/data/list.csv" gives ".CSV", and a name without a dot gives "".
    const std::string name = FileName.substr(FileName.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

// FLog collects the import's messages for ShowDataLog.
TDataConvertForm::TDataConvertForm(QWidget* Parent) : QDialog(Parent), FLog(std::make_unique<TStringList>()) {
    setObjectName("DataConvertForm");
    setWindowTitle("Data Import Guide");
    resize(680, 500);
    ImportLabel = Named(new QLabel, "ImportLabel");
    ImportLabel->setStyleSheet("color: navy;");
    InputSG = Named(new QTableWidget(0, 1), "InputSG");
    InputSG->horizontalHeader()->hide();
    InputSG->verticalHeader()->hide();
    InputSG->verticalHeader()->setDefaultSectionSize(16);
    InputSG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Exactly five 16-pixel rows show, plus 4 pixels of frame.
    InputSG->setFixedHeight(5 * 16 + 4);
    InputSG->setWordWrap(false);
    PC1 = Named(new QStackedWidget, "PC1");
    BuildPages();

    CancelBtn = Named(new QPushButton("Cancel"), "CancelBtn");
    PriorBtn = Named(new QPushButton("<<  Prior"), "PriorBtn");
    NextBtn = Named(new QPushButton("Next  >>"), "NextBtn");
    FinishBtn = Named(new QPushButton("Finish"), "FinishBtn");
    PriorBtn->setEnabled(false);
    FinishBtn->setEnabled(false);
    NextBtn->setDefault(true);
    // Cancel goes through the reject override, so during an import it stops the import instead of
    // closing.
    connect(CancelBtn, &QPushButton::clicked, this, &TDataConvertForm::reject);
    connect(PriorBtn, &QPushButton::clicked, this, [this] { CallHandled([this] { PriorBtnClick(); }); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { CallHandled([this] { NextBtnClick(); }); });
    connect(FinishBtn, &QPushButton::clicked, this, [this] { CallHandled([this] { FinishBtnClick(); }); });
    StatusBar1 = Named(new QStatusBar, "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ImportLabel);
    layout->addWidget(InputSG);
    layout->addWidget(PC1, 1);
    layout->addLayout(ButtonRow({CancelBtn, PriorBtn, NextBtn, FinishBtn}));
    layout->addWidget(StatusBar1);
}

TDataConvertForm::~TDataConvertForm() {
    // A preview or a failed import must not leave the table in edit or insert state.
    if (FTable && (FTable->State() == dsEdit || FTable->State() == dsInsert)) {
        // Cancel may throw, and a destructor must not let it escape, so its error is dropped.
        try {
            FTable->Cancel();
        } catch (...) {
        }
    }
}

void TDataConvertForm::BuildPages() {
    // 0: the format of the fields.
    TextPage = Named(new QWidget, "TextPage");
    RG1 = Named(new QGroupBox("Text file field format "), "RG1");
    rbDelimited = Named(new QRadioButton("Delimited fields"), "rbDelimited");
    rbFixedWidth = Named(new QRadioButton("Fixed width fields"), "rbFixedWidth");
    rbDelimited->setChecked(true);
    // The group fills the page; under each format a line says what it means, so the choice can
    // be made against the file's first lines shown above.
    auto* rg = new QVBoxLayout(RG1);
    rg->setSpacing(4);
    const std::pair<QRadioButton*, const char*> formats[] = {
        {rbDelimited, "The values of a line are separated by a delimiter (a comma, a tab, a semicolon or a space); "
                      "a text qualifier such as \" may enclose a value that holds the delimiter."},
        {rbFixedWidth, "Every value takes a fixed number of characters in each line; the next page sets the width "
                       "of each value."}};
    for (const auto& [button, text] : formats) {
        auto* note = new QLabel(text);
        note->setWordWrap(true);
        // Indents each note by the radio indicator's width plus 8, so the text sits under the
        // button's caption.
        note->setContentsMargins(QApplication::style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) + 8, 0, 0, 0);
        rg->addWidget(button);
        rg->addWidget(note);
        rg->addSpacing(12);
    }
    rg->addStretch(1);
    auto* p0 = new QVBoxLayout(TextPage);
    p0->addWidget(RG1, 1);

    // 1: fixed widths.
    FixedWPage = Named(new QWidget, "FixedWPage");
    auto* widthGroup = new QGroupBox("Set the width of each text field to import ");
    SpinEdit1 = Named(new QSpinBox, "SpinEdit1");
    // Widths run from 1 to 255, with 40 to start.
    SpinEdit1->setRange(1, 255);
    SpinEdit1->setValue(40);
    WidthBtn = Named(new QPushButton("Set default field width"), "WidthBtn");
    connect(WidthBtn, &QPushButton::clicked, this, [this] { CallHandled([this] { WidthBtnClick(); }); });
    FixedWidthSG = Named(new QTableWidget(0, 2), "FixedWidthSG");
    FixedWidthSG->setHorizontalHeaderLabels({"sample data", "field width"});
    FixedWidthSG->verticalHeader()->hide();
    FixedWidthSG->horizontalHeader()->setStretchLastSection(true);
    FixedWidthSG->setItemDelegateForColumn(1, new TWidthDelegate(FixedWidthSG));
    // Edits to a width re-split the sample. FShowingSample suppresses this while the code fills
    // the grid itself, because setItem also emits cellChanged.
    connect(FixedWidthSG, &QTableWidget::cellChanged, this, [this](int, int Column) {
        if (Column == 1 && !FShowingSample) CallHandled([this] { ShowFixedWidthSample(); });
    });
    auto* wg = new QVBoxLayout(widthGroup);
    auto* spinRow = new QHBoxLayout;
    spinRow->addWidget(SpinEdit1);
    spinRow->addWidget(WidthBtn);
    spinRow->addStretch(1);
    wg->addLayout(spinRow);
    wg->addWidget(FixedWidthSG, 1);
    auto* p1 = new QVBoxLayout(FixedWPage);
    p1->addWidget(Caption("Import field widths"));
    p1->addWidget(widthGroup, 1);

    // 2: delimiter, qualifier, first row, date order.
    StrDelimiterPage = Named(new QWidget, "StrDelimiterPage");
    FldDelimCB = Named(new QComboBox, "FldDelimCB");
    FldDelimCB->setEditable(true);
    FldDelimCB->addItems({"[Comma]", "[Tab]", "[Semicolon]", "[Space]"});
    FldDelimCB->lineEdit()->setMaxLength(11);
    StrDelimCB = Named(new QComboBox, "StrDelimCB");
    StrDelimCB->setEditable(true);
    StrDelimCB->addItems({"\"", "'", "(none)"});
    FirstRowCB = Named(new QCheckBox("Include first row in data (first row may contain field names only)"), "FirstRowCB");
    DateFormatCB = Named(new QComboBox, "DateFormatCB");
    DateFormatCB->addItems({"MDY", "DMY", "MYD", "DYM", "YMD", "YDM"});
    DateFormatCB->setCurrentIndex(0);
    FldDelimLabel = Named(new QLabel("Field delimiter"), "FldDelimLabel");
    StrDelimLabel = Named(new QLabel("Text qualifier"), "StrDelimLabel");
    auto* form = new QFormLayout;
    form->addRow(FldDelimLabel, FldDelimCB);
    form->addRow(StrDelimLabel, StrDelimCB);
    form->addRow(new QLabel("Date format in text data (D = day, M = month, Y = year)"), DateFormatCB);
    auto* p2 = new QVBoxLayout(StrDelimiterPage);
    p2->addWidget(Caption("Format settings"));
    p2->addLayout(form);
    p2->addWidget(FirstRowCB);
    p2->addStretch(1);

    // 3: mapping.
    MappingPage = Named(new QWidget, "MappingPage");
    CB1 = Named(new QComboBox, "CB1");
    // activated fires only on the user's choice, not on setCurrentIndex in SG1SelectCell.
    // Selecting a row therefore never rewrites its cell.
    connect(CB1, &QComboBox::activated, this, [this] { CB1Change(); });
    SG1 = Named(new QTableWidget(0, 2), "SG1");
    SG1->verticalHeader()->hide();
    SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG1->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG1->setSelectionMode(QAbstractItemView::SingleSelection);
    SG1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The slot takes only the first argument, the new current row.
    connect(SG1, &QTableWidget::currentCellChanged, this, [this](int Row) { SG1SelectCell(Row); });
    auto* mismatch = Named(new QLabel("(Red = possible data mismatch)"), "MismatchLabel");
    mismatch->setStyleSheet("color: red;");
    auto* p3 = new QVBoxLayout(MappingPage);
    p3->addWidget(Caption("Import data mapped to table fields"));
    p3->addWidget(CB1);
    p3->addWidget(SG1, 1);
    p3->addWidget(mismatch);

    // 4: preview.
    OutputPage = Named(new QWidget, "OutputPage");
    TargetLabel = Named(new QLabel, "TargetLabel");
    TargetLabel->setStyleSheet("color: navy;");
    OutputSG = Named(new QTableWidget(0, 0), "OutputSG");
    OutputSG->verticalHeader()->hide();
    OutputSG->verticalHeader()->setDefaultSectionSize(OutputSG->fontMetrics().height() + 4);
    OutputSG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* p4 = new QVBoxLayout(OutputPage);
    p4->addWidget(Caption("Sample import data after conversion into destination table fields"));
    p4->addWidget(TargetLabel);
    p4->addWidget(OutputSG, 1);

    // The order of insertion sets the stack indexes that Page and ShowPage use, 0 to 4.
    for (QWidget* page : {TextPage, FixedWPage, StrDelimiterPage, MappingPage, OutputPage}) PC1->addWidget(page);
}

void TDataConvertForm::SetupTextImport(const std::string& FileName, TDataSet* Table, const std::string& TableName,
                                       const std::string& Caption) {
    // Made first, so a file that fails to open throws before any field or label changes.
    FFile = std::make_unique<TTextImportFile>(FileName);  // raises before anything is shown
    FFileName = FileName;
    FTable = Table;
    FTableName = TableName;
    const QString file = FileNameToQString(Caption);
    ImportLabel->setText("Import data from " + file);
    TargetLabel->setText(ToQString("Import data to " + TableName));
    SG1->setHorizontalHeaderLabels({file + " data", ToQString(TableName + " fields")});
    setWindowTitle("Data Import from " + file + ToQString(" to " + TableName));
    ShowFirstLines();
    // Set while the rows are filled, since each setItem emits cellChanged.
    FShowingSample = true;
    // The rows come from splitting the sample line with no widths given, so every value takes the
    // spin box's width.
    const int count = static_cast<int>(SplitFixedWidth(FFile->SampleLine(), {}, SpinEdit1->value()).size());
    FixedWidthSG->setRowCount(count);
    for (int r = 0; r < count; ++r) FixedWidthSG->setItem(r, 1, Cell("40", true));
    FShowingSample = false;
    ShowFixedWidthSample();
    // Starts on the comma delimiter and the double-quote qualifier.
    FldDelimCB->setCurrentIndex(0);
    StrDelimCB->setCurrentIndex(0);
    SetFormatBoxesEnabled();
    SetupOutputGrid();
    ShowPage(wpText);
}

// Read afresh from the controls on each call, so it always reflects the current page state.
TTextImportSettings TDataConvertForm::Settings() const {
    TTextImportSettings s;
    s.FixedWidth = rbFixedWidth->isChecked();
    s.FieldDelimiter = FromQString(FldDelimCB->currentText());
    s.TextQualifier = FromQString(StrDelimCB->currentText());
    s.FirstRowIsData = FirstRowCB->isChecked();
    s.DateOrder = FromQString(DateFormatCB->currentText());
    // Widths are passed as raw cell text, which may be empty or hold non-digit characters the
    // delegate lets through.
    for (int r = 0; r < FixedWidthSG->rowCount(); ++r) s.Widths.push_back(CellText(FixedWidthSG, r, 1));
    s.DefaultWidth = SpinEdit1->value();
    // Compares case-insensitively, since the extension is upper-cased: "data.csv" and "DATA.CSV"
    // both set Csv.
    s.Csv = UpperExtension(FFileName) == ".CSV";
    return s;
}

int TDataConvertForm::Page() const { return PC1->currentIndex(); }

void TDataConvertForm::ShowPage(int Page) {
    PC1->setCurrentIndex(Page);
    // Finish is enabled only on the output page and Next only elsewhere; the default button
    // follows whichever is enabled.
    FinishBtn->setEnabled(Page == wpOutput);
    NextBtn->setEnabled(!FinishBtn->isEnabled());
    PriorBtn->setEnabled(Page != wpText);
    (FinishBtn->isEnabled() ? FinishBtn : NextBtn)->setDefault(true);
    StatusBar1->showMessage(ToQString(DataWizardStatusText(Page)));
}

void TDataConvertForm::SetFormatBoxesEnabled() {
    const bool csv = Settings().Csv;
    // A .CSV file disables both boxes. The field delimiter also needs the delimited format.
    FldDelimCB->setEnabled(!csv && rbDelimited->isChecked());
    FldDelimLabel->setEnabled(FldDelimCB->isEnabled());
    StrDelimCB->setEnabled(!csv);
}

void TDataConvertForm::ShowFirstLines() {
    const auto& lines = FFile->FirstLines();
    InputSG->setRowCount(static_cast<int>(lines.size()));
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) InputSG->setItem(r, 0, Cell(lines[static_cast<size_t>(r)]));
    // The column sizes to the longest line, and the last section stretches to fill any width left.
    InputSG->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    InputSG->horizontalHeader()->setStretchLastSection(true);
}

// The grid is rebuilt from the split, so its row count follows the current widths.
void TDataConvertForm::ShowFixedWidthSample() {
    const TTextImportSettings s = Settings();
    const std::vector<TFixedWidthValue> values = SplitFixedWidth(FFile->SampleLine(), s.Widths, s.DefaultWidth);
    FShowingSample = true;
    FixedWidthSG->setRowCount(static_cast<int>(values.size()));
    for (int r = 0; r < static_cast<int>(values.size()); ++r) {
        FixedWidthSG->setItem(r, 0, Cell(values[static_cast<size_t>(r)].Text));
        FixedWidthSG->setItem(r, 1, Cell(std::to_string(values[static_cast<size_t>(r)].Width), true));
    }
    FShowingSample = false;
}

void TDataConvertForm::WidthBtnClick() {
    // Each width becomes the spin box's value, and then the sample is split again once.
    FShowingSample = true;
    for (int r = 0; r < FixedWidthSG->rowCount(); ++r)
        FixedWidthSG->setItem(r, 1, Cell(std::to_string(SpinEdit1->value()), true));
    FShowingSample = false;
    ShowFixedWidthSample();
}

void TDataConvertForm::SetupOutputGrid() {
    // Provisional rows; PreviewImport resets the row count from its result.
    OutputSG->setRowCount(InputSG->rowCount());
    OutputSG->setColumnCount(FTable->FieldCount());
    int total = 0;
    for (int f = 0; f < FTable->FieldCount(); ++f) {
        TField* field = FTable->Fields()[f];
        OutputSG->setHorizontalHeaderItem(f, Cell(field->FieldName()));
        OutputSG->setColumnWidth(f, FieldColumnWidth(OutputSG->fontMetrics(), *field));
        total += OutputSG->columnWidth(f);
    }
    // The grid asks for room for every column, so the last one is not cut at the wizard's edge;
    // a table too wide for the screen (with what lies around the grid) scrolls instead.
    const int wanted = total + 2 * OutputSG->frameWidth() + OutputSG->verticalScrollBar()->sizeHint().width();
    // Activating the layout first makes width() and the grid's width reflect the layout now.
    layout()->activate();
    const int around = width() - OutputSG->width() + 16;  // margins, and the window's frame
    const QScreen* screen = this->screen();
    // For example, total 900 and around 60 on a 1280-wide screen give most = 1220, so the grid
    // asks for 900 plus its frames and scroll bar. Without a screen, the wanted width is used as
    // it is.
    const int most = screen ? screen->availableGeometry().width() - around : wanted;
    // Clamped at 0 for a screen narrower than what lies around the grid.
    OutputSG->setMinimumWidth(std::max(0, std::min(wanted, most)));
}

void TDataConvertForm::NextBtnClick() {
    const int page = Page();
    // Each page's work runs before leaving it. The format page reads the labels line into the
    // mapping, and the mapping page fills the preview.
    if (page == wpText) SetFormatBoxesEnabled();
    if (page == wpFormat) {
        const TTextImportSettings s = Settings();
        FLabels = TextFieldLabels(SplitImportLine(LabelLine(*FFile, s), s, false));
        SetupMapping();
    }
    if (page == wpMapping) PreviewImport();
    ShowPage(DataWizardNextPage(page, rbFixedWidth->isChecked()));
}

void TDataConvertForm::PriorBtnClick() { ShowPage(DataWizardPriorPage(Page(), rbFixedWidth->isChecked())); }

void TDataConvertForm::SetupMapping() {
    CB1->clear();
    // NoFieldText is item 0, so a label's combo index is its position plus one. The first label is
    // selected when any exist.
    CB1->addItem(ToQString(NoFieldText));
    for (const std::string& label : FLabels) CB1->addItem(ToQString(label));
    CB1->setCurrentIndex(FLabels.empty() ? 0 : 1);
    // Column 0 of each field's row takes DefaultMapping's entry for that field.
    const std::vector<std::string> column0 = DefaultMapping(FLabels, FTable->FieldCount());
    SG1->setRowCount(FTable->FieldCount());
    for (int f = 0; f < FTable->FieldCount(); ++f) {
        SG1->setItem(f, 0, Cell(column0[static_cast<size_t>(f)]));
        SG1->setItem(f, 1, Cell(FTable->Fields()[f]->FieldName()));
    }
    // Selecting the first cell makes CB1 show that row's choice.
    if (SG1->rowCount() > 0) SG1->setCurrentCell(0, 0);
}

void TDataConvertForm::SG1SelectCell(int Row) {
    if (Row < 0) return;
    const int index = CB1->findText(ToQString(CellText(SG1, Row, 0)));
    // A text not found gives -1, which falls back to item 0, NoFieldText.
    CB1->setCurrentIndex(std::max(index, 0));
}

void TDataConvertForm::CB1Change() {
    const int row = SG1->currentRow();
    // The user's choice is written into the selected row's import column.
    if (row >= 0) SG1->setItem(row, 0, Cell(FromQString(CB1->currentText())));
}

std::vector<int> TDataConvertForm::BuildMapping() const {
    std::vector<std::string> column0;
    for (int r = 0; r < SG1->rowCount(); ++r) column0.push_back(CellText(SG1, r, 0));
    // Pairs the import-column texts of the mapping grid with FLabels.
    return ostra::BuildMapping(column0, FLabels);
}

void TDataConvertForm::PreviewImport() {
    const auto grid = ostra::PreviewImport(*FTable, *FFile, Settings(), BuildMapping());
    OutputSG->setRowCount(static_cast<int>(grid.size()));
    for (int r = 0; r < static_cast<int>(grid.size()); ++r)
        for (int c = 0; c < static_cast<int>(grid[static_cast<size_t>(r)].size()); ++c) {
            QTableWidgetItem* item = Cell(grid[static_cast<size_t>(r)][static_cast<size_t>(c)]);
            // Columns past the table's fields keep the default alignment.
            if (c < FTable->FieldCount()) item->setTextAlignment(FieldAlignment(*FTable->Fields()[c]));  // as the grids
            OutputSG->setItem(r, c, item);
        }
}

void TDataConvertForm::FinishBtnClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QFont bold = StatusBar1->font(), normal = bold;
    bold.setBold(true);
    StatusBar1->setFont(bold);
    StatusBar1->showMessage(ToQString(ImportProgressText(0)));
    // While the import runs only Cancel answers: it stops the import after the line in hand.
    for (QWidget* w : {static_cast<QWidget*>(PC1), static_cast<QWidget*>(PriorBtn), static_cast<QWidget*>(FinishBtn)})
        w->setEnabled(false);
    // FImporting makes reject raise the cancel flag instead of closing.
    FImporting = true;
    FCancelImport = false;
    TImportResult result;
    // Used on both the normal and the throwing path, so the cursor and controls are always
    // restored.
    auto restore = [&] {
        FImporting = false;
        QApplication::restoreOverrideCursor();
        StatusBar1->setFont(normal);
        PC1->setEnabled(true);
        PriorBtn->setEnabled(true);
        FinishBtn->setEnabled(true);
    };
    try {
        const int expected = static_cast<int>(FLabels.size());
        // The status bar shows the percentage from the first line on (with the disabled buttons),
        // and events are let through about ten times a second, so Cancel is heard at once.
        QElapsedTimer shown;
        int shownPercent = -1;
        result = ImportText(*FTable, *FFile, Settings(), BuildMapping(), expected, *FLog,
                            [&](int Percent, bool& Cancel) {
                                // A repeated percentage within 100 ms is skipped, while a changed
                                // percentage always shows.
                                if (Percent == shownPercent && shown.isValid() && shown.elapsed() < 100)
                                    return;
                                shown.start();
                                shownPercent = Percent;
                                StatusBar1->showMessage(ToQString(ImportProgressText(Percent)));
                                // Paints now, before events are let through.
                                StatusBar1->repaint();
                                QApplication::processEvents();
                                // Passes the flag that reject raised back to ImportText.
                                Cancel = FCancelImport;
                            });
    } catch (...) {
        // Restores before rethrowing, so the wait cursor is not left on.
        restore();
        throw;
    }
    restore();
    // When the result offers a log, Yes opens it over the wizard.
    if (ImportOffersLog(result)) {
        if (MessageDlg(ImportSummaryText(result), mtInformation, TMsgDlgButtons{mbYes, mbNo}) == mrYes)
            ShowDataLog(*FLog, this);
    } else {
        MessageDlg(ImportSummaryText(result), mtInformation, TMsgDlgButtons{mbOK});
    }
    // The wizard closes once the summary is shown, cancelled or not.
    accept();
}

void TDataConvertForm::reject() {
    // Reached also from Cancel, which is connected to reject.
    if (FImporting) {
        FCancelImport = true;  // the import stops at its next progress step
        return;
    }
    // With no import running, the window closes.
    QDialog::reject();
}

}  // namespace ostra
