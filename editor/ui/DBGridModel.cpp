// The data grid's model.
#include "editor/ui/DBGridModel.h"

#include "editor/ui/GridColumns.h"

#include <QTimer>

#include "host/Exceptions.h"
#include "host/UIServices.h"
#include "host/db/DataLink.h"
#include "host/db/DataSet.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// True in edit or insert state; data() then reads the active row live from its fields, and Reload
// keeps the cache.
bool Editing(const TDataSet& DataSet) { return DataSet.State() == dsEdit || DataSet.State() == dsInsert; }


}  // namespace

// The model's ear on the data source.
class TDBGridModel::TGridLink : public TDataLink {
public:
    explicit TGridLink(TDBGridModel& Model) : FModel(Model) {}

protected:
    void ActiveChanged() override { FModel.Reload(); }
    void LayoutChanged() override { FModel.Reload(); }
    // FFetching is set while the model moves the dataset to read rows, so those moves are ignored.
    // Under FPositioning the change comes from SetCurrentRow's own move, so only the current-row
    // marker is refreshed rather than dropping the cache.
    void DataSetChanged() override {
        if (FModel.FFetching) return;
        if (FModel.FPositioning)
            FModel.Notify();
        else
            FModel.Reload();
    }
    void DataSetScrolled(int) override {
        if (!FModel.FFetching) FModel.Notify();
    }
    void RecordChanged(TField*) override {
        if (!FModel.FFetching) FModel.RecordChanged();
    }
    void EditingChanged() override {
        if (!FModel.FFetching) FModel.EditingChanged();
    }

private:
    TDBGridModel& FModel;
};

// The link is attached before Reload so that DataSet() already reaches the source's dataset when
// the columns and row count are read.
TDBGridModel::TDBGridModel(TDataSource& Source, QObject* Parent)
    : QAbstractTableModel(Parent), FLink(std::make_unique<TGridLink>(*this)) {
    FLink->SetDataSource(&Source);
    Reload();
}

// The callback is cleared before the link is detached, so that a notification caused by the detach
// does not reach the owner while the model is being destroyed.
TDBGridModel::~TDBGridModel() {
    OnDataChange = nullptr;
    FLink->SetDataSource(nullptr);
}

TDataSet* TDBGridModel::DataSet() const { return FLink->DataSet(); }

TField* TDBGridModel::ColumnField(int Column) const {
    return Column >= 0 && Column < int(FColumns.size()) ? FColumns[Column] : nullptr;
}

// The inserted record adds one row: 10 records while inserting give 11 rows.
int TDBGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : FRecordCount + (FInsertRow >= 0 ? 1 : 0);
}

int TDBGridModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : int(FColumns.size()); }

// Maps a view row to a dataset row around the inserted row. With FInsertRow 3, rows 0 to 2 stay as
// they are, row 3 gives -1 and row 5 gives 4.
int TDBGridModel::DataSetRow(int Row) const {
    if (FInsertRow < 0 || Row < FInsertRow) return Row;
    return Row == FInsertRow ? -1 : Row - 1;
}

// RecNo counts from 1, hence the minus one; under a filter RecNo is no row number, so the row
// found by LocateActive (FWalkRow) is used instead.
int TDBGridModel::CurrentRow() const {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return -1;
    if (FInsertRow >= 0) return FInsertRow;
    if (ds->IsEmpty()) return -1;
    return Positional() ? ds->RecNo() - 1 : FWalkRow;
}

bool TDBGridModel::Positional() const {
    TDataSet* ds = DataSet();
    return !ds || !ds->Filtered();
}

// FMarks is keyed by block number and holds block 1 and later, because block 0 is reached by
// First. Row 70 is block 2: the nearest stored mark at or below 2 is used, each block passed gets
// its mark, then MoveBy(70 - 64) moves 6 more. A move of fewer than CBlockRows records means the
// end was reached, so the walk stops there.
void TDBGridModel::GoToRow(int Row) const {
    TDataSet& ds = *DataSet();
    if (Positional()) {
        ds.SetRecNo(Row + 1);
        return;
    }
    const int block = Row / CBlockRows;
    auto anchor = FMarks.upper_bound(block);
    int at = 0;
    if (anchor == FMarks.begin()) {
        ds.First();
    } else {
        --anchor;
        ds.GotoBookmark(anchor->second);
        at = anchor->first;
    }
    while (at < block) {
        const int moved = ds.MoveBy(CBlockRows);
        FRowsRead += moved;
        if (moved < CBlockRows) return;
        FMarks[++at] = ds.Bookmark();
    }
    FRowsRead += ds.MoveBy(Row - at * CBlockRows);
}

