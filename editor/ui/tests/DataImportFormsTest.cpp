// The import windows in process on real files: the text import wizard walked page by page as a
// user does (CSV and fixed width), its summary, log window and cancel; the copy-tables dialog from
// another database file and from several Paradox tables through the main window's command; the
// text import command's refusals.
// Screenshots of the wizard's format, mapping and preview pages go to artefacts/screenshots/.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <fstream>

#include "editor/core/tests/support/ParadoxFixture.h"
#include "editor/ui/frmDataLog.h"
#include "editor/ui/frmDataWizard.h"
#include "editor/ui/frmTableImport.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/FormatSettings.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/ui/Application.h"
#include "host/ui/QtText.h"

using namespace ostra;
using namespace ostra::test;

namespace {

std::string Text(const QTableWidget* Grid, int Row, int Column) {
    const QTableWidgetItem* item = Grid->item(Row, Column);
    return item ? FromQString(item->text()) : std::string();
}

class DataImportForms : public TEditorTest {
protected:
    void SetUp() override {
        TEditorTest::SetUp();
        MakeTestDatabase(File("target.orq"));
        DataBase.SetDataBaseName(File("target.orq"));
        DataBase.SetConnected(true);
        Table.SetDataBase(&DataBase);
        Table.SetTableName("Customers");
        Table.FieldDefs().Add("NAME", ftString, 24);
        Table.FieldDefs().Add("CITY", ftString, 16);
        Table.FieldDefs().Add("BALANCE", ftCurrency);
        Table.FieldDefs().Add("SINCE", ftDateTime);
        Table.FieldDefs().Add("VISITS", ftInteger);
        Table.CreateTable();
        Table.Open();
    }
    std::string Write(const std::string& Name, const std::string& Bytes) {
        std::ofstream(File(Name), std::ios::binary) << Bytes;
        return File(Name);
    }
    TFormatSettingsScope Locale{TFormatSettings{}};
    TOrqDataBase DataBase{nullptr};
    TOrqTable Table{nullptr};
};

}  // namespace

