// The visible columns of a data grid for the print packet.
#include "editor/ui/GridColumns.h"

#include <QHeaderView>
#include <QTableView>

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

}  // namespace ostra
