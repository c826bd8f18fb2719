// The visible columns of a data grid for the print packet.
#include "editor/ui/GridColumns.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

#include "host/db/Field.h"
#include "host/ui/QtText.h"

namespace ostra {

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
    return std::max(Field.DisplayWidth() * Metrics.horizontalAdvance('0'),
                    Metrics.horizontalAdvance(ToQString(Field.FieldName())) + 12);
}

}  // namespace ostra
