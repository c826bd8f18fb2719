// The setup program's main window: the backdrop that fills the screen behind the wizard, with the
// product's name in the rotated 3-D label at its top. The window stands for the main form on the
// screen; when it is first shown it activates the form, which starts the installation.
#pragma once
#include <QWidget>

namespace ostra {

class TBackdrop;
class TMainForm;
class TRotate3DLabel;

class TMainWindow : public QWidget {
public:
    explicit TMainWindow(TMainForm& form);
    TBackdrop* BackDrop;
    TRotate3DLabel* ProductLabel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TMainForm& FForm;
    bool FActivated = false;
};

}  // namespace ostra
