// The confirmation page (Order 60, last before the installation): the memo lists the product, the
// edition, the environments to install into and the destination, filled anew each time the page
// shows (TMainForm::FillConfirmMemo).
#pragma once
#include <QPlainTextEdit>

#include "installer/setup/DemoPage.h"

namespace ostra {

class TConfirmInstall : public TDemoPage {
public:
    explicit TConfirmInstall(QWidget* owner = nullptr);
    static const TInstallFormClass Class;
    void BeforeShow() override;
    TTranslateLabel* Label1;
    QPlainTextEdit* Memo1;
};

}  // namespace ostra
