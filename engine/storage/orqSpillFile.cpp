// orqSpillFile: the temporary files of spilled data and their counter-mode cipher.
#include "engine/storage/orqSpillFile.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/LastError.h"

namespace ostra {

namespace {

// An encrypted write goes out in pieces of this size through the file's scratch buffer.
constexpr size_t CScratchBytes = size_t(64) << 10;

// Fills Buffer with Size random bytes from the system; false when it gives none.
bool RandomBytes(uint8_t* Buffer, size_t Size) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop repeats until
    // Size bytes are filled. It retries on EINTR and fails on any other error.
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

// N is 7, 8, 12 or 16 at every call, so both shifts stay below 32.
inline uint32_t Rotl(uint32_t X, int N) { return (X << N) | (X >> (32 - N)); }

inline void QuarterRound(uint32_t& A, uint32_t& B, uint32_t& C, uint32_t& D) {
    A += B, D = Rotl(D ^ A, 16);
    C += D, B = Rotl(B ^ C, 12);
    A += B, D = Rotl(D ^ A, 8);
    C += D, B = Rotl(B ^ C, 7);
}

// Out := the 16 words of ChaCha20's block Counter under Key (to be stored little-endian).
void ChaChaBlock(const uint32_t* Key, uint64_t Counter, uint32_t* Out) {
    // The block input is four constant words, the eight key words, the block counter as its low
    // word then its high word, and two zero words.
    const uint32_t input[16] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u, Key[0], Key[1], Key[2], Key[3],
                                Key[4],      Key[5],      Key[6],      Key[7],      uint32_t(Counter),
                                uint32_t(Counter >> 32), 0, 0};
    uint32_t x[16];
    std::memcpy(x, input, sizeof x);
    // Each of the ten passes does one column round and one diagonal round, 20 rounds in all.
    for (int round = 0; round < 10; ++round) {
        QuarterRound(x[0], x[4], x[8], x[12]);
        QuarterRound(x[1], x[5], x[9], x[13]);
        QuarterRound(x[2], x[6], x[10], x[14]);
        QuarterRound(x[3], x[7], x[11], x[15]);
        QuarterRound(x[0], x[5], x[10], x[15]);
        QuarterRound(x[1], x[6], x[11], x[12]);
        QuarterRound(x[2], x[7], x[8], x[13]);
        QuarterRound(x[3], x[4], x[9], x[14]);
    }
    // The input is added back word by word to form the key stream block.
    for (int i = 0; i < 16; ++i) Out[i] = x[i] + input[i];
}

}  // namespace

bool TSpillCipher::MakeKey() {
    uint8_t key[KeyBytes];
    const bool made = RandomBytes(key, sizeof key);
    if (made) SetKey(key);
    // The local key copy is wiped whether or not it was made. On failure FKey is left unchanged.
    std::memset(key, 0, sizeof key);
    return made;
}

// The 32 key bytes are read as eight little-endian words: bytes 01 00 00 00 give the word 1.
void TSpillCipher::SetKey(const uint8_t* Key) {
    for (int i = 0; i < 8; ++i)
        FKey[i] = uint32_t(Key[4 * i]) | uint32_t(Key[4 * i + 1]) << 8 | uint32_t(Key[4 * i + 2]) << 16 |
                  uint32_t(Key[4 * i + 3]) << 24;
}

TSpillCipher::~TSpillCipher() {
    // Through a volatile pointer, so that the wipe is not left out as a dead store.
    volatile uint32_t* key = FKey;
    for (int i = 0; i < 8; ++i) key[i] = 0;
}

// Stream is the byte offset into the key stream; XOR makes one call both encrypt and decrypt, and
// In may equal Out. For example, Stream 100 and Size 40 give block 1 with skip 36: 28 bytes use
// pad[36..63], then block 2 covers the last 12 bytes.
void TSpillCipher::Apply(uint64_t Stream, const uint8_t* In, uint8_t* Out, size_t Size) const {
    static_assert(std::endian::native == std::endian::little, "the key stream's words are stored as they lie");
    uint32_t words[16];
    uint8_t pad[64];
    uint64_t block = Stream / 64;
    size_t skip = size_t(Stream % 64);  // bytes of the first block's pad before the data
    for (size_t done = 0; done < Size; ++block, skip = 0) {
        ChaChaBlock(FKey, block, words);
        std::memcpy(pad, words, sizeof pad);
        const size_t n = std::min(Size - done, 64 - skip);
        // A whole 64-byte block is XORed 8 bytes at a time.
        if (n == 64) {
            for (size_t i = 0; i < 64; i += 8) {
                uint64_t data, stream;
                std::memcpy(&data, In + done + i, 8);
                std::memcpy(&stream, pad + i, 8);
                data ^= stream;
                std::memcpy(Out + done + i, &data, 8);
            }
        } else {
            for (size_t i = 0; i < n; ++i) Out[done + i] = In[done + i] ^ pad[skip + i];
        }
        done += n;
    }
    // The key stream is wiped from the stack before returning.
    std::memset(words, 0, sizeof words);
    std::memset(pad, 0, sizeof pad);
}

bool TSpillFile::Open(const std::string& Prefix, bool Encrypted) {
    // Closing first drops any earlier file and key, so a failed Open leaves nothing open.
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
    // An unnamed file is created in the system temporary directory with Prefix. On failure errno
    // carries the platform error.
    if (!platform::CreateUnnamedFile(FFile, {temporary.string()}, Prefix)) {
        errno = platform::GetLastError();
        return false;
    }
    // The cipher is installed only after the file exists, so FFile and FCipher are set together.
    FCipher = std::move(cipher);
    return true;
}

void TSpillFile::Close() {
    FFile.Close();
    FCipher.reset();
    // Assigning an empty vector releases the scratch buffer's memory.
    FScratch = {};
}

bool TSpillFile::Write(int64_t Position, const void* Data, size_t Size, uint64_t Stream) {
    const auto* data = static_cast<const uint8_t*>(Data);
    if (!FCipher) return WriteRaw(Position, data, Size);
    // The scratch buffer grows to at most 64 KiB and is kept between writes. Data itself is never
    // changed.
    if (FScratch.size() < std::min(Size, CScratchBytes)) FScratch.resize(std::min(Size, CScratchBytes));
    for (size_t done = 0; done < Size;) {
        const size_t n = std::min(Size - done, FScratch.size());
        // Each piece uses Stream + done, so the pieces match one Apply over all of Data. A 150 KiB
        // write goes out as pieces of 64, 64 and 22 KiB.
        FCipher->Apply(Stream + done, data + done, FScratch.data(), n);
        if (!WriteRaw(Position + int64_t(done), FScratch.data(), n)) return false;
        done += n;
    }
    return true;
}

bool TSpillFile::WritePiece(int64_t Position, uint8_t* Piece, size_t Size) {
    // The caller's buffer is encrypted in place with Position as the stream offset, so Piece holds
    // the encrypted bytes afterwards. Reading it back needs Stream equal to Position.
    if (FCipher) FCipher->Apply(uint64_t(Position), Piece, Piece, Size);
    return WriteRaw(Position, Piece, Size);
}

bool TSpillFile::WriteRaw(int64_t Position, const uint8_t* Data, size_t Size) {
    // A short write counts as a failure.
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
    // Only the bytes actually read are decrypted. Stream must equal the offset used when those
    // bytes were written.
    if (FCipher && got > 0) {
        auto* buffer = static_cast<uint8_t*>(Buffer);
        FCipher->Apply(Stream, buffer, buffer, size_t(got));
    }
    return got;
}

}  // namespace ostra