TEST_F(DataImportForms, WizardScreenshotsWhileWalkingTheCsvPagesThenImportAndLog) {
    const std::string csv = Write("customers.csv",
                                  "Name,City,Balance,Since,Visits\r\n"
                                  "\"Miller, Ann\",Boston,\"$1,250.00\",3/14/2019 9:30 AM,12\r\n"
                                  "Bob Stone,Denver,80.5,12/31/01 10:30 PM,3\r\n"
                                  "Carla Diaz,Austin,n/a,7/4/2020,\r\n");
    TDataConvertForm wizard;
    wizard.SetupTextImport(csv, &Table, "Customers", "customers.csv");
    EXPECT_EQ(FromQString(wizard.windowTitle()), "Data Import from customers.csv to Customers");
    EXPECT_EQ(wizard.InputSG->rowCount(), 4);
    EXPECT_EQ(wizard.Page(), wpText);
    EXPECT_FALSE(wizard.PriorBtn->isEnabled());
    EXPECT_FALSE(wizard.FinishBtn->isEnabled());
    EXPECT_EQ(FromQString(wizard.StatusBar1->currentMessage()), "Data Import assistant");
    wizard.show();
    SaveShot(wizard, "DataImportForms.WizardScreenshotsFormatPage");

    wizard.NextBtn->click();  // delimited: straight to the format settings
    EXPECT_EQ(wizard.Page(), wpFormat);
    EXPECT_FALSE(wizard.FldDelimCB->isEnabled());  // a CSV file: both boxes stay disabled
    EXPECT_FALSE(wizard.StrDelimCB->isEnabled());
    wizard.NextBtn->click();
    EXPECT_EQ(wizard.Page(), wpMapping);
    ASSERT_EQ(wizard.SG1->rowCount(), 5);
    EXPECT_EQ(Text(wizard.SG1, 0, 0), "Field 1 {Miller, Ann}");
    EXPECT_EQ(Text(wizard.SG1, 4, 0), "Field 5 {12}");
    EXPECT_EQ(Text(wizard.SG1, 4, 1), "VISITS");
    EXPECT_EQ(wizard.CB1->count(), 6);
    // The user maps CITY to nothing: select its row, choose "no field".
    wizard.SG1->setCurrentCell(1, 0);
    EXPECT_EQ(FromQString(wizard.CB1->currentText()), "Field 2 {Boston}");
    wizard.CB1->setCurrentIndex(0);
    emit wizard.CB1->activated(0);
    EXPECT_EQ(Text(wizard.SG1, 1, 0), "no field");
    wizard.show();
    SaveShot(wizard, "DataImportForms.WizardScreenshotsMappingPage");

    wizard.NextBtn->click();
    EXPECT_EQ(wizard.Page(), wpOutput);
    EXPECT_TRUE(wizard.FinishBtn->isEnabled());
    EXPECT_FALSE(wizard.NextBtn->isEnabled());
    EXPECT_EQ(Text(wizard.OutputSG, 0, 0), "Miller, Ann");
    EXPECT_EQ(Text(wizard.OutputSG, 0, 1), "");
    EXPECT_EQ(Text(wizard.OutputSG, 0, 2), "$1,250.00");
    EXPECT_EQ(Text(wizard.OutputSG, 0, 3), "3/14/2019 9:30:00 AM");
    EXPECT_EQ(Text(wizard.OutputSG, 2, 2), "");  // n/a is no amount
    EXPECT_EQ(Table.RecordCount(), 0);           // the preview changed nothing
    // Every column of the preview lies inside the grid: the last one is not cut.
    const int last = wizard.OutputSG->columnCount() - 1;
    EXPECT_LE(wizard.OutputSG->columnViewportPosition(last) + wizard.OutputSG->columnWidth(last),
              wizard.OutputSG->viewport()->width());
    SaveShot(wizard, "DataImportForms.WizardScreenshotsPreviewPage");

    // Finish: one value did not convert, so the summary asks about the log; Yes shows it.
    Ui.ScriptAnswer(mrYes);
    std::string logText;
    Answer([&](QDialog& Dialog) {
        auto& log = dynamic_cast<TDataLogForm&>(Dialog);
        EXPECT_EQ(FromQString(Dialog.windowTitle()), "Import Data Log");
        logText = FromQString(log.Memo1->toPlainText());
        return int(QDialog::Accepted);
    });
    wizard.FinishBtn->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(),
              "Data import complete\n\rErrors detected = 1\n\rRecords inserted = 3\r\nWould you like to see the error log?");
    EXPECT_EQ(logText,
              "Data Log\n\nThe following problems were encountered during data insertion\n"
              "   Line 4  Input string n/a could not be converted. Error: 'n/a' is not a valid floating point value for field 'BALANCE'\n");
    EXPECT_EQ(Table.RecordCount(), 3);
    Table.First();
    EXPECT_EQ(Table.FieldByName("NAME")->AsString(), "Miller, Ann");
    EXPECT_TRUE(Table.FieldByName("CITY")->IsNull());
    EXPECT_DOUBLE_EQ(Table.FieldByName("BALANCE")->AsFloat(), 1250.0);
    EXPECT_TRUE(Exceptions().empty());
}

