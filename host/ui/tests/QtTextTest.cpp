// The codec between Windows-1252 text and QString: every byte round-trips, the 0x80-0x9F block
// maps to its Windows-1252 characters, and characters without a byte come back as '?'.
#include <gtest/gtest.h>

#include <QString>

#include "host/ui/QtText.h"

using namespace ostra;

TEST(QtText, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const QString text = ToQString(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(FromQString(text), all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x8A], QChar(0x0160));
    EXPECT_EQ(text[0x81], QChar(0x0081));
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
    EXPECT_EQ(FromQString(QString::fromUtf8("\xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80")), "\x80 ? ?");
    EXPECT_EQ(FromQString(QString()), "");
    EXPECT_TRUE(FitsWindows1252(text));
    EXPECT_TRUE(FitsWindows1252(QString::fromUtf8("C:\\Programme\\\xC3\xA9t\xC3\xA9 \xE2\x82\xAC")));
    EXPECT_FALSE(FitsWindows1252(QString::fromUtf8("C:\\\xD0\x96")));  // a Cyrillic letter
    EXPECT_TRUE(FitsWindows1252(QString()));
}
