// Test helper: a disk that fills up. Installed as the file fault injector
// (platform::ScopedFileFaultInjector), it fails the Nth write, and every later one, to the files
// whose path ends with a given suffix with ENOSPC.
#pragma once
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/FileFault.h"

namespace ostra::test {

class DiskFull : public platform::FileFaultInjector {
public:
    DiskFull(std::string Suffix, int N) : FSuffix(std::move(Suffix)), FN(N) {}
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
        const bool match = Op == platform::FileOp::Write && Path.size() >= FSuffix.size() &&
                           Path.compare(Path.size() - FSuffix.size(), FSuffix.size(), FSuffix) == 0;
        return match && ++FCalls >= FN ? platform::FileFault{ENOSPC} : platform::FileFault{};
    }

private:
    std::string FSuffix;
    int FN;
    int FCalls = 0;
};

}  // namespace ostra::test