// Checks FWalkRow's cached bookmark first, then every cached row, and only then walks from the
// first record. FFetching and the disabled controls keep the walk's moves from reaching the link.
// The walk ends by going back to the active record. A failure gives -1.
int TDBGridModel::LocateActive() const {
    TDataSet& ds = *DataSet();
    if (ds.IsEmpty()) return -1;
    const std::string mark = ds.Bookmark();
    if (auto known = FCache.find(FWalkRow); known != FCache.end() && known->second.first.Mark == mark) return FWalkRow;
    for (const auto& [row, values] : FCache)
        if (values.first.Mark == mark) return row;
    FFetching = true;
    ds.DisableControls();
    int row = 0;
    try {
        for (ds.First(); !ds.Eof() && ds.Bookmark() != mark; ds.Next()) ++row, ++FRowsRead;
        ds.GotoBookmark(mark);
    } catch (const Exception&) {
        row = -1;
    }
    ds.EnableControls();
    FFetching = false;
    return row;
}

QVariant TDBGridModel::data(const QModelIndex& Index, int Role) const {
    TField* field = ColumnField(Index.column());
    TDataSet* ds = DataSet();
    if (!field || !ds || !ds->Active()) return {};
    if (Role == Qt::TextAlignmentRole) return QVariant::fromValue(FieldAlignment(*field));
    if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
    // The active record is read from its fields: it may be edited, and a cell editor wants the
    // value as text for editing.
    if (Index.row() == CurrentRow() && (Editing(*ds) || Role == Qt::EditRole))
        return ToQString(Role == Qt::EditRole ? field->Text() : field->DisplayText());
    // On a cache miss the whole block is fetched. Fetch reads nothing while editing, so an
    // uncached row then shows an empty cell.
    const int row = DataSetRow(Index.row());
    const TRow* values = Cached(row);
    if (!values) {
        Fetch(row);
        values = Cached(row);
    }
    return values ? QVariant(values->Values[Index.column()]) : QVariant();
}

QVariant TDBGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) return {};
    // Only the active row gets a marker; the other rows get an empty string, so the header stays
    // free of numbers.
    if (Orientation == Qt::Vertical) return Section == CurrentRow() ? QVariant(QString::fromUtf8("\u25B6")) : QVariant(QString());
    TField* field = ColumnField(Section);
    return field ? QVariant(ToQString(field->DisplayName())) : QVariant();
}

// Blob fields, read-only fields and datasets that cannot be modified give no editable cells; blobs
// are edited in the field viewer.
Qt::ItemFlags TDBGridModel::flags(const QModelIndex& Index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(Index);
    TField* field = ColumnField(Index.column());
    TDataSet* ds = DataSet();
    if (field && !field->IsBlob() && !field->ReadOnly() && ds && ds->Active() && ds->CanModify())
        result |= Qt::ItemIsEditable;
    return result;
}

bool TDBGridModel::EditRow(int Row) {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return false;
    try {
        // The record the row showed, when known: an edit under way on it goes on where it is.
        const TRow* shown = Row == FInsertRow ? nullptr : Cached(DataSetRow(Row));
        // An edit already under way on the record this row showed (or on the inserted row) goes on
        // without moving, because a move would post it.
        if (Editing(*ds) && (Row == FInsertRow || (shown && shown->Mark == ds->Bookmark()))) return true;
        // SetCurrentRow returns false when the record it landed on is not the one the row showed.
        if (Row != CurrentRow() && !SetCurrentRow(Row)) return RefuseStaleEdit();
        if (ds->State() == dsBrowse) {
            // Checked again here, because with no move needed SetCurrentRow made no bookmark
            // check.
            if (!ShowsActive(DataSetRow(Row))) {
                Reload();
                return RefuseStaleEdit();
            }
            ds->Edit();
            // Edit reads the record again, and with it its place: where records before it came or
            // went since the rows were read, every row below them shows another record than the
            // table now has there.
            if (CurrentRow() != Row) {
                ds->Cancel();
                Reload();
                return RefuseStaleEdit();
            }
        }
        return true;
    } catch (const Exception&) {
        ApplicationHandleException(nullptr);
        return false;
    }
}

