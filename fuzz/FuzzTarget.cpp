// The fault report and the in-memory database shared by the fuzz targets (see FuzzTarget.h).
#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

#include "engine/components/orqDataBase.h"
#include "host/Exceptions.h"

namespace ostra::fuzz {

void Fault(const std::string& What) {
    // Stderr is flushed before the abort, so the message is not lost.
    std::fprintf(stderr, "fault: %s\n", What.c_str());
    std::fflush(stderr);
    std::abort();
}

bool ToleratedEngineError(const std::exception& E) {
    // The static reads the environment once per process, so later changes to it have no effect.
    static const bool tolerate = std::getenv("OSTRA_FUZZ_TOLERATE_ENGINE_ERRORS") != nullptr;
    return tolerate && (dynamic_cast<const EDatabaseError*>(&E) != nullptr ||
                        dynamic_cast<const EConvertError*>(&E) != nullptr);
}

void Refused(const std::exception& E) {
    static const bool verbose = std::getenv("OSTRA_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fprintf(stderr, "refused: %s\n", E.what());
}

TOrqDataBase& MemoryDataBase() {
    // There is one database per process. Any call that finds it disconnected connects it again.
    static TOrqDataBase database(nullptr);
    if (!database.Connected()) {
        database.SetDataBaseName(C_MEMORYDATABASENAME);
        database.SetConnected(true);
    }
    return database;
}

}  // namespace ostra::fuzz
