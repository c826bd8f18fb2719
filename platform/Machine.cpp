// The machine folder: its location, its drives and the restart request record.
#include "platform/Machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/LastError.h"

namespace ostra::platform {

// The environment is read on every call and nothing is cached, so each call follows the variables
// as they are now.
std::string MachineRoot() {
    const char* machine = std::getenv("OSTRA_MACHINE");
    if (machine && *machine) {
        std::string root = machine;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        return root;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return std::string(data) + "/ostra/machine";
    const char* home = std::getenv("HOME");
    // When HOME is unset or empty, the folder falls under "/tmp".
    return std::string(home && *home ? home : "/tmp") + "/.local/share/ostra/machine";
}

std::string MachineFile(const std::string& name) { return MachineRoot() + "/" + name; }

std::string DriveFolder(char letter) {
    // Lower case is mapped to upper first, so 'c' and 'C' name the same folder.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return "";
    if (letter == 'Z') return "/";
    // Letters A to Y map to a lower-case folder name, e.g. 'C' gives MachineRoot() + "/drive_c".
    return MachineFile(std::string("drive_") + static_cast<char>(letter - 'A' + 'a'));
}

bool DriveInsideMachine(char letter) {
    const std::string folder = DriveFolder(letter);
    return !folder.empty() && folder != "/";
}

bool RecordRestartRequest() {
    std::error_code ec;
    // A failure to create the folder is dropped into ec; it surfaces as the open's errno below.
    std::filesystem::create_directories(MachineRoot(), ec);
    std::string line = std::to_string(getpid()) + "\n";
    // O_APPEND adds each request as its own line at the end, even when several processes record at
    // once.
    int fd = open(MachineFile("restart-requested").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(errno);
        return false;
    }
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // errno is saved before close, which may change it, so the last error is the write's own.
    int error = errno;
    close(fd);
    if (!ok) SetLastError(error);
    return ok;
}

// A missing file leaves the stream failed and the count at 0; blank lines are not counted.
int RestartRequestCount() {
    std::ifstream in(MachineFile("restart-requested"));
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++count;
    return count;
}

bool ClearRestartRequests() {
    // ENOENT counts as success, because then no request is recorded.
    if (unlink(MachineFile("restart-requested").c_str()) == 0 || errno == ENOENT) return true;
    SetLastError(errno);
    return false;
}

}  // namespace ostra::platform