// The zero-delay timer shows the message only after control returns to the event loop, so it does
// not open while the view is still handling the edit request.
bool TDBGridModel::RefuseStaleEdit() {
    // Told once the view has finished opening (or not opening) its cell editor.
    QTimer::singleShot(0, this, [] { MessageDlg(SRowsReadAgain, mtInformation, TMsgDlgButtons{mbOK}); });
    return false;
}

bool TDBGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    TField* field = ColumnField(Index.column());
    TDataSet* ds = DataSet();
    if (Role != Qt::EditRole || !field || !ds || !ds->Active()) return false;
    if (!EditRow(Index.row())) return false;
    try {
        field->SetText(FromQString(Value.toString()));
        return true;
    } catch (const Exception&) {
        ApplicationHandleException(nullptr);
        return false;
    }
}

// Closed datasets, rows out of range and the row that is already current count as success without
// a move. The inserted row maps to -1 and also returns true.
bool TDBGridModel::SetCurrentRow(int Row) {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || Row < 0 || Row >= rowCount() || Row == CurrentRow()) return true;
    // A pending edit is posted (or the insert posted) before the move, with the events it makes.
    ds->CheckBrowseMode();
    const int row = DataSetRow(Row);
    if (row < 0 || row >= FRecordCount) return true;
    FPositioning = true;
    try {
        GoToRow(row);
    } catch (...) {
        FPositioning = false;
        throw;
    }
    FPositioning = false;
    // Notify skipped LocateActive while positioning, so under a filter the row moved to becomes
    // the active row here.
    if (!Positional()) FWalkRow = row;
    // A row that is not cached counts as matching (see ShowsActive); a cached row whose bookmark
    // differs means the table changed, so every row is read again.
    if (!ShowsActive(row)) {
        Reload();
        return false;
    }
    Notify();
    return true;
}

bool TDBGridModel::ShowsActive(int Row) const {
    const auto shown = FCache.find(Row);
    // With nothing cached for the row, nothing shown can contradict the active record.
    return shown == FCache.end() || shown->second.first.Mark == DataSet()->Bookmark();
}

const TDBGridModel::TRow* TDBGridModel::Cached(int Row) const {
    auto found = FCache.find(Row);
    if (found == FCache.end()) return nullptr;
    // splice moves the list node to the front without invalidating it, so the iterator stored in
    // FCache stays valid.
    FUse.splice(FUse.begin(), FUse, found->second.second);
    return &found->second.first;
}

void TDBGridModel::Store(int Row, TRow Values) const {
    if (auto found = FCache.find(Row); found != FCache.end()) {
        found->second.first = std::move(Values);
        FUse.splice(FUse.begin(), FUse, found->second.second);
        return;
    }
    // With the cache full at CCachedRows, the least recently used row (the back of FUse) is
    // dropped before the new one is added.
    if (int(FCache.size()) >= CCachedRows) {
        FCache.erase(FUse.back());
        FUse.pop_back();
    }
    FUse.push_front(Row);
    FCache.emplace(Row, std::make_pair(std::move(Values), FUse.begin()));
}

TDBGridModel::TRow TDBGridModel::ReadActive() const {
    TRow row;
    row.Values.reserve(FColumns.size());
    for (TField* field : FColumns) row.Values.push_back(ToQString(field->DisplayText()));
    row.Mark = DataSet()->Bookmark();
    return row;
}

