// The main window's decisions without a display: the checks of a new database's keys (with the
// engine's and the dialog's texts), the copy target and the rename check.
#include <gtest/gtest.h>

#include "editor/core/MainEditorRules.h"
#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "testsupport/Raised.h"

using namespace ostra;
using ostra::test::Raised;

// Each case runs CheckNewDatabaseKeys through Raised, which gives the raised message or an empty
// string; an empty Contains expects nothing raised, otherwise the message must contain that text.
TEST(MainEditorRules, NewDatabaseKeysAreCheckedWithTheEnginesRules) {
    struct TCase {
        bool Encrypt;
        std::string Key, Check, Contains;  // Contains empty: accepted
    };
    // One character above the 100 allowed, so encrypting with it fails on length.
    const std::string tooLong(101, 'k');
    // The last case shows that the length is checked even without encryption, and the unencrypted
    // "x" against an empty check is refused as a mismatch.
    const TCase cases[] = {
        {false, "", "", ""},
        {true, "abcd", "abcd", ""},
        {true, std::string(100, 'k'), std::string(100, 'k'), ""},
        {true, "secret1", "secret2", "The master key/password values do not match"},
        {false, "x", "", "The master key/password values do not match"},
        {true, "", "", "is not a valid value (min. length 4, max. length 100)"},  // 10015
        {true, "abc", "abc", "abc is not a valid value (min. length 4, max. length 100)"},
        {true, tooLong, tooLong, "(min. length 4, max. length 100)"},                 // 9602
        {false, "abc", "abc", "(min. length 4, max. length 100)"},                    // 9602 as well
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key + " / " + c.Check);
        const std::string raised = Raised([&] { CheckNewDatabaseKeys(c.Encrypt, c.Key, c.Check); });
        if (c.Contains.empty())
            EXPECT_EQ(raised, "");
        else
            EXPECT_NE(raised.find(c.Contains), std::string::npos) << raised;
    }
}

TEST(MainEditorRules, CopyTargetsAndNewTableNames) {
    // A bare file name is joined to the folder, while a name with any folder part, absolute or
    // relative, is kept as given.
    EXPECT_EQ(CopyTargetPath("backup.orq", "/data/"), "/data/backup.orq");
    EXPECT_EQ(CopyTargetPath("/other/b.orq", "/data/"), "/other/b.orq");
    EXPECT_EQ(CopyTargetPath("sub/b.orq", "/data/"), "sub/b.orq");
    // A name of only blanks or tabs counts as empty.
    for (const char* empty : {"", " ", "\t"})
        EXPECT_EQ(Raised([&] { CopyTargetPath(empty, "/data/"); }), "Enter a name for the copy of the database");
    // Forty characters is the most a table name may have; forty-one gives the length message, and
    // a single blank counts as no name.
    EXPECT_EQ(Raised([] { CheckNewTableName(std::string(40, 'n')); }), "");
    EXPECT_EQ(Raised([] { CheckNewTableName(std::string(41, 'n')); }),
              "The table name exceeds the maximum length of 40 characters.");
    EXPECT_EQ(Raised([] { CheckNewTableName(" "); }), "Enter a new name for the table");
}