// While Finish imports, the status bar shows the progress from the first line on with Prior and
// Finish disabled, events get through, and Cancel stops the import: the summary reports a cancel
// (no error for it) and the log says where it stopped.
TEST_F(DataImportForms, WizardShowsProgressFromTheFirstLineAndReportsACancel) {
    std::string text = "Name,City,Balance,Since,Visits\r\nAnn,Oslo,$12.00,,$12\r\n";
    for (int i = 2; i <= 3000; ++i)
        text += "Name " + std::to_string(i) + ",Rome,1.50,," + std::to_string(i) + "\r\n";
    TDataConvertForm wizard;
    wizard.SetupTextImport(Write("long.csv", text), &Table, "Customers", "long.csv");
    wizard.show();
    wizard.NextBtn->click();
    wizard.NextBtn->click();
    wizard.NextBtn->click();
    ASSERT_EQ(wizard.Page(), wpOutput);

    // A timer that runs whenever the import lets events through: the first time it looks at the
    // window, the tenth time it presses Cancel.
    int ticks = 0;
    std::string firstStatus;
    bool finishEnabled = true, priorEnabled = true;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 1) {
            firstStatus = FromQString(wizard.StatusBar1->currentMessage());
            finishEnabled = wizard.FinishBtn->isEnabled();
            priorEnabled = wizard.PriorBtn->isEnabled();
            SaveShot(wizard, "DataImportForms.WizardImporting");
        } else if (ticks == 10) {
            wizard.CancelBtn->click();
        }
    });
    tick.start(0);
    Ui.ScriptAnswer(mrYes);  // the summary's question: show the log
    std::string logText;
    Answer([&](QDialog& Dialog) {
        logText = FromQString(dynamic_cast<TDataLogForm&>(Dialog).Memo1->toPlainText());
        SaveShot(Dialog, "DataImportForms.WizardLogAfterCancel");
        return int(QDialog::Accepted);
    });
    wizard.FinishBtn->click();
    tick.stop();
    EXPECT_EQ(firstStatus, "Importing data ...0%");
    EXPECT_FALSE(finishEnabled);
    EXPECT_FALSE(priorEnabled);
    const int stored = Table.RecordCount();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 2999);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), "Data import cancelled\n\rErrors detected = 1\n\rRecords inserted = " +
                                     std::to_string(stored) + "\r\nWould you like to see the error log?");
    EXPECT_NE(logText.find("   Line 2  Input string $12 could not be converted."), std::string::npos)
        << logText;
    EXPECT_NE(logText.find("Import cancelled after line " + std::to_string(stored + 1) + " of 3001"),
              std::string::npos)
        << logText;
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(DataImportForms, WizardFixedWidthPagesAndPriorFlow) {
    const std::string txt = Write("fixed.txt", "NAME      CITY  VISITS\nAnn Lee   Rome  7\nBo        Oslo  12\n");
    TDataConvertForm wizard;
    wizard.SetupTextImport(txt, &Table, "Customers", "fixed.txt");
    EXPECT_EQ(wizard.FixedWidthSG->rowCount(), 1);  // the sample (line 2) under the default width 40
    EXPECT_EQ(Text(wizard.FixedWidthSG, 0, 0), "Ann Lee   Rome  7");
    wizard.rbFixedWidth->setChecked(true);
    wizard.NextBtn->click();
    EXPECT_EQ(wizard.Page(), wpFixedWidth);
    EXPECT_EQ(FromQString(wizard.StatusBar1->currentMessage()), "Field width separating fields in the import text");
    wizard.SpinEdit1->setValue(6);
    wizard.WidthBtn->click();
    EXPECT_EQ(wizard.FixedWidthSG->rowCount(), 3);
    wizard.FixedWidthSG->item(0, 1)->setText("10");  // an edited width splits the sample again
    ASSERT_EQ(wizard.FixedWidthSG->rowCount(), 3);
    EXPECT_EQ(Text(wizard.FixedWidthSG, 0, 0), "Ann Lee");
    EXPECT_EQ(Text(wizard.FixedWidthSG, 1, 0), "Rome");
    EXPECT_EQ(Text(wizard.FixedWidthSG, 2, 0), "7");
    wizard.NextBtn->click();
    EXPECT_FALSE(wizard.FldDelimCB->isEnabled());  // no delimiter for fixed widths
    wizard.PriorBtn->click();
    EXPECT_EQ(wizard.Page(), wpFixedWidth);  // fixed width: back to the widths
    wizard.NextBtn->click();
    wizard.NextBtn->click();
    ASSERT_EQ(wizard.SG1->rowCount(), 5);
    EXPECT_EQ(Text(wizard.SG1, 2, 0), "Field 3 {7}");
    // VISITS from field 3, BALANCE nothing.
    wizard.SG1->setCurrentCell(4, 0);
    wizard.CB1->setCurrentIndex(3);
    emit wizard.CB1->activated(3);
    wizard.SG1->setCurrentCell(2, 0);
    wizard.CB1->setCurrentIndex(0);
    emit wizard.CB1->activated(0);
    wizard.NextBtn->click();
    EXPECT_EQ(Text(wizard.OutputSG, 1, 4), "12");
    wizard.FinishBtn->click();
    EXPECT_EQ(Messages().back(), "Data import complete\n\rErrors detected = 0\n\rRecords inserted = 2");
    Table.Last();
    EXPECT_EQ(Table.FieldByName("CITY")->AsString(), "Oslo");
    EXPECT_EQ(Table.FieldByName("VISITS")->AsInteger(), 12);
}