void TDBGridModel::Fetch(int Row) const {
    TDataSet* ds = DataSet();
    // Reading moves the dataset, which would post an edit: while editing only cached rows show.
    if (!ds || !ds->Active() || ds->State() != dsBrowse || FFetching || Row < 0 || Row >= FRecordCount) return;
    // The block start is the row rounded down to a multiple of CBlockRows: row 70 reads rows 64 to
    // 95, or fewer at the end of the dataset.
    const int start = Row - Row % CBlockRows;
    FFetching = true;
    ds->DisableControls();
    // An empty dataset has no bookmark to return to.
    const std::string saved = ds->IsEmpty() ? std::string() : ds->Bookmark();
    try {
        GoToRow(start);
        for (int row = start; row < start + CBlockRows && row < FRecordCount; ++row) {
            Store(row, ReadActive());
            ++FRowsRead;
            // No move is made after the block's last row; a move of 0 means the dataset ended
            // early.
            if (row + 1 < start + CBlockRows && ds->MoveBy(1) == 0) break;
        }
        if (!saved.empty()) ds->GotoBookmark(saved);
    } catch (const Exception&) {
        // A record that cannot be read stays blank; the report comes once, not at every paint.
        ds->EnableControls();
        FFetching = false;
        ApplicationHandleException(nullptr);
        return;
    }
    ds->EnableControls();
    FFetching = false;
}

void TDBGridModel::Reload() {
    TDataSet* ds = DataSet();
    std::vector<TField*> columns;
    int count = 0;
    const bool active = ds && ds->Active();
    if (active) {
        for (TField* field : ds->Fields())
            if (field->Visible()) columns.push_back(field);
        count = std::max(0, ds->RecordCount());
    }
    const bool inserting = active && ds->State() == dsInsert;
    int insertRow = -1;
    // A new inserted row takes the place of the last known active row, clamped to 0..count: with
    // FLastRow -1 it becomes 0, and with FLastRow 7 and 5 records it becomes 5.
    if (inserting) insertRow = FInsertRow >= 0 ? FInsertRow : std::clamp(FLastRow, 0, count);
    // While a record is edited the cache stays: the other rows cannot be read again until the post.
    if (!active || !Editing(*ds)) {
        FCache.clear();
        FUse.clear();
        FMarks.clear();
    }
    const int rows = count + (inserting ? 1 : 0);
    // A view reset is made only when the columns, the row count or the inserted row's place
    // changed; otherwise every cell and the row header are marked changed so the view asks again.
    if (columns != FColumns || rows != rowCount() || insertRow != FInsertRow) {
        beginResetModel();
        FColumns = std::move(columns);
        FRecordCount = count;
        FInsertRow = insertRow;
        endResetModel();
    } else {
        FRecordCount = count;
        if (rows > 0 && !FColumns.empty()) emit dataChanged(index(0, 0), index(rows - 1, int(FColumns.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, std::max(0, rows - 1));
    }
    Notify();
}

void TDBGridModel::RecordChanged() {
    const int row = CurrentRow();
    TDataSet* ds = DataSet();
    // Only in browse state: while editing, the cached values are the only copy of the rows, and
    // the active row is read live anyway.
    if (row >= 0 && ds && ds->State() == dsBrowse) {
        // The active record was read again (a cancel, a refresh): its cached values go.
        const int dataSetRow = DataSetRow(row);
        if (auto found = FCache.find(dataSetRow); found != FCache.end()) {
            FUse.erase(found->second.second);
            FCache.erase(found);
        }
    }
    if (row >= 0 && !FColumns.empty()) emit dataChanged(index(row, 0), index(row, int(FColumns.size()) - 1));
    Notify();
}

void TDBGridModel::EditingChanged() {
    TDataSet* ds = DataSet();
    const bool inserting = ds && ds->Active() && ds->State() == dsInsert;
    // Entering or leaving insert state adds or removes a row, which needs Reload; any other state
    // change only repaints the active row.
    if (inserting != (FInsertRow >= 0))
        Reload();
    else
        RecordChanged();
}

void TDBGridModel::Notify() {
    TDataSet* ds = DataSet();
    // Only in browse state, because LocateActive walks the dataset, which would post an edit. The
    // markers of the old and the new current row are repainted.
    if (ds && ds->Active() && ds->State() == dsBrowse) {
        if (!Positional() && !FPositioning) FWalkRow = LocateActive();
        const int row = CurrentRow();
        if (row != FLastRow) {
            const int old = FLastRow;
            FLastRow = row;
            if (old >= 0 && old < rowCount()) emit headerDataChanged(Qt::Vertical, old, old);
            if (row >= 0) emit headerDataChanged(Qt::Vertical, row, row);
        }
    }
    if (OnDataChange) OnDataChange();
}

}  // namespace ostra
