// Spill files: what is written comes back as it was, from any position and in any pieces; an
// encrypted file holds none of it readable, and two files (two random keys) hold it differently.
#include "engine/storage/orqSpillFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testsupport/TestFiles.h"

using namespace ostra;

namespace {

std::vector<uint8_t> Text(size_t Size) {
    std::vector<uint8_t> text(Size);
    for (size_t i = 0; i < Size; ++i) text[i] = uint8_t("plain words "[i % 12]);
    return text;
}

}  // namespace

// The key stream is ChaCha20's: under the key 00 01 .. 1f, the first bytes of blocks 0 and 1, and
// the bytes around block 2^32 (the counter's high word), as another implementation gives them.
TEST(SpillCipher, KeyStreamIsChaCha20) {
    uint8_t key[TSpillCipher::KeyBytes];
    for (size_t i = 0; i < sizeof key; ++i) key[i] = uint8_t(i);
    TSpillCipher cipher;
    cipher.SetKey(key);
    auto stream = [&](uint64_t Offset, size_t Size) {
        std::vector<uint8_t> zeros(Size), out(Size);
        cipher.Apply(Offset, zeros.data(), out.data(), Size);
        std::string hex;
        for (const uint8_t b : out) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
        return hex;
    };
    EXPECT_EQ(stream(0, 16), "39fd2b7dd9c5196a8dbd0377b8dc4a49");
    EXPECT_EQ(stream(64, 16), "18b84231ade6a6d113615c61af434e27");
    EXPECT_EQ(stream((uint64_t(1) << 38) - 3, 8), "301a42d838fb0953");
}

// The key stream at a stream offset does not depend on how the data is cut: pieces that start
// and end inside a block give what one call gives, and applying it twice gives the data back.
TEST(SpillCipher, PiecesAtAnyOffsetMatchOneCall) {
    TSpillCipher cipher;
    ASSERT_TRUE(cipher.MakeKey());
    const std::vector<uint8_t> plain = Text(1000);
    std::vector<uint8_t> whole(plain.size()), pieces(plain.size());
    cipher.Apply(13, plain.data(), whole.data(), plain.size());
    std::mt19937 rng(3);
    for (size_t at = 0; at < plain.size();) {
        const size_t n = std::min<size_t>(plain.size() - at, rng() % 20);
        cipher.Apply(13 + at, plain.data() + at, pieces.data() + at, n);
        at += n;
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_NE(whole, plain);
    cipher.Apply(13, whole.data(), whole.data(), whole.size());
    EXPECT_EQ(whole, plain);
}

TEST(SpillFile, EncryptedFilesHoldNothingReadableAndReadBackWhatWasWritten) {
    const std::vector<uint8_t> plain = Text(200000);  // several pieces of the scratch buffer
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "clear");
        TSpillFile a, b;
        ASSERT_TRUE(a.Open(".ostra-spilltest-", encrypted));
        ASSERT_TRUE(b.Open(".ostra-spilltest-", encrypted));
        EXPECT_EQ(a.Encrypted(), encrypted);
        // A place written again takes a fresh stream offset, which reads it back.
        ASSERT_TRUE(a.Write(0, plain.data(), plain.size(), 0));
        ASSERT_TRUE(a.Write(100, plain.data(), 50, 500000));
        ASSERT_TRUE(b.Write(0, plain.data(), plain.size(), 0));
        std::vector<uint8_t> piece = plain;
        ASSERT_TRUE(b.WritePiece(int64_t(plain.size()), piece.data(), 4096));
        EXPECT_EQ(piece == plain, !encrypted) << "WritePiece leaves its piece as written";

        const std::vector<std::string> files = test::OpenFileContents(".ostra-spilltest-");
        ASSERT_EQ(files.size(), 2u);
        for (const std::string& file : files) EXPECT_EQ(file.find("plain words") != std::string::npos, !encrypted);
        EXPECT_EQ(files[0].substr(200, 1000) == files[1].substr(200, 1000), !encrypted) << "one key a file";

        std::vector<uint8_t> back(plain.size());
        ASSERT_EQ(b.Read(0, back.data(), back.size()), int64_t(back.size()));
        EXPECT_EQ(back, plain);
        ASSERT_EQ(b.Read(int64_t(plain.size()) + 7, back.data(), 100), 100);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 100, plain.begin() + 7));
        ASSERT_EQ(a.Read(100, back.data(), 50, 500000), 50);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 50, plain.begin()));
        ASSERT_EQ(a.Read(150, back.data(), 10, 150), 10);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 10, plain.begin() + 150));
        EXPECT_EQ(b.Read(int64_t(plain.size()) + 4000, back.data(), 1000), 96) << "short at the end";
    }
    EXPECT_TRUE(test::OpenFileContents(".ostra-spilltest-").empty());
}