// An unclosed text qualifier loses nothing (the last value runs to the end of the line): the
// summary counts no error for it but still offers the log that tells of it.
TEST_F(DataImportForms, WizardCountsAnUnclosedQualifierAsNoErrorAndOffersItsNote) {
    TDataConvertForm wizard;
    wizard.SetupTextImport(Write("open.csv", "NAME,CITY\nAnn,Oslo\nBo,\"Rome, Italy\n"), &Table, "Customers",
                           "open.csv");
    for (int page = 0; page < 3; ++page) wizard.NextBtn->click();
    ASSERT_EQ(wizard.Page(), wpOutput);
    Ui.ScriptAnswer(mrYes);
    std::string logText;
    Answer([&](QDialog& Dialog) {
        logText = FromQString(dynamic_cast<TDataLogForm&>(Dialog).Memo1->toPlainText());
        return int(QDialog::Accepted);
    });
    wizard.FinishBtn->click();
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), "Data import complete\n\rErrors detected = 0\n\rRecords inserted = 2\r\nWould "
                                 "you like to see the import log?");
    EXPECT_NE(logText.find("Line 3  A text qualifier is not closed"), std::string::npos) << logText;
    Table.Last();
    EXPECT_EQ(Table.FieldByName("CITY")->AsString(), "Rome, Italy");
}

TEST_F(DataImportForms, ImportCommandRefusesWhatItCannotImport) {
    TMainEditorForm& form = Form();
    form.OpenDatabase(File("target.orq"), false, false);
    form.Importintoexistingtables1->trigger();  // no table window is active
    EXPECT_EQ(Messages().back(), "Unable to import data - the active window is not a data table");
    // The submenu offers the command only while a table data window is active.
    emit form.ImportData1->aboutToShow();
    EXPECT_FALSE(form.Importintoexistingtables1->isEnabled());
    Ui.ScriptFileName(true, Write("data.xls", "x"));
    form.ImportIntoTable(Table, "Customers");
    EXPECT_EQ(Messages().back(), "Unable to import data - only text files (.txt or .csv) can be imported into a table");
    // An empty text file is said so, and the wizard is not shown.
    Ui.ScriptFileName(true, Write("empty.txt", ""));
    CallHandled([&] { form.ImportIntoTable(Table, "Customers"); });
    ASSERT_FALSE(Exceptions().empty());
    EXPECT_EQ(Exceptions().back(), "The file empty.txt holds no text to import");
    // With a table window active the command imports into its table: the file is asked for.
    form.ShowTableWindow("Customers");
    emit form.ImportData1->aboutToShow();
    EXPECT_TRUE(form.Importintoexistingtables1->isEnabled());
    const size_t before = Messages().size();
    Ui.ScriptFileName(true, Write("data2.xls", "x"));
    form.Importintoexistingtables1->trigger();
    ASSERT_EQ(Messages().size(), before + 1);
    EXPECT_EQ(Messages().back(), "Unable to import data - only text files (.txt or .csv) can be imported into a table");
}

