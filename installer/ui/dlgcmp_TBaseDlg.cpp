// Dialog components, the form registries and the Qt display of install stages (see the header).
#include "installer/ui/dlgcmp_TBaseDlg.h"

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <map>
#include <memory>

#include "host/UIServices.h"
#include "host/ui/ModalRun.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/ui/QtEdge.h"
#include "installer/ui/dlgcmp_TBaseContainer.h"

namespace ostra {

namespace {
std::vector<TBIFEntry*>& PageRegistry() {
    // Each list is a function-local static, so it exists on first use, even when form units
    // register during start-up.
    static std::vector<TBIFEntry*> list;
    return list;
}
std::vector<TBIFEntry*>& CopyRegistry() {
    static std::vector<TBIFEntry*> list;
    return list;
}
std::vector<TBIFEntry*>& DiskRegistry() {
    static std::vector<TBIFEntry*> list;
    return list;
}
TBIFEntry* Append(std::vector<TBIFEntry*>& list, const TInstallFormClass* FormClass, TCustomBaseInstallDlg* Dialog,
                  int Tag) {
    // Each call makes a new heap entry, even for a class that is already registered. The
    // Unregister functions remove the entry and free it; the Withdraw functions only remove it,
    // and whoever holds the pointer keeps it.
    list.push_back(new TBIFEntry{FormClass, Dialog, Tag});
    return list.back();
}
// Removes every occurrence of the pointer; a pointer that is not in the list leaves the list
// unchanged.
void Withdraw(std::vector<TBIFEntry*>& list, TBIFEntry* Entry) { std::erase(list, Entry); }
}  // namespace

TBIFEntry* RegisterInstallForm(const TInstallFormClass* FormClass, TCustomBaseInstallDlg* Dialog, int Tag) {
    return Append(PageRegistry(), FormClass, Dialog, Tag);
}
void UnregisterInstallForm(TBIFEntry* Entry) {
    Withdraw(PageRegistry(), Entry);
    delete Entry;
}
int InstallFormCount() { return static_cast<int>(PageRegistry().size()); }
TBIFEntry* GetInstallFormEntry(int index) {
    // With three entries, valid indices are 0 to 2, so index 3 or -1 raises.
    if (index < 0 || index >= InstallFormCount())
        throw Exception(Format(TranslateMessageText("%d is an invalid index in the BIFList"), {index}));
    return PageRegistry()[index];
}

TBIFEntry* RegisterDuringCopyForm(const TInstallFormClass* FormClass, TCustomBaseInstallDlg* Dialog, int Tag) {
    return Append(CopyRegistry(), FormClass, Dialog, Tag);
}
TBIFEntry* RegisterChangeDiskForm(const TInstallFormClass* FormClass, TCustomBaseInstallDlg* Dialog, int Tag) {
    return Append(DiskRegistry(), FormClass, Dialog, Tag);
}
const std::vector<TBIFEntry*>& DuringCopyForms() { return CopyRegistry(); }
const std::vector<TBIFEntry*>& ChangeDiskForms() { return DiskRegistry(); }
void WithdrawDuringCopyForm(TBIFEntry* Entry) { Withdraw(CopyRegistry(), Entry); }
void WithdrawChangeDiskForm(TBIFEntry* Entry) { Withdraw(DiskRegistry(), Entry); }
void UnregisterDuringCopyForm(TBIFEntry* Entry) {
    Withdraw(CopyRegistry(), Entry);
    delete Entry;
}
void UnregisterChangeDiskForm(TBIFEntry* Entry) {
    Withdraw(DiskRegistry(), Entry);
    delete Entry;
}

// --- TCustomBaseInstallDlg

TCustomBaseInstallDlg::TCustomBaseInstallDlg(TComponent* AOwner, const TManagerType* stage)
    : TInstallObject(AOwner, rtDialog) {
    // Every component starts enabled for all four install types.
    SetInstallTypes({itFull, itDefault, itCompact, itCustom});
    if (stage) FDialogManager = FindDialogManager(*stage);
}

TCustomBaseInstallDlg::~TCustomBaseInstallDlg() {
    // RemoveDialog is called even when the manager was set by the constructor without AddDialog.
    if (FDialogManager) FDialogManager->RemoveDialog(this);
    if (IDialogStageDisplay* display = DialogStageDisplay()) display->Forget(this);
}

void TCustomBaseInstallDlg::SetDialogManager(TDialogManager* value) {
    // Setting the same manager again does nothing. Otherwise the component is added to the new
    // manager before it is removed from the old one.
    if (value == FDialogManager) return;
    if (value) value->AddDialog(this);
    if (FDialogManager) FDialogManager->RemoveDialog(this);
    FDialogManager = value;
}

void TCustomBaseInstallDlg::RemoveReferences(TComponent* AComponent) {
    TInstallObject::RemoveReferences(AComponent);
    // Forgets a manager that is going away, so the destructor does not call RemoveDialog on it.
    if (AComponent == FDialogManager) FDialogManager = nullptr;
}

void TCustomBaseInstallDlg::Translate() {
    // With no form or no translator, LastLanguage stays as it was.
    if (!FForm || !CurrentTranslator()) return;
    // The previous LastLanguage goes in and the new one comes back, so the component and its form
    // agree on the language the texts are in now.
    LastLanguage = TranslateInstallWidget(FForm, AutoSetFont, AutoTranslate, OverrideMainTranslator,
                                          TranslateIntoLanguage, LastLanguage);
    FForm->LastLanguage = LastLanguage;
}

void TCustomBaseInstallDlg::AssignDialogProperties() {
    if (!FForm)
        throw Exception(
            Format(TranslateMessageText("Cannot AssignDialogProperties for %s because the Dialog is Nil"), {Name()}));
    FForm->AutoSetFont = AutoSetFont;
    FForm->AutoTranslate = AutoTranslate;
    FForm->Container = Container();
    FForm->OverrideMainTranslator = OverrideMainTranslator;
    FForm->TranslateIntoLanguage = TranslateIntoLanguage;
    // Only wizard pages carry DC; copy and change-disk forms take the other settings only.
    if (auto* page = dynamic_cast<TBaseInstallForm*>(FForm.data())) page->DC = this;
    // Translation runs last, so it sees the settings copied just above.
    Translate();
}

bool TCustomBaseInstallDlg::Execute() {
    bool result = false;
    // If ShowDialog raises, OnAfterExecute is skipped. EAbort is swallowed here; other exceptions
    // propagate.
    try {
        if (OnBeforeExecute) OnBeforeExecute(this);
        result = ShowDialog();
        ApplicationProcessMessages();
        if (OnAfterExecute) OnAfterExecute(this);
    } catch (const EAbort&) {
    }
    return result;
}

bool TCustomBaseInstallDlg::ShowDialog() {
    // A component with no dialog counts as success and creates no form.
    if (!HasDialog()) return true;
    // With no owner the form becomes a top-level window, so RunModal shows it on its own.
    std::unique_ptr<TBaseFernmoorForm> form(DialogClass()->Create(nullptr));
    FForm = form.get();
    AssignDialogProperties();
    int result = RunModal(*form);
    // The form is freed before the result is checked; FForm is a QPointer and reads null
    // afterwards.
    form.reset();
    // Any result other than mrOk raises, including cancel or closing the window.
    if (result != mrOk) throw EAIUserAbort();
    return true;
}

void TCustomBaseInstallDlg::LoadDialogTheme(QLabel* image) const {
    if (!image) return;
    // The component's own bitmap takes precedence over the install root's bitmap.
    if (!FThemeBitmap.isNull()) {
        image->setPixmap(FThemeBitmap);
    } else if (IInstallRoot* root = CurrentInstall(); root && root->DialogThemeBitmap()) {
        image->setPixmap(ToQPixmap(*root->DialogThemeBitmap()));
    }
}

void TCustomBaseInstallDlg::PlaceDialogForm() {
    if (FForm) MoveOnScreen(FForm, Position, Width, Height, RelativeLeftOffset, RelativeTopOffset, TCentreRounding::HalfEven);
}

// --- the Qt display of install stages

namespace {

class TQtDialogStageDisplay : public IDialogStageDisplay {
public:
    void ShowPages(TDialogManager* Manager) override {
        auto container = std::make_unique<TBaseFormContainer>();
        // Size and position are set before the pages are created, from the manager's settings.
        container->resize(Manager->Width, Manager->Height);
        container->PlaceOnScreen(Manager->Position, Manager->RelativeLeftOffset, Manager->RelativeTopOffset);
        // With no pages for this stage, the stage ends quietly; the unique_ptr frees the unshown
        // container.
        if (container->PreparePages() == 0) return;
        // The first page is chosen before the modal run, so the call from showEvent does nothing.
        container->StartPages();
        int result = RunModal(*container);
        // Only mrAbort raises; the container's done override admits mrAbort or a finished flow.
        if (result == mrAbort) throw EAIUserAbort();
        if (QWidget* main = QApplication::activeWindow()) main->repaint();
        ApplicationProcessMessages();
    }

