// Test helper: the Stock table (see orqStockTable.h).
#include "orqStockTable.h"

#include <algorithm>

#include "DiskTestSupport.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/Exceptions.h"
#include "orqLayoutFixture.h"

namespace ostra::tabletest {

// For example, StockTag(7, "G-2", 7) gives "tag 7/G-2/7". A reader checks a decoded TAG against
// this to spot a record whose fields do not belong together.
std::string StockTag(int32_t ID, const std::string& Group, int32_t Qty) {
    return "tag " + std::to_string(ID) + "/" + Group + "/" + std::to_string(Qty);
}

TStockRow StockRow(int32_t ID, const std::string& Group, int32_t Qty) {
    return {ID, Group, Qty, StockTag(ID, Group, Qty)};
}

// The factory builds a fresh definition on each call, so each connection gets its own. Level is
// captured by value, and the encrypted flag follows from it.
TTableDefFactory StockDef(TEncryptionLevel Level) {
    return [Level] {
        auto def = std::make_unique<TTableDef>(nullptr);
        def->SetTableName("Stock");
        def->SetAltName("Stock");
        def->SetEncryptionLevel(Level);
        def->SetEncrypted(Level != encNone);
        // The field order must match fStockID..fStockTag, because Field(F) looks fields up by
        // position. The stored String sizes are 13 and 61.
        std::unique_ptr<TInternalFields> layout = testing::MakeLayout(
            {{"ID", ftInteger}, {"GRP", ftString, 12}, {"QTY", ftInteger}, {"TAG", ftString, 60}});
        def->InternalFields()->Assign(layout.get());
        def->SetRecordSize(layout->RecordSize());
        // The index order must match ixStockID and ixStockGroup. Find depends on ixID being
        // unique.
        DeriveIndexes(*def, {{.IndexName = "ixID", .Fields = "ID", .Primary = true, .Unique = true},
                             {.IndexName = "ixGroup", .Fields = "GRP"}});
        return def;
    };
}

std::vector<uint8_t> TStockTable::Encode(const TStockRow& Row) {
    // Integers go in as 4 raw bytes in host order, which Decode reads back with U32At.
    std::vector<uint8_t> rec = BlankRecord();
    testing::SetBytes(rec, Field(fStockID), &Row.ID, 4);
    testing::SetString(rec, Field(fStockGroup), Row.Group);
    testing::SetBytes(rec, Field(fStockQty), &Row.Qty, 4);
    testing::SetString(rec, Field(fStockTag), Row.Tag);
    return rec;
}

TStockRow TStockTable::Decode(const std::vector<uint8_t>& Rec) {
    auto text = [&](int F) {
        const TInternalFieldItem& field = Field(F);
        // A field whose flag is not C_FIELDNOTNULL decodes as an empty string.
        if (Rec[std::size_t(field.NullFlagOffset())] != C_FIELDNOTNULL) return std::string();
        // The marker is read little-endian, so bytes 0x05 0x00 give 5. The length is clipped to
        // the stored size, so a damaged marker cannot read past the field.
        const uint16_t length = uint16_t(Rec[std::size_t(field.SizeMarkerOffset())] |
                                         Rec[std::size_t(field.SizeMarkerOffset()) + 1] << 8);
        return std::string(reinterpret_cast<const char*>(&Rec[std::size_t(field.DataOffset())]),
                           std::min<std::size_t>(length, std::size_t(field.FieldSize())));
    };
    TStockRow row;
    row.ID = int32_t(U32At(Rec, Field(fStockID).DataOffset()));
    row.Group = text(fStockGroup);
    row.Qty = int32_t(U32At(Rec, Field(fStockQty).DataOffset()));
    row.Tag = text(fStockTag);
    return row;
}

uint32_t TStockTable::Find(int32_t ID) {
    // Only ID is filled in, which is enough for a key on ixStockID.
    std::vector<uint8_t> search = BlankRecord();
    testing::SetBytes(search, Field(fStockID), &ID, 4);
    return TTableConnection::Find(ixStockID, search);
}

TStockRow TStockTable::Get(int32_t ID) {
    const uint32_t address = Find(ID);
    // Get, Update and Delete each resolve the address first and throw for a missing ID, so address
    // 0 never reaches the base connection.
    if (address == 0) throw Exception("no row " + std::to_string(ID));
    return Decode(Read(address));
}

void TStockTable::Update(const TStockRow& Row) {
    const uint32_t address = Find(Row.ID);
    if (address == 0) throw Exception("no row " + std::to_string(Row.ID));
    TTableConnection::Update(address, Encode(Row));
}

void TStockTable::Delete(int32_t ID) {
    const uint32_t address = Find(ID);
    if (address == 0) throw Exception("no row " + std::to_string(ID));
    TTableConnection::Delete(address);
}

void CreateStockDatabase(const std::string& Path, TEncryptionLevel Level) {
    disktest::CreateDatabase(Path);
    // The connection exists only to create the table and closes when the function returns.
    TStockTable table(Path, Level);
    table.Create();
}

void CreateShuffledStock(const std::string& Path, TEncryptionLevel Level, int32_t Count, int32_t Groups,
                         std::mt19937& Random, std::map<int32_t, TStockRow>& Model) {
    CreateStockDatabase(Path, Level);
    std::vector<int32_t> ids(static_cast<std::size_t>(Count));
    // IDs run 1..Count; with Count 4, {1,2,3,4} is then shuffled, so storage order differs from
    // key order.
    for (int32_t i = 0; i < Count; ++i) ids[std::size_t(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), Random);
    TStockTable writer(Path, Level);
    writer.Open();
    writer.Begin();
    // The group comes from id % Groups; with Groups 3, ID 7 lands in "G-1". Qty equals the ID.
    // Model is filled first, and the inserted row is the same value.
    for (const int32_t id : ids) writer.Insert(Model[id] = StockRow(id, "G-" + std::to_string(id % Groups), id));
    // The header is written inside the transaction, before Commit.
    writer.WriteTableHeader();
    writer.Commit();
}

void ChangeStockAtRandom(TStockTable& Table, std::map<int32_t, TStockRow>& Model, int Count, std::mt19937& Random,
                         int32_t& NextID, bool UpdatesOnly) {
    for (int k = 0; k < Count; ++k) {
        // 0 inserts, 1 updates and 2 deletes; UpdatesOnly always picks 1.
        const int what = UpdatesOnly ? 1 : int(Random() % 3);
        // This picks the first row Model holds with an ID at or above a random value in 1..NextID,
        // or end() when there is none.
        auto it = Model.lower_bound(int32_t(Random() % uint32_t(NextID)) + 1);
        // An end() pick falls back to an insert.
        if (what == 0 || it == Model.end()) {
            // New IDs come only from NextID, which only grows, so an ID is never reused.
            const int32_t id = NextID++;
            Table.Insert(Model[id] = StockRow(id, "G-new", k));
        } else if (what == 1) {
            // StockRow recomputes the tag, so the row stays self-consistent; Qty is random in
            // 0..999.
            Table.Update(it->second = StockRow(it->first, "G-upd" + std::to_string(k), int32_t(Random() % 1000)));
        } else {
            // The table row is deleted before the Model entry is erased, since it is invalid after
            // erase.
            Table.Delete(it->first);
            Model.erase(it);
        }
    }
    // The header is written only in the mode where rows may have been added or removed.
    if (!UpdatesOnly) Table.WriteTableHeader();
}

}  // namespace ostra::tabletest
