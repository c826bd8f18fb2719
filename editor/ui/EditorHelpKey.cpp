// The help key of the editor's windows.
#include "editor/ui/EditorHelpKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "editor/core/EditorProgram.h"
#include "host/ui/Application.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// The help of the window around Widget: the first widget up to its window that has a page.
THelpTopic TopicAround(QWidget* Widget) {
    for (QWidget* w = Widget; w; w = w->parentWidget()) {
        const std::string name = FromQString(w->objectName());
        if (HasHelpPage(name)) return HelpTopicOf(name);
        if (w->isWindow()) break;
    }
    return HelpTopicOf("");
}

class THelpKeyFilter : public QObject {
public:
    explicit THelpKeyFilter(QObject* Owner) : QObject(Owner) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
        // The key reaches the window system's window first, then the focus widget.
        QWidget* widget = Watched->isWidgetType() ? static_cast<QWidget*>(Watched) : QApplication::focusWidget();
        if (!widget) widget = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
        const THelpTopic topic = TopicAround(widget);
        CallHandled([&] { ShowProgramHelp(topic.Page, topic.Context); });
        return true;
    }
};

}  // namespace

void InstallHelpKey(QObject* Owner) { new THelpKeyFilter(Owner); }

}  // namespace ostra
