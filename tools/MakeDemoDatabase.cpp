// ostra_make_demo_database <database> <settings file>: makes the demonstration database when it
// does not exist yet and puts it first in the editor's recent-files list (opened shared), keeping
// the other entries. `make run` calls it before it starts the editor.
#include <cstdio>
#include <exception>

#include "editor/core/UEditorDataStore.h"
#include "host/AnsiCodec.h"
#include "platform/File.h"
#include "tools/DemoDatabase.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <database> <settings file>\n", argv[0]);
        return 2;
    }
    try {
        const std::string database = ostra::Utf8ToAnsi(argv[1]);
        if (!ostra::platform::FileExists(argv[1])) {
            ostra::MakeDemoDatabase(database);
            std::printf("Made the demonstration database %s\n", argv[1]);
        }
        ostra::TDataStore store(argv[2]);
        ostra::TRecentFiles list;
        store.LoadRecentFiles(list);
        ostra::AddToRecentList(list, database, ostra::RecentFileFlags(false, false));
        store.SaveRecentFiles(list);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
