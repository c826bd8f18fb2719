// The editor's path helpers as a table of cases.
#include <gtest/gtest.h>

#include "editor/core/EditorPaths.h"

using namespace ostra;

TEST(EditorPaths, FolderNameAndExtension) {
    struct TCase {
        const char *Path, *Folder, *Name, *WithOrq;
    };
    // Every case also round-trips: folder and name joined give the path back. A name starting with
    // a dot is all extension, and only the last dot after the folder counts.
    const TCase cases[] = {
        {"/data/sales.orq", "/data/", "sales.orq", "/data/sales.orq"},
        {"/data/sales", "/data/", "sales", "/data/sales.orq"},
        {"sales.old.db", "", "sales.old.db", "sales.old.orq"},
        {"/data.d/sales", "/data.d/", "sales", "/data.d/sales.orq"},  // a dot in the folder is no extension
        {"/", "/", "", "/.orq"},
        {"", "", "", ".orq"},
        {".hidden", "", ".hidden", ".orq"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FolderOf(c.Path), c.Folder);
        EXPECT_EQ(NameOf(c.Path), c.Name);
        EXPECT_EQ(ChangeExt(c.Path, ".orq"), c.WithOrq);
        // Rebuilding the path from folder and name shows no character is dropped or doubled where
        // the two parts meet, even for "/" and "".
        EXPECT_EQ(FolderOf(c.Path) + NameOf(c.Path), c.Path);
    }
}
