// What the screenshot tests check.
#include "editor/ui/tests/support/Screenshots.h"

#include <QAbstractButton>
#include <QLabel>

namespace ostra::test {

// Labels are measured with their text as given, '&' markers included; any button with visible text
// counts as cut off when it is narrower than its size hint.
std::vector<std::string> Clipped(QWidget& Root) {
    std::vector<std::string> clipped;
    for (QLabel* label : Root.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() &&
            label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            clipped.push_back(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\"");
    // Icon-only tool buttons are not excepted here: a button whose text is hidden is still
    // measured against its size hint.
    for (QAbstractButton* button : Root.findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty() && button->width() < button->sizeHint().width())
            clipped.push_back(button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"");
    return clipped;
}

}  // namespace ostra::test
