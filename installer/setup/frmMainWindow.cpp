// The setup program's main window (see the header).
#include "installer/setup/frmMainWindow.h"

#include <QTimer>

#include "host/Graphics.h"
#include "host/ui/QtText.h"
#include "installer/setup/frmMain.h"
#include "installer/ui/cmp_Rotate3DLabel.h"
#include "installer/ui/cmp_TBackDrop.h"

namespace ostra {

// Builds the window at the main form's size, titled with its product caption. The backdrop fills
// the window, and the product label is docked to its top at the window's full width and 65 pixels
// high. The label's font is set before its caption.
TMainWindow::TMainWindow(TMainForm& form) : FForm(form) {
    setObjectName("MainForm");
    setWindowTitle(ToQString(form.ProductLabelCaption()));
    resize(form.Width, form.Height);
    BackDrop = new TBackdrop(this);
    BackDrop->setObjectName("BackDrop");
    BackDrop->SetAlign(alClient);
    ProductLabel = new TRotate3DLabel(BackDrop);
    ProductLabel->setObjectName("ProductLabel");
    ProductLabel->SetAlign(alTop);
    ProductLabel->resize(width(), 65);
    TFont font;
    font.SetName("Arial");
    font.SetHeight(-24);
    font.SetStyle(TFontStyles{fsBold});
    ProductLabel->SetFont(font);
    ProductLabel->SetCaption(form.ProductLabelCaption());
}

void TMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FActivated lets only the first show activate the form. A later show, after the window was
    // hidden, does not start the installation again.
    if (FActivated) return;
    FActivated = true;
    // The installation starts once the window is up, from the message loop.
    QTimer::singleShot(0, this, [this] { FForm.Activate(); });
}

}  // namespace ostra
