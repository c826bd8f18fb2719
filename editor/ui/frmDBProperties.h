// frmDBProperties: TDBPropertiesForm, the database properties dialog. In create mode it collects
// a new database's name, owner, sort order, encryption, user management and master key; in view
// mode it shows an open database's properties with every control disabled. Its close by OK is
// refused while the key and its check value differ. The two key fields are masked in both modes.
//
// Layout (client 420 x 330): a page control with "Summary" (tsDBProperties: ebDBName, ebVersion,
// ebOwner, ebDateCreated, cbDefaultSort) and "Security" (TabSheet1: the group "Security Options"
// with cbEncryption, ebMasterKey1, ebMasterKey2, cbPasswordAccess); the buttons btnCreate (OK,
// default) and BitBtn2 (Cancel) below. Every control's object name is its name here.
#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace ostra {

class TDBPropertiesForm : public QDialog {
public:
    explicit TDBPropertiesForm(QWidget* Parent = nullptr);

    QTabWidget* PageControl1;
    QLineEdit *ebDBName, *ebVersion, *ebOwner, *ebDateCreated, *ebMasterKey1, *ebMasterKey2;
    QComboBox* cbDefaultSort;
    QCheckBox *cbEncryption, *cbPasswordAccess;
    QPushButton *btnCreate, *BitBtn2;

    // Create mode (false): every control enabled, the key fields empty, OK reads "Create". View
    // mode (true): every control disabled, OK reads "Done".
    void SetViewMode(bool ViewOnly);
    // The key fields and "Implement User and Group management" follow "Use Data Encryption";
    // unticking empties both key fields.
    void cbEncryptionClick();
    // OK closes the dialog unless the key fields are enabled and differ ("The master key/password
    // values do not match"; the dialog stays).
    void done(int Result) override;

private:
    bool FOKPressed = false;
};

}  // namespace ostra
