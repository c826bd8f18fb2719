// What the window tests that take screenshots share: saving a window's picture in the build
// folder's artefacts/screenshots/ and finding texts a user would see cut off.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <string>
#include <vector>

namespace ostra::test {

// Saves Widget as <Name>.png in the screenshot folder and returns the path.
inline std::string SaveShot(QWidget& Widget, const std::string& Name) {
    QDir().mkpath(OSTRA_SCREENSHOT_DIR);
    const std::string path = std::string(OSTRA_SCREENSHOT_DIR) + "/" + Name + ".png";
    EXPECT_TRUE(Widget.grab().save(QString::fromStdString(path))) << path;
    return path;
}

// Every visible label and button under Root whose text is wider than the room it has.
inline std::vector<std::string> Clipped(QWidget& Root) {
    std::vector<std::string> clipped;
    for (QLabel* label : Root.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() &&
            label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            clipped.push_back(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\"");
    for (QAbstractButton* button : Root.findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty() && button->width() < button->sizeHint().width())
            clipped.push_back(button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"");
    return clipped;
}

}  // namespace ostra::test
