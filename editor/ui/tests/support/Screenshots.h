// What the screenshot tests check before they save a picture: texts a user would see cut.
#pragma once
#include <string>
#include <vector>

class QWidget;

namespace ostra::test {

// Every visible label and button under Root whose text is wider than the room it has, as
// "<object name> \"<text>\"".
std::vector<std::string> Clipped(QWidget& Root);

}  // namespace ostra::test
