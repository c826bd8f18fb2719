// The choice of the destination folder (Order 45). The edit shows the install component's full
// destination folder; typing in it makes the typed text the destination (no path specifier).
// Browse opens the folder browser where the destination is (created for the browser when it does
// not exist yet and lies on a drive of the machine, and removed again afterwards with every folder
// made for it when still empty; with no destination at all, on the Program Files folder) and puts
// the chosen folder before the destination's last part: the folder E:\Tools chosen for
// D:\Apps\Ostra gives E:\Tools\Ostra. Next goes on only with a destination that can take the
// installation (InstallFolderProblem: a folder of the machine that is there or can be made, and
// that this program may write to, its names ones Windows accepts, short enough for the project's
// longest file path below it, its name in the code page); otherwise a warning says why and the
// page stays.
#pragma once
#include <QGroupBox>
#include <QLineEdit>

#include "installer/setup/DemoPage.h"

namespace ostra {

class TCustomInstall;

class TSelectDestinationForm : public TDemoPage {
public:
    explicit TSelectDestinationForm(QWidget* owner = nullptr);
    static const TInstallFormClass Class;
    void BeforeShow() override;
    void GoNext() override;
    void BrowseBtnClick();

    TTranslateLabel* lblText1;
    TTranslateLabel* lblText2;
    TTranslateLabel* lblText3;
    QGroupBox* gbDirectory;
    QLineEdit* edDestDir;
    TTranslateBitBtn* BrowseBtn;

private:
    void edDestDirChange();
    // Shows text in the edit without taking it as the user's typing.
    void ShowInEdit(const std::string& text);
    TCustomInstall* FInstall = nullptr;
    bool FMuted = false;
};

}  // namespace ostra