    void ShowChangeDisk(TDialogManager* Manager, TObject* Parameter) override {
        // Only the first registered change-disk form is tried. If its DM is another manager,
        // nothing is shown and the stage goes on without an abort.
        if (ChangeDiskForms().empty()) return;
        std::unique_ptr<TBaseFernmoorForm> created(ChangeDiskForms().front()->FormClass->Create(nullptr));
        auto* form = dynamic_cast<TBaseChangeDiskForm*>(created.get());
        if (!form || form->DM != Manager) return;
        form->DiskParameter = CheckChangeDiskParameter(Parameter);
        form->BeforeShow();
        form->ApplyTranslation();
        if (RunModal(*form) == mrAbort) throw EAIUserAbort();
    }

    void UpdateCopyForms(TDialogManager* Manager, TFileStatusParameter* File,
                         TDownloadStatusParameter* Download) override {
        // operator[] makes an empty list for a manager it has not seen yet, so the forms open on
        // the first status update.
        auto& forms = FCopyForms[Manager];
        // If no form matched this manager, the list stays empty and OpenCopyForms is tried again
        // on the next update.
        if (forms.empty()) OpenCopyForms(Manager, forms);
        for (auto& form : forms) form->UpdateStatus(File, Download);
    }

    // Erasing the entry destroys its unique_ptrs, which deletes the forms.
    void CloseCopyForms(TDialogManager* Manager) override { FCopyForms.erase(Manager); }

