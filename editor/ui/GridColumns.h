// The columns a data grid shows, in the order and widths the user sees them, as the print packet
// takes them: the query window and the table data window print what their grid shows. And what
// both grids share in showing a field: its column's width and its cells' alignment.
#pragma once
#include <Qt>
#include <functional>
#include <string>

#include "editor/core/orqXmlMapper.h"

class QFontMetrics;
class QTableView;

namespace ostra {

class TField;

// The visible columns of Grid in visual order with their widths in pixels; FieldNameOf gives the
// field name of a model column.
TDisplayColumns GridDisplayColumns(const QTableView& Grid, const std::function<std::string(int Column)>& FieldNameOf);

// The width of a grid column showing Field in Metrics' font: its display width in digits, and at
// least its name with a little room.
int FieldColumnWidth(const QFontMetrics& Metrics, const TField& Field);

// Sizes each column of Grid to the rows it shows, and at least to FieldColumnWidth of the field
// it shows (FieldOf gives it; null for a column without a field).
void FitColumnsToFields(QTableView& Grid, const std::function<const TField*(int Column)>& FieldOf);

// The alignment of a cell showing Field: numbers to the right, everything else to the left.
Qt::Alignment FieldAlignment(const TField& Field);

}  // namespace ostra
