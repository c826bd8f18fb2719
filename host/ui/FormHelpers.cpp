// Helpers for building forms in code.
#include "host/ui/FormHelpers.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>

namespace ostra {

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Buttons) {
    auto* row = new QHBoxLayout;
    // The stretch goes in before the buttons, so it takes all spare width and the buttons sit at
    // the right end in the order given; an empty list leaves only the stretch.
    row->addStretch();
    for (QWidget* button : Buttons) row->addWidget(button);
    return row;
}

QPlainTextEdit* LogPane(const char* Name) {
    // Named sets the object name, so findChild and scripted clicks find the pane by Name.
    auto* pane = Named(new QPlainTextEdit, Name);
    pane->setReadOnly(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return pane;
}

}  // namespace ostra
