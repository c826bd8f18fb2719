// orqSpillFile: the temporary files of spilled data and their counter-mode cipher.
#include "engine/storage/orqSpillFile.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/LastError.h"

namespace ostra {

namespace {

// Bytes of the largest key Blowfish takes (448 bits).
constexpr int CKeyBytes = 56;
// An encrypted write goes out in pieces of this size through the file's scratch buffer.
constexpr size_t CScratchBytes = size_t(64) << 10;

// Fills Buffer with Size random bytes from the system; false when it gives none.
bool RandomBytes(uint8_t* Buffer, size_t Size) {
    while (Size > 0) {
        const ssize_t got = ::getrandom(Buffer, Size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        Buffer += got;
        Size -= size_t(got);
    }
    return true;
}

}  // namespace

bool TSpillCipher::MakeKey() {
    uint8_t key[CKeyBytes];
    const bool made = RandomBytes(key, sizeof key) && BlowfishInit(FKey, key, CKeyBytes * 8, nullptr);
    std::memset(key, 0, sizeof key);
    return made;
}

TSpillCipher::~TSpillCipher() { BlowfishBurn(FKey); }

void TSpillCipher::Apply(uint64_t Stream, const uint8_t* In, uint8_t* Out, size_t Size) const {
    uint8_t counter[8], pad[8];
    uint64_t block = Stream / 8;
    size_t skip = size_t(Stream % 8);  // bytes of the first block's pad before the data
    for (size_t done = 0; done < Size; ++block, skip = 0) {
        for (int i = 0; i < 8; ++i) counter[i] = uint8_t(block >> (56 - 8 * i));
        BlowfishEncryptECB(FKey, counter, pad);
        const size_t n = std::min(Size - done, 8 - skip);
        if (n == 8) {
            uint64_t data, stream;
            std::memcpy(&data, In + done, 8);
            std::memcpy(&stream, pad, 8);
            data ^= stream;
            std::memcpy(Out + done, &data, 8);
        } else {
            for (size_t i = 0; i < n; ++i) Out[done + i] = In[done + i] ^ pad[skip + i];
        }
        done += n;
    }
    std::memset(pad, 0, sizeof pad);
}

bool TSpillFile::Open(const std::string& Prefix, bool Encrypted) {
    Close();
    std::unique_ptr<TSpillCipher> cipher;
    if (Encrypted) {
        cipher = std::make_unique<TSpillCipher>();
        if (!cipher->MakeKey()) return false;
    }
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    if (!platform::CreateUnnamedFile(FFile, {temporary.string()}, Prefix)) {
        errno = platform::GetLastError();
        return false;
    }
    FCipher = std::move(cipher);
    return true;
}

void TSpillFile::Close() {
    FFile.Close();
    FCipher.reset();
    FScratch = {};
}

bool TSpillFile::Write(int64_t Position, const void* Data, size_t Size, uint64_t Stream) {
    const auto* data = static_cast<const uint8_t*>(Data);
    if (!FCipher) return WriteRaw(Position, data, Size);
    if (FScratch.size() < std::min(Size, CScratchBytes)) FScratch.resize(std::min(Size, CScratchBytes));
    for (size_t done = 0; done < Size;) {
        const size_t n = std::min(Size - done, FScratch.size());
        FCipher->Apply(Stream + done, data + done, FScratch.data(), n);
        if (!WriteRaw(Position + int64_t(done), FScratch.data(), n)) return false;
        done += n;
    }
    return true;
}

bool TSpillFile::WritePiece(int64_t Position, uint8_t* Piece, size_t Size) {
    if (FCipher) FCipher->Apply(uint64_t(Position), Piece, Piece, Size);
    return WriteRaw(Position, Piece, Size);
}

bool TSpillFile::WriteRaw(int64_t Position, const uint8_t* Data, size_t Size) {
    if (FFile.Write(Position, Data, int64_t(Size)) == int64_t(Size)) return true;
    errno = platform::GetLastError();
    return false;
}

int64_t TSpillFile::Read(int64_t Position, void* Buffer, size_t Size, uint64_t Stream) {
    const int64_t got = FFile.Read(Position, Buffer, int64_t(Size));
    if (got < 0) {
        errno = platform::GetLastError();
        return -1;
    }
    if (FCipher && got > 0) {
        auto* buffer = static_cast<uint8_t*>(Buffer);
        FCipher->Apply(Stream, buffer, buffer, size_t(got));
    }
    return got;
}

}  // namespace ostra
