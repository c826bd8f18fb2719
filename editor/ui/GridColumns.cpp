// The visible columns of a data grid for the print packet.
#include "editor/ui/GridColumns.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

#include "host/db/Field.h"
#include "host/ui/QtText.h"

namespace ostra {

// Columns are listed in the header's visual order, leaving out hidden sections; FieldNameOf and
// the width take the logical index, because the user may have moved sections.
TDisplayColumns GridDisplayColumns(const QTableView& Grid, const std::function<std::string(int Column)>& FieldNameOf) {
    TDisplayColumns columns;
    const QHeaderView* header = Grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) continue;
        columns.push_back({FieldNameOf(logical), Grid.columnWidth(logical)});
    }
    return columns;
}

int FieldColumnWidth(const QFontMetrics& Metrics, const TField& Field) {
    // The width fits DisplayWidth digits or the field name plus 12 pixels, whichever is wider. For
    // example, with DisplayWidth 10 and a digit 7 pixels wide, 70 beats a 40-pixel name plus 12
    // (52), giving 70.
    return std::max(Field.DisplayWidth() * Metrics.horizontalAdvance('0'),
                    Metrics.horizontalAdvance(ToQString(Field.FieldName())) + 12);
}

void FitColumnsToFields(QTableView& Grid, const std::function<const TField*(int Column)>& FieldOf) {
    // Sizing to the contents comes first; a field's width can then only widen a column, never
    // narrow it.
    Grid.resizeColumnsToContents();
    const int columns = Grid.model() ? Grid.model()->columnCount() : 0;
    for (int c = 0; c < columns; ++c)
        if (const TField* field = FieldOf(c))
            Grid.setColumnWidth(c, std::max(Grid.columnWidth(c), FieldColumnWidth(Grid.fontMetrics(), *field)));
}

Qt::Alignment FieldAlignment(const TField& Field) {
    switch (Field.DataType()) {
        // Numeric types are right-aligned; every other type is left-aligned.
        case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
        case ftLargeint: case ftFMTBcd:
            return Qt::AlignRight | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace ostra
