// orqPasswordDialog: the login dialog's form and its modal run (see the header).
#include "engine/ui/orqPasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <algorithm>

#include "engine/storage/orqConsts.h"
#include "host/Graphics.h"
#include "host/UIServices.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// The most characters of a master key (the database component's limit).
constexpr int CMasterKeyMaxLength = 100;

// Cuts at the last forward slash or backslash, so "/data/shop/Shop.orq" gives "Shop.orq". A path
// with no slash comes back whole, and a path ending in a slash gives an empty name.
std::string FileNamePart(const std::string& Path) {
    const size_t slash = Path.find_last_of("/\\");
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Every edit is 173 x 21. The length limit is set before the text, so Qt truncates an initial
// value longer than MaxLength to the limit.
QLineEdit* MakeEdit(QWidget* Parent, const char* Name, int Left, int Top, int MaxLength, bool Masked,
                    const std::string& Text) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setGeometry(Left, Top, 173, 21);
    edit->setMaxLength(MaxLength);
    if (Masked) edit->setEchoMode(QLineEdit::Password);
    edit->setText(ToQString(Text));
    return edit;
}

// A label is only moved to x 7 and never resized. The constructor reads each label's size hint to
// find how much room the caption needs in the current font.
QLabel* MakeLabel(QWidget* Parent, const char* Name, int Top, const char* Caption) {
    auto* label = new QLabel(QString::fromUtf8(Caption), Parent);
    label->setObjectName(Name);
    label->move(7, Top);
    return label;
}

// A disabled edit shows the menu colour as its background.
void Enable(QLineEdit* Edit, bool Enabled) {
    Edit->setEnabled(Enabled);
    if (Enabled) return;
    // Enabled edits keep their palette as it is. Only the disabled state's base colour changes, so
    // the colour shows only while the edit stays disabled.
    const TColor menu = ColorToRGB(clMenu);
    QPalette palette = Edit->palette();
    // The shifts read red from the lowest byte of the colour, then green, then blue. For example,
    // 0x00C0D0E0 gives red 0xE0, green 0xD0 and blue 0xC0.
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(menu & 0xFF, (menu >> 8) & 0xFF, (menu >> 16) & 0xFF));
    Edit->setPalette(palette);
}

}  // namespace

TOrqPasswordDialog::TOrqPasswordDialog(const std::string& DatabaseName, int Mode, const std::string& MasterKey,
                                       const std::string& UserName, const std::string& Password, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName("OrqPasswordDialog");
    // The full database path goes in, but the caption shows only the file name after the prompt.
    setWindowTitle(ToQString(std::string(SorqLoginPrompt) + " - " + FileNamePart(DatabaseName)));
    lblMasterKey = MakeLabel(this, "lblMasterKey", 17, SorqMasterKeyLabel);
    lblUsername = MakeLabel(this, "lblUsername", 45, SorqUsernameLabel);
    lblPassword = MakeLabel(this, "lblPassword", 80, SorqPasswordLabel);
    // The edits stand at 104 unless a label of this font needs more room: then the edits, the
    // buttons and the form's right edge move right by what it lacks.
    int labels = 0;
    // The shift needs the widest caption of the three labels in the font in use.
    for (QLabel* label : {lblMasterKey, lblUsername, lblPassword}) labels = std::max(labels, label->sizeHint().width());
    // The shift leaves a 6-pixel gap after the widest label, which starts at x 7. With a widest
    // label of 110, the shift is 7 + 110 + 6 - 104 = 19: the edits stand at 123 and the form is
    // 355 wide. A widest label of 80 gives a negative value, so the shift is 0.
    const int shift = std::max(0, 7 + labels + 6 - 104);
    setFixedSize(336 + shift, 174);
    ebMasterKey = MakeEdit(this, "ebMasterKey", 104 + shift, 14, CMasterKeyMaxLength, true, MasterKey);
    ebUsername = MakeEdit(this, "ebUsername", 104 + shift, 42, C_LoginFieldMaxLength, false, UserName);
    ebPassword = MakeEdit(this, "ebPassword", 104 + shift, 76, C_LoginFieldMaxLength, true, Password);
    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(118 + shift, 106, 65, 21);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(197 + shift, 106, 65, 21);
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Each call chains one pair, which gives the order OK, Cancel, master key, user name,
    // password.
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, ebMasterKey);
    setTabOrder(ebMasterKey, ebUsername);
    setTabOrder(ebUsername, ebPassword);
    // Bit 1 governs only the master key, and bit 2 governs the user name and password together.
    // Mode 3 enables all three fields, and Mode 0 enables none.
    Enable(ebMasterKey, (Mode & 1) != 0);
    Enable(ebUsername, (Mode & 2) != 0);
    Enable(ebPassword, (Mode & 2) != 0);
    ((Mode & 1) != 0 ? ebMasterKey : ebPassword)->setFocus();
}

bool ShowOrqLoginDialog(const std::string& DatabaseName, int Mode, std::string& MasterKey, std::string& UserName,
                        std::string& Password) {
    TOrqPasswordDialog dialog(DatabaseName, Mode, MasterKey, UserName, Password);
    // Any result but Accepted returns false and leaves all three references untouched. This covers
    // Cancel, Escape and closing the window.
    if (RunModal(dialog) != QDialog::Accepted) return false;
    // The values are read from every edit, enabled or not, so a disabled field gives back its
    // initial text, cut to the field's limit.
    UserName = FromQString(dialog.ebUsername->text());
    Password = FromQString(dialog.ebPassword->text());
    MasterKey = FromQString(dialog.ebMasterKey->text());
    return true;
}

void InstallOrqLoginDialog() {
    // The request's fields are passed by reference, so the typed values are written back into the
    // request only when the user presses OK.
    SetLoginDialogProc([](TLoginRequest& Request) {
        return ShowOrqLoginDialog(Request.DatabaseName, Request.Mode, Request.MasterKey, Request.UserName,
                                  Request.Password);
    });
}

}  // namespace ostra