    void Forget(TInstallContainer* Component) override {
        // Drops the forms of a manager that is being destroyed, so no entry keyed by its address
        // remains.
        if (auto* manager = dynamic_cast<TDialogManager*>(Component)) FCopyForms.erase(manager);
    }

private:
    void OpenCopyForms(TDialogManager* Manager, std::vector<std::unique_ptr<TBaseDuringCopyForm>>& forms) {
        for (TBIFEntry* entry : DuringCopyForms()) {
            std::unique_ptr<TBaseFernmoorForm> created(entry->FormClass->Create(nullptr));
            auto* form = dynamic_cast<TBaseDuringCopyForm*>(created.get());
            if (!form || form->DM != Manager) continue;
            // Ownership moves into the list only after the type and manager checks; a form that
            // fails them is freed when created goes out of scope.
            created.release();
            forms.emplace_back(form);
            // A form with a component is placed by that component's settings; a form without one
            // keeps its own geometry.
            if (entry->Dialog) {
                entry->Dialog->SetForm(form);
                entry->Dialog->PlaceDialogForm();
            }
            form->BeforeShow();
            form->ApplyTranslation();
            form->show();
            form->raise();
        }
    }

    // The open copy forms of each manager; closing the stage frees them.
    std::map<TDialogManager*, std::vector<std::unique_ptr<TBaseDuringCopyForm>>> FCopyForms;
};

}  // namespace

namespace {
// Made on first use and freed by RemoveQtDialogStageDisplay, so that open copy forms go while the
// application object still exists.
TQtDialogStageDisplay* gQtDisplay = nullptr;
}  // namespace

void InstallQtDialogStageDisplay() {
    // Later calls reuse the same display object.
    if (!gQtDisplay) gQtDisplay = new TQtDialogStageDisplay;
    SetDialogStageDisplay(gQtDisplay);
}

void RemoveQtDialogStageDisplay() {
    // The display is detached only if it is still the one in force, but it is deleted either way.
    if (DialogStageDisplay() == gQtDisplay) SetDialogStageDisplay(nullptr);
    delete gQtDisplay;
    gQtDisplay = nullptr;
}

}  // namespace ostra