TEST_F(DataImportForms, CreateAndImportTablesCopiesFromAnotherDatabase) {
    MakeTestDatabase(File("source.orq"), WithTables({"extra"}));
    TMainEditorForm& form = Form();
    MakeTestDatabase(File("empty.orq"));
    form.OpenDatabase(File("source.orq"), false, false);
    form.CloseDatabase();
    // The target is a fresh database without "items".
    TOrqDataBase target(nullptr);
    target.SetDataBaseName(File("fresh.orq"));
    target.CreateDatabase();
    form.OpenDatabase(File("fresh.orq"), false, false);
    Ui.ScriptFileName(true, File("source.orq"));
    Answer([&](QDialog& Dialog) {
        auto& dialog = dynamic_cast<TImportForm&>(Dialog);
        EXPECT_EQ(FromQString(dialog.windowTitle()), "Copy Tables and Import Data");
        EXPECT_EQ(FromQString(dialog.stDirName->text()), Dir.File(""));
        dialog.btnBrowse->click();
        EXPECT_EQ(dialog.clbFiles->count(), 2);
        dialog.clbFiles->item(0)->setCheckState(Qt::Unchecked);  // "extra" stays behind
        dialog.BitBtn2->click();
        EXPECT_EQ(FromQString(dialog.lblStatus->text()), "Import Complete");
        EXPECT_TRUE(dialog.ProgressBar1->isHidden());
        EXPECT_EQ(dialog.clbFiles->item(1)->checkState(), Qt::Unchecked);
        // Checked again: "items" exists now, so the run ends with the engine's error; the bar came back.
        dialog.clbFiles->item(1)->setCheckState(Qt::Checked);
        dialog.BitBtn2->click();
        EXPECT_FALSE(dialog.ProgressBar1->isHidden());
        return Press(Dialog, "BitBtn3");
    });
    form.CreateandImportTables1->trigger();
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].find("Table already exists"), std::string::npos);
    EXPECT_NE(form.FindDatabaseWindow(), nullptr);
    form.CloseDatabase();
    EXPECT_EQ(CountRows(File("fresh.orq"), "items"), CountRows(File("source.orq"), "items"));
}

// Several Paradox tables chosen in one Browse (typed "ALLTYPES.DB" "SPILL.DB" in the file dialog)
// are all listed and all copied; the dialog ends with "Import Complete" beside "100%". Several
// database files at once are refused, and the list stays as it was.
TEST_F(DataImportForms, SeveralParadoxTablesChosenInOneBrowseAreListedAndCopied) {
    WriteParadoxBlobTable(File("ALLTYPES.DB"), File("ALLTYPES.MB"),
                          {{1, "first note", "", "", "", "one"}, {2, "", "", "", "", "two"}});
    std::vector<TParadoxBlobRow> spill;
    for (int id = 1; id <= 30; ++id) spill.push_back({id, std::string(id * 40, 'n'), "", "", "", "row"});
    WriteParadoxBlobTable(File("SPILL.DB"), File("SPILL.MB"), spill);
    MakeTestDatabase(File("other.orq"));
    TMainEditorForm& form = Form();
    MakeTestDatabase(File("fresh.orq"));
    form.OpenDatabase(File("fresh.orq"), false, false);
    Ui.ScriptFileNames({File("ALLTYPES.DB"), File("SPILL.DB")});
    Ui.ScriptFileNames({File("fresh.orq"), File("other.orq")});
    Answer([&](QDialog& Dialog) {
        auto& dialog = dynamic_cast<TImportForm&>(Dialog);
        dialog.btnBrowse->click();
        EXPECT_TRUE(Ui.FileDialogs().back().MultiSelect);
        EXPECT_EQ(dialog.clbFiles->count(), 2);
        for (int i = 0; i < dialog.clbFiles->count(); ++i)
            EXPECT_EQ(dialog.clbFiles->item(i)->checkState(), Qt::Checked) << i;
        dialog.BitBtn2->click();
        EXPECT_EQ(FromQString(dialog.lblStatus->text()), "Import Complete");
        EXPECT_EQ(FromQString(dialog.lblPercentDone->text()), "100%");
        SaveShot(dialog, "CopyTablesSeveralParadoxFiles");
        // Two database files at once: refused with the reason, the list as it was.
        dialog.btnBrowse->click();
        EXPECT_EQ(dialog.clbFiles->count(), 2);
        EXPECT_NE(FromQString(dialog.clbFiles->item(1)->text()).find("SPILL.DB"), std::string::npos);
        return Press(Dialog, "BitBtn3");
    });
    form.CreateandImportTables1->trigger();
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_EQ(Exceptions()[0],
              "Tables are copied from one database file at a time. Choose one database file, or one or more "
              "Paradox tables (.db).");
    form.CloseDatabase();
    EXPECT_EQ(CountRows(File("fresh.orq"), "ALLTYPES"), 2);
    EXPECT_EQ(CountRows(File("fresh.orq"), "SPILL"), 30);
}
