// TQueryResultModel: the rows of an open dataset (the query window's result) as a Qt table model
// for its grid. It reads rows only as the view asks for them: a first screenful when the dataset
// is bound, then a batch each time the view scrolls to the end of what was read (canFetchMore /
// fetchMore), so a result of any size shows its first screen at once. Each row read keeps its
// texts and its bookmark; a cell edited in a live result is written to its record and posted.
// Numbers are aligned right, as in the table data window's grid. A result closed under the grid
// (its database disconnected) keeps showing the rows and headers read; nothing the view asks for
// then reads the dataset.
//
// The table data window's grid model takes this one's place once it covers query results.
#pragma once
#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace ostra {

class TDataSet;
class TField;

class TQueryResultModel : public QAbstractTableModel {
public:
    // Rows read per batch (the first screen included).
    static constexpr int CBatchRows = 100;

    explicit TQueryResultModel(QObject* Parent = nullptr);

    // Binds DataSet (open; not owned) and reads the first batch; null unbinds. Call with null
    // before the dataset closes.
    void SetDataSet(TDataSet* Value);
    TDataSet* DataSet() const { return FDataSet; }
    // Rows read from the dataset since it was bound.
    int RowsRead() const { return static_cast<int>(FRows.size()); }
    // The name of the field shown in Column.
    std::string ColumnFieldName(int Column) const;
    // The field shown in Column (null when unbound or the dataset is closed).
    TField* ColumnField(int Column) const;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // Writes Value into the row's record and posts it (a live result); an engine error is
    // reported (CallHandled), the edit cancelled and false returned.
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    bool canFetchMore(const QModelIndex& Parent) const override;
    void fetchMore(const QModelIndex& Parent) override;

private:
    struct TRow {
        std::string Bookmark;
        std::vector<QString> Texts;
    };
    // Reads the visible fields of the current record.
    TRow ReadRow() const;
    // Reads up to Count rows after the last one read (the dataset's cursor ends on the last).
    std::vector<TRow> ReadBatch(int Count);

    TDataSet* FDataSet = nullptr;
    std::vector<int> FColumns;  // field indexes of the visible fields
    std::vector<QString> FHeaders;  // their captions
    std::vector<TRow> FRows;
    bool FAtEnd = true;
};

}  // namespace ostra
