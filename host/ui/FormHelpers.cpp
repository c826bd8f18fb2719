// Helpers for building forms in code.
#include "host/ui/FormHelpers.h"

#include <QHBoxLayout>

namespace ostra {

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* button : Buttons) row->addWidget(button);
    return row;
}

}  // namespace ostra
