// What the demonstration programs share (see the header).
#include "DemoDataModule.h"

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>

namespace demo {

namespace {
// This counts the failed Checks for the whole process. RunDemo reads it after the demonstration
// returns.
int GFailures = 0;
}

std::string DemoDatabasePath(int argc, char** argv) {
    if (argc > 1) return argv[1];
    return std::string(DEMO_FOLDER) + "/OrqDemo.orq";
}

std::string ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostra-demo-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string's own buffer. If it fails, the plain temporary
    // folder is used, so files there may meet those of earlier runs.
    if (!mkdtemp(pattern.data())) return std::filesystem::temp_directory_path().string();
    return pattern;
}

void Check(bool condition, const std::string& what) {
    if (condition) return;
    std::printf("FAILED: %s\n", what.c_str());
    ++GFailures;
}

int RunDemo(const std::function<void()>& demonstration) {
    try {
        demonstration();
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        return 1;
    }
    // A demonstration that returns normally still exits with 1 if any Check failed.
    return GFailures == 0 ? 0 : 1;
}

}  // namespace demo
