// Paradox tables with blob fields for the tests of the Paradox reader (and the seeds of its fuzz
// target): the table and its memo values are written by pxlib; pxlib writes no values of blob and
// graphic fields, so those are added here byte by byte, as blocks of the blob file and
// references in the records (the layout is in editor/core/osParadoxBlobFile.h).
#pragma once
extern "C" {
#include <paradox.h>  // pxlib declares no C linkage of its own
}

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostra::test {

// One record of the blob table. Empty texts are empty fields (stored as no value).
struct TParadoxBlobRow {
    int Id = 0;           // ID, AutoInc
    std::string Note;     // NOTE, memo with a leader of 20 bytes
    std::string Fmt;      // FMT, formatted memo with a leader of 5
    std::string Data;     // DATA, blob with a leader of 8
    std::string Picture;  // PIC, graphic without a leader (the picture's bytes)
    std::string Name;     // NAME, alpha of 10
};

// The 8 bytes a graphic value holds before its picture.
inline const std::string ParadoxGraphicPrefix("GRPH\x01\x00\x00\x00", 8);

inline std::string ReadBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteBytes(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

namespace paradox_fixture {

inline void* Alloc(pxdoc_t*, size_t Size, const char*) {
    return std::calloc(1, Size ? Size : 1);
}
inline void* Realloc(pxdoc_t*, void* Mem, size_t Size, const char*) {
    return std::realloc(Mem, Size);
}
inline void Free(pxdoc_t*, void* Mem) {
    std::free(Mem);
}
inline void Quiet(pxdoc_t*, int, const char*, void*) {}

inline void Put16(std::string& B, size_t At, unsigned V) {
    B[At] = static_cast<char>(V & 0xFF);
    B[At + 1] = static_cast<char>((V >> 8) & 0xFF);
}
inline void Put32(std::string& B, size_t At, uint32_t V) {
    Put16(B, At, V & 0xFFFF);
    Put16(B, At + 2, V >> 16);
}
inline unsigned Get16(const std::string& B, size_t At) {
    return static_cast<unsigned char>(B[At]) | (static_cast<unsigned char>(B[At + 1]) << 8);
}

// Adds the blob values of one field to the blob file Mb and returns each value's Size-byte field
// (leader and reference; all zero for an empty value). Values up to 1,000 bytes go to blocks of
// small values, longer ones to blocks of their own.
inline std::vector<std::string> AddBlobValues(std::string& Mb, const std::vector<std::string>& Values,
                                              int Size) {
    const size_t leader = static_cast<size_t>(Size) - 10;
    std::vector<std::string> fields;
    size_t small = 0, used = 0;  // the open block of small values: its offset and the bytes it uses
    unsigned slot = 0;
    for (const std::string& value : Values) {
        std::string field(static_cast<size_t>(Size), '\0');
        if (!value.empty()) {
            std::memcpy(field.data(), value.data(), std::min(leader, value.size()));
            uint32_t where = 0;
            if (value.size() > leader) {
                if (value.size() > 1000) {
                    const size_t at = Mb.size();
                    const size_t blocks = (9 + value.size() + 4095) / 4096;
                    Mb.resize(at + blocks * 4096, '\0');
                    Mb[at] = 2;
                    Put16(Mb, at + 1, static_cast<unsigned>(blocks));
                    Put32(Mb, at + 3, static_cast<uint32_t>(value.size()));
                    Put16(Mb, at + 7, 1);
                    std::memcpy(Mb.data() + at + 9, value.data(), value.size());
                    where = static_cast<uint32_t>(at) | 0xFF;
                } else {
                    const size_t rounded = (value.size() + 15) / 16 * 16;
                    if (small == 0 || slot == 64 || used + rounded > 4096) {
                        small = Mb.size();
                        Mb.resize(small + 4096, '\0');
                        Mb[small] = 3;
                        Put16(Mb, small + 1, 1);
                        used = (12 + 64 * 5 + 15) / 16 * 16;  // values start at a multiple of 16
                        slot = 0;
                    }
                    std::memcpy(Mb.data() + small + used, value.data(), value.size());
                    char* entry = Mb.data() + small + 12 + slot * 5;
                    entry[0] = static_cast<char>(used / 16);
                    entry[1] = static_cast<char>(rounded / 16);
                    entry[2] = 1;
                    entry[4] = static_cast<char>(value.size() - (rounded / 16 - 1) * 16);
                    where = static_cast<uint32_t>(small) | slot;
                    used += rounded;
                    ++slot;
                }
            }
            Put32(field, leader, where);
            Put32(field, leader + 4, static_cast<uint32_t>(value.size()));
            Put16(field, leader + 8, 1);
        }
        fields.push_back(field);
    }
    return fields;
}

}  // namespace paradox_fixture

// Writes the table DbPath with its blob file MbPath holding Rows.
inline void WriteParadoxBlobTable(const std::string& DbPath, const std::string& MbPath,
                                  const std::vector<TParadoxBlobRow>& Rows) {
    using namespace paradox_fixture;
    pxdoc_t* doc = PX_new3(Quiet, Alloc, Realloc, Free, nullptr);
    constexpr int n = 6;
    auto* f = static_cast<pxfield_t*>(std::calloc(n, sizeof(pxfield_t)));
    const struct {
        const char* Name;
        char Type;
        int Len;
    } columns[n] = {{"ID", pxfAutoInc, 4}, {"NOTE", pxfMemoBLOb, 30}, {"FMT", pxfFmtMemoBLOb, 15},
                    {"DATA", pxfBLOb, 18}, {"PIC", pxfGraphic, 10},   {"NAME", pxfAlpha, 10}};
    for (int i = 0; i < n; ++i) {
        f[i].px_fname = static_cast<char*>(std::malloc(std::strlen(columns[i].Name) + 1));
        std::strcpy(f[i].px_fname, columns[i].Name);
        f[i].px_ftype = columns[i].Type;
        f[i].px_flen = columns[i].Len;
    }
    if (PX_create_file(doc, f, n, DbPath.c_str(), pxfFileTypNonIndexDB) < 0)
        throw std::runtime_error("pxlib create");
    PX_set_parameter(doc, "tablename", "notes");
    if (PX_set_blob_file(doc, MbPath.c_str()) < 0) throw std::runtime_error("pxlib blob file");
    for (const TParadoxBlobRow& row : Rows) {
        pxval_t* v[n];
        for (int i = 0; i < n; ++i) {
            v[i] = static_cast<pxval_t*>(std::calloc(1, sizeof(pxval_t)));
            v[i]->type = columns[i].Type;
        }
        std::string note = row.Note, fmt = row.Fmt, name = row.Name;
        v[0]->value.lval = row.Id;
        v[1]->value.str.val = note.data();
        v[1]->value.str.len = static_cast<int>(note.size());
        v[1]->isnull = note.empty();
        v[2]->value.str.val = fmt.data();
        v[2]->value.str.len = static_cast<int>(fmt.size());
        v[2]->isnull = fmt.empty();
        v[3]->isnull = v[4]->isnull = 1;  // added below
        v[5]->value.str.val = name.data();
        v[5]->value.str.len = static_cast<int>(name.size());
        v[5]->isnull = name.empty();
        PX_insert_record(doc, v);
        for (pxval_t* p : v) std::free(p);
    }
    PX_close(doc);
    PX_delete(doc);

    std::string db = ReadBytes(DbPath), mb = ReadBytes(MbPath);
    mb.resize((mb.size() + 4095) / 4096 * 4096, '\0');
    std::vector<std::string> data, pictures;
    for (const TParadoxBlobRow& row : Rows) {
        data.push_back(row.Data);
        pictures.push_back(row.Picture.empty() ? std::string() : ParadoxGraphicPrefix + row.Picture);
    }
    const std::vector<std::string> dataFields = AddBlobValues(mb, data, 18);
    const std::vector<std::string> pictureFields = AddBlobValues(mb, pictures, 10);
    const size_t recordSize = Get16(db, 0), headerSize = Get16(db, 2);
    const size_t blockSize = static_cast<size_t>(static_cast<unsigned char>(db[5])) * 1024;
    const size_t perBlock = (blockSize - 6) / recordSize;
    for (size_t r = 0; r < Rows.size(); ++r) {
        const size_t at = headerSize + (r / perBlock) * blockSize + 6 + (r % perBlock) * recordSize;
        db.replace(at + 4 + 30 + 15, 18, dataFields[r]);
        db.replace(at + 4 + 30 + 15 + 18, 10, pictureFields[r]);
    }
    WriteBytes(DbPath, db);
    WriteBytes(MbPath, mb);
}

}  // namespace ostra::test
