// ostra_make_demo_database <database> <settings file>: makes the demonstration database when it
// does not exist yet and puts it first in the editor's recent-files list (opened shared, by its
// full path), keeping the other entries. `make run` calls it before it starts the editor.
#include <cstdio>
#include <exception>
#include <filesystem>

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
        // The recent list holds full paths: a relative one would name another file, or none,
        // once the editor starts from another folder.
        const std::string path = std::filesystem::absolute(argv[1]).lexically_normal().string();
        const std::string database = ostra::Utf8ToAnsi(path);
        if (!ostra::platform::FileExists(path)) {
            ostra::MakeDemoDatabase(database);
            std::printf("Made the demonstration database %s\n", path.c_str());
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
