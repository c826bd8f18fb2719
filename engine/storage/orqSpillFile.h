// orqSpillFile: TSpillFile, a temporary file the engine spills working data to (sorted runs of a
// bulk load, frames of an in-memory storage), and TSpillCipher, the cipher that keeps such a
// file unreadable when the data comes from an encrypted table or database.
//
// The file is created exclusively, through no link, in the temporary folder and unlinked at
// once (platform::CreateUnnamedFile): no other process can open it by name and a crash leaves
// nothing behind. An encrypted spill file has a key of its own, made at random when the file is
// opened and held only in this process's memory (wiped when the file closes), so what lies on
// the disk cannot be read by anyone, during the run or after a crash, and nothing needs cleaning
// up.
//
// The cipher is ChaCha20 (the block function of RFC 8439) with a 256-bit random key: byte o of
// the key stream is byte o mod 64 of the block whose 64-bit counter (state words 12 and 13, least
// significant first; words 14 and 15 zero) is o div 64, and data is XORed with the key stream
// from a stream offset the caller names. Encrypting and decrypting are the same step. (The page
// cipher of orqCrypt.h, Blowfish in 8-bit CFB, costs one block encryption per byte; spills, which
// write and read back every byte, take this faster one.) A key stream byte must never serve two different contents: a
// file written once front to back uses its file offsets as stream offsets (the default); a file
// whose places are written again (storage frames) gives every write a fresh stream offset, which
// the caller keeps beside the place to read it back.
//
// States: closed -> Open -> written and read at any position -> Close (or destruction).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"

namespace ostra {

// A counter-mode key stream under a key made at random, held only in memory.
class TSpillCipher {
public:
    static constexpr size_t KeyBytes = 32;
    // A fresh random key; false when the system gives no random bytes (the object is unusable).
    bool MakeKey();
    // A known key (tests check the key stream against published values).
    void SetKey(const uint8_t* Key);
    // Wipes the key.
    ~TSpillCipher();
    // Out[i] := In[i] xor key stream byte (Stream + i) for Size bytes; In and Out may be equal.
    void Apply(uint64_t Stream, const uint8_t* In, uint8_t* Out, size_t Size) const;

private:
    uint32_t FKey[8] = {};  // the key as the state's words 4..11 (little-endian)
};

// A temporary file of spilled data, encrypted when asked.
class TSpillFile {
public:
    TSpillFile() = default;
    ~TSpillFile() { Close(); }
    TSpillFile(const TSpillFile&) = delete;
    TSpillFile& operator=(const TSpillFile&) = delete;

    // Creates the file in the temporary folder (its transient name begins with Prefix);
    // Encrypted: everything written goes through a cipher with a new random key. False with the
    // reason in errno when no file (or no key) could be made.
    bool Open(const std::string& Prefix, bool Encrypted);
    // Closes the file (its space goes back to the system) and wipes the key.
    void Close();
    bool IsOpen() const { return FFile.IsOpen(); }
    bool Encrypted() const { return FCipher != nullptr; }

    // Writes Size bytes at Position, encrypted from stream offset Stream when the file is
    // encrypted (Data is never changed). False (errno set) unless every byte was written.
    bool Write(int64_t Position, const void* Data, size_t Size, uint64_t Stream);
    // Writes the caller's scratch piece at Position, with the file offset as stream offset: an
    // encrypted file encrypts Piece in place (it is left encrypted), which spares a copy.
    bool WritePiece(int64_t Position, uint8_t* Piece, size_t Size);
    // Reads up to Size bytes at Position into Buffer, decrypted as written at stream offset
    // Stream; the bytes read (fewer at the end of the file), or -1 on an error.
    int64_t Read(int64_t Position, void* Buffer, size_t Size, uint64_t Stream);
    int64_t Read(int64_t Position, void* Buffer, size_t Size) { return Read(Position, Buffer, Size, uint64_t(Position)); }

private:
    // Writes Size bytes as they are; false (errno set) unless all were written.
    bool WriteRaw(int64_t Position, const uint8_t* Data, size_t Size);

    platform::File FFile;
    std::unique_ptr<TSpillCipher> FCipher;  // null: written as given
    std::vector<uint8_t> FScratch;          // Write's encrypted piece (up to 64 KiB)
};

}  // namespace ostra
