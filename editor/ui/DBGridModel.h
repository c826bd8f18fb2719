// DBGridModel: TDBGridModel, the Qt table model of a data grid over a dataset of the framework
// (a table or a query component), listening to it through a data source.
//
// Large datasets: the model never walks the dataset to show it. A row is the dataset record with
// that record number (from 1); the model reads a row only when the view asks for it, in blocks of
// CBlockRows records fetched by moving the dataset to the block's first record number
// (SetRecNo), reading forward and moving back to the record that was active, with controls
// disabled so that the window hears nothing of it. At most CCachedRows rows are kept (least
// recently used dropped first). RowsRead counts every record the model has read.
//
// A filtered dataset numbers its records by their place in the whole index, so under a filter a
// row is the record at that place among the records that pass: the model walks from the first
// record, keeping a bookmark at every block start it passes so that a later fetch starts from the
// nearest one, and finds the active record's row among the cached rows' bookmarks (else by
// walking).
//
// Rows read earlier may no longer be the records at their places when the table changed since
// (a statement of the SQL window, another process): moving to a row checks the record it lands on
// against the bookmark the row was read with, and where they differ the rows are read again
// rather than acting on a record other than the one shown. An edit goes to the record its row
// showed, at the place the row showed it, or not at all: where the record it lands on or that
// record's place differs (records before it deleted or added since), the edit is taken back, the
// rows are read again and the user is told (SRowsReadAgain).
//
// Editing: the active record is the grid's current row. setData moves there (which posts a
// pending edit, as the framework does), puts the dataset into edit state (the engine takes its
// record lock, so another connection editing the record is refused with the engine's message,
// shown through the exception report) and assigns the text to the field. While a record is edited
// or inserted its row is read live from the fields; other rows come from the cache only (a fetch
// would have to move the dataset and post the edit). An inserted record shows as an extra row at
// the place where it was inserted until it is posted or cancelled.
//
// Blob fields show the framework's grid text ("(MEMO)", "(GRAPHIC)" ...) and are not edited in
// the cell: the field viewer edits them.
#pragma once
#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ostra {

class TDataSet;
class TDataSource;
class TField;

// What the user is told when an edit was refused because the rows no longer showed the table.
inline constexpr const char* SRowsReadAgain =
    "The table has changed since its rows were read (records were added or deleted, perhaps by another "
    "user): nothing was edited, and the rows have been read again. Choose the record again.";

class TDBGridModel : public QAbstractTableModel {
public:
    static constexpr int CBlockRows = 32;
    static constexpr int CCachedRows = 512;

    // A model over Source's dataset (Source outlives the model).
    explicit TDBGridModel(TDataSource& Source, QObject* Parent = nullptr);
    ~TDBGridModel() override;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // Edits the field of that row; false (the error reported) when the dataset refuses.
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

    // The dataset shown; null without one.
    TDataSet* DataSet() const;
    // The field of Column (the dataset's visible fields in order); null out of range.
    TField* ColumnField(int Column) const;
    // The row of the active record; -1 when the dataset is closed or empty.
    int CurrentRow() const;
    // Makes Row's record the active one (a pending edit is posted first). False when the record
    // now at that place is not the one the row showed (the table changed since it was read): the
    // rows are then read again, and the active record is the one now at that place.
    bool SetCurrentRow(int Row);
    // Makes Row's record the active one and puts the dataset into edit state (the record lock),
    // as a cell editor opens; true at once when the record in edit is the one the row showed.
    // False, with the error reported, when the dataset refuses, and false without an edit when
    // the row showed another record, or its record at another place, than the table now has (the
    // rows are read again and SRowsReadAgain is shown: an edit never lands on a record other
    // than the one shown).
    bool EditRow(int Row);
    // Records read from the dataset by the model so far.
    int64_t RowsRead() const { return FRowsRead; }

    // Called after the active record, its values or the dataset's state changed (not for the
    // model's own reads).
    std::function<void()> OnDataChange;

private:
    class TGridLink;
    friend class TGridLink;
    struct TRow {
        std::vector<QString> Values;
        std::string Mark;  // the record's bookmark (which record the row shows)
    };

    // The dataset row shown at view row Row (-1: the inserted record).
    int DataSetRow(int Row) const;
    // True when record numbers are rows (no filter).
    bool Positional() const;
    // Moves the dataset to dataset row Row, walking under a filter; counts the records read.
    void GoToRow(int Row) const;
    // Under a filter: the active record's row, from the cache or by walking from the first.
    int LocateActive() const;
    // Reads the block of records holding dataset row Row into the cache (browse state only).
    void Fetch(int Row) const;
    const TRow* Cached(int Row) const;
    // True when dataset row Row is not cached or its cached values are the active record's.
    bool ShowsActive(int Row) const;
    void Store(int Row, TRow Values) const;
    TRow ReadActive() const;
    // Tells the user (after the current event) that an edit was refused on stale rows; false.
    bool RefuseStaleEdit();
    // Re-reads the columns and the row count; resets the view when they changed, else tells it
    // that every row may have changed. Drops the cache.
    void Reload();
    void RecordChanged();
    void EditingChanged();
    void Notify();

    std::unique_ptr<TGridLink> FLink;
    std::vector<TField*> FColumns;
    int FRecordCount = 0;
    int FInsertRow = -1;   // the inserted record's row while inserting
    int FLastRow = -1;     // the active record's row when last known in browse state
    int FWalkRow = -1;     // under a filter: the active record's row
    bool FPositioning = false;
    mutable std::map<int, std::string> FMarks;  // under a filter: bookmarks of block starts
    mutable bool FFetching = false;
    mutable int64_t FRowsRead = 0;
    mutable std::list<int> FUse;  // cached rows, most recently used first
    mutable std::unordered_map<int, std::pair<TRow, std::list<int>::iterator>> FCache;
};

}  // namespace ostra
