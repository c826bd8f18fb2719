// The query result's grid model (see the header).
#include "editor/ui/QueryResultModel.h"

#include "editor/ui/GridColumns.h"

#include "host/db/DataSet.h"
#include "host/db/Field.h"
#include "host/db/Fields.h"
#include "host/ui/Application.h"
#include "host/ui/QtText.h"

namespace ostra {

TQueryResultModel::TQueryResultModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// Every call starts from an empty model, so a null or closed dataset leaves no rows or columns and
// FAtEnd set. Only visible fields become columns, so a column number and a field index can differ:
// with field 0 hidden and fields 1 and 2 visible, FColumns is {1, 2}.
void TQueryResultModel::SetDataSet(TDataSet* Value) {
    beginResetModel();
    FDataSet = Value;
    FColumns.clear();
    FHeaders.clear();
    FRows.clear();
    FAtEnd = true;
    if (FDataSet && FDataSet->Active()) {
        for (int i = 0; i < FDataSet->FieldCount(); ++i)
            if (FDataSet->Fields()[i]->Visible()) {
                FColumns.push_back(i);
                FHeaders.push_back(ToQString(FDataSet->Fields()[i]->DisplayName()));
            }
        // FAtEnd must be cleared first, since ReadBatch returns nothing while it is set; FRows is
        // empty here, so the batch starts at First.
        FAtEnd = false;
        FRows = ReadBatch(CBatchRows);
    }
    endResetModel();
}

TQueryResultModel::TRow TQueryResultModel::ReadRow() const {
    TRow row;
    row.Bookmark = FDataSet->Bookmark();
    row.Texts.reserve(FColumns.size());
    for (int column : FColumns) row.Texts.push_back(ToQString(FDataSet->Fields()[column]->DisplayText()));
    return row;
}

std::vector<TQueryResultModel::TRow> TQueryResultModel::ReadBatch(int Count) {
    std::vector<TRow> rows;
    if (FAtEnd) return rows;
    // The first batch starts at the first record; each later one starts at the record after the
    // last row kept.
    if (FRows.empty())
        FDataSet->First();
    else {
        FDataSet->GotoBookmark(FRows.back().Bookmark);
        FDataSet->Next();
    }
    // The cursor does not move past the last row read, so it stays on that row. With 40 records
    // and Count 100, the Next after row 40 reaches Eof and the loop ends with FAtEnd to be set.
    for (int i = 0; i < Count && !FDataSet->Eof(); ++i) {
        rows.push_back(ReadRow());
        if (i + 1 < Count) FDataSet->Next();
    }
    // The cursor stands on the last row read; whether another follows is known only by moving on.
    if (!FDataSet->Eof() && !rows.empty()) {
        FDataSet->Next();
        FAtEnd = FDataSet->Eof();
        // With exactly 100 records the Next here reaches Eof, so FAtEnd is set without another
        // fetch; the cursor then goes back to the last row read.
        FDataSet->GotoBookmark(rows.back().Bookmark);
    } else
        FAtEnd = true;
    return rows;
}

std::string TQueryResultModel::ColumnFieldName(int Column) const {
    const TField* field = ColumnField(Column);
    return field ? field->FieldName() : std::string();
}

TField* TQueryResultModel::ColumnField(int Column) const {
    if (!FDataSet || !FDataSet->Active() || Column < 0 || Column >= static_cast<int>(FColumns.size())) return nullptr;
    // A field index recorded at binding may no longer exist if the dataset's fields changed.
    return FColumns[Column] < FDataSet->FieldCount() ? FDataSet->Fields()[FColumns[Column]] : nullptr;
}

int TQueryResultModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TQueryResultModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TQueryResultModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return {};
    if (Role == Qt::TextAlignmentRole) {
        const TField* field = ColumnField(Index.column());
        return field ? QVariant::fromValue(FieldAlignment(*field)) : QVariant();
    }
    if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
    // Texts are the ones read when the row was fetched, not the record's current value.
    return FRows[Index.row()].Texts[Index.column()];
}

QVariant TQueryResultModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) return {};
    // Rows are numbered from 1.
    if (Orientation == Qt::Vertical) return Section + 1;
    return Section >= 0 && Section < static_cast<int>(FHeaders.size()) ? QVariant(FHeaders[Section]) : QVariant();
}

Qt::ItemFlags TQueryResultModel::flags(const QModelIndex& Index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(Index);
    const TField* field = Index.isValid() ? ColumnField(Index.column()) : nullptr;
    // A cell is editable only when the dataset allows changes and its field is not read-only.
    if (field && FDataSet->CanModify() && !field->ReadOnly()) result |= Qt::ItemIsEditable;
    return result;
}

bool TQueryResultModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (!Index.isValid() || Role != Qt::EditRole || !FDataSet || !FDataSet->Active()) return false;
    // The view calls this from its editor: an engine error (a record lock, a changed record) is
    // reported as the framework's message loop does, and the cell keeps its old text.
    bool posted = false;
    CallHandled([&] {
        TRow& row = FRows[Index.row()];
        FDataSet->GotoBookmark(row.Bookmark);
        FDataSet->Edit();
        try {
            FDataSet->Fields()[FColumns[Index.column()]]->SetText(FromQString(Value.toString()));
            FDataSet->Post();
        } catch (...) {
            // Cancel ends the edit state before the error goes on to CallHandled, so a failed post
            // leaves no pending edit.
            FDataSet->Cancel();
            throw;
        }
        // Reading the row again shows the text as the field formats it after posting.
        row = ReadRow();
        posted = true;
    });
    if (!posted) return false;
    // The whole row is signalled because a post may change other columns' texts.
    emit dataChanged(index(Index.row(), 0), index(Index.row(), columnCount() - 1));
    return true;
}

bool TQueryResultModel::canFetchMore(const QModelIndex& Parent) const {
    // A result closed under the grid (its database disconnected) keeps the rows read, no more.
    return !Parent.isValid() && !FAtEnd && FDataSet && FDataSet->Active();
}

void TQueryResultModel::fetchMore(const QModelIndex& Parent) {
    if (!canFetchMore(Parent)) return;
    std::vector<TRow> rows;
    CallHandled([&] { rows = ReadBatch(CBatchRows); });
    // An engine error or no further record leaves nothing to insert.
    if (rows.empty()) return;
    const int first = static_cast<int>(FRows.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (TRow& row : rows) FRows.push_back(std::move(row));
    endInsertRows();
}

}  // namespace ostra
