// The file-backed registry: the in-memory tree, its text form, the lock and change counter shared
// between processes, and the handle table of this process.
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/AnsiCase.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Machine.h"

namespace ostra::platform {
namespace {

constexpr const char* Header = "OSTRA-REGISTRY 1";
constexpr size_t MaxNameLength = 255;
// The byte of registry.lock that readers lock shared and writers exclusively; the change counter
// lies in bytes 0..7, away from it.
constexpr off_t LockByte = 64;
constexpr auto LockWaitLimit = std::chrono::seconds(30);

// Indexed by root index. Serialize writes the roots in this order, and ParseKeyLine matches a key
// line's first segment against these names exactly, with case counted.
const char* const RootNames[RegistryRootCount] = {"HKEY_CLASSES_ROOT",  "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER",
                                                  "HKEY_DYN_DATA",      "HKEY_LOCAL_MACHINE",  "HKEY_USERS"};
// Same order as RootNames, so RegistryRootIndex and RegistryRootKey turn a handle into an index
// and back. Locate treats any of these handles as an always-writable root.
const HKEY RootHandles[RegistryRootCount] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER,
                                             HKEY_DYN_DATA,     HKEY_LOCAL_MACHINE,  HKEY_USERS};

// ---- The tree

struct Value {
    std::string Name;
    RegistryValue Data;
};

// One key: its name as created, its subkeys by folded name (which gives the enumeration order)
// and its values in the order they were first written. Nothing walks the tree by recursion (not
// the writer, not the destructor), so the depth a key may have is no matter of stack size.
struct Key {
    std::string Name;
    // The map key is AnsiFoldName of the name, so spellings that fold alike share one slot.
    // Iterating the map gives subkeys in folded order, which is what RegistryKeyNames and WriteKey
    // rely on.
    std::map<std::string, std::unique_ptr<Key>> Subkeys;
    // A plain vector searched linearly with AnsiSameName. RegistrySetValue appends new names and
    // replaces existing ones in place, so the order and the first spelling of a name both survive.
    std::vector<Value> Values;

    Key() = default;
    Key(Key&&) = default;
    Key& operator=(Key&&) = default;
    // Frees the subtree level by level: each key is emptied of its subkeys before it goes.
    ~Key() {
        std::vector<std::unique_ptr<Key>> doomed;
        auto detach = [&doomed](Key& key) {
            for (auto& [folded, sub] : key.Subkeys) doomed.push_back(std::move(sub));
            key.Subkeys.clear();
        };
        detach(*this);
        // Each popped key has its children moved onto doomed before it is destroyed at the end of
        // the iteration. Its own destructor then finds no subkeys, and destruction never nests
        // deeper than one level.
        while (!doomed.empty()) {
            std::unique_ptr<Key> key = std::move(doomed.back());
            doomed.pop_back();
            detach(*key);
        }
    }

    Key* Subkey(const std::string& name) const {
        auto it = Subkeys.find(AnsiFoldName(name));
        return it == Subkeys.end() ? nullptr : it->second.get();
    }
    Value* FindValue(const std::string& name) {
        for (Value& v : Values)
            if (AnsiSameName(v.Name, name)) return &v;
        return nullptr;
    }
};

// Holds one Key per root, always present, so Find can index Roots by a Location's Root without a
// null check.
struct Image {
    Key Roots[RegistryRootCount];
    Image() {
        for (int i = 0; i < RegistryRootCount; ++i) Roots[i].Name = RootNames[i];
    }
};

// A key as a handle names it: root index and path names in the caller's spelling.
struct Location {
    int Root = -1;
    std::vector<std::string> Path;
};

std::string JoinPath(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& name : path) {
        if (!text.empty()) text += '\\';
        text += name;
    }
    return text;
}

// Walks the path one folded lookup per level. It returns null as soon as a level is missing; with
// an empty path it returns the root itself. at.Root must be a valid index.
Key* Find(Image& image, const Location& at) {
    Key* key = &image.Roots[at.Root];
    for (const std::string& name : at.Path) {
        key = key->Subkey(name);
        if (!key) return nullptr;
    }
    return key;
}

// ---- The text form

char HexDigit(int v) { return "0123456789ABCDEF"[v & 15]; }
// Used for binary value data, while HexDigit (upper case) serves key-name and quoted-text escapes.
// The parser's HexValue accepts both cases.
char LowerHexDigit(int v) { return "0123456789abcdef"[v & 15]; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsPlain(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Escapes '%' and every byte outside 0x20..0x7E as %XX. For example, "a%b" becomes "a%25b" and a
// newline byte becomes "%0A". Backslash is left as is, since no stored name contains one:
// SplitPath splits on it and UnescapeKeyName rejects it.
std::string EscapeKeyName(const std::string& name) {
    std::string out;
    for (unsigned char b : name) {
        if (IsPlain(b) && b != '%') {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += HexDigit(b >> 4);
            out += HexDigit(b);
        }
    }
    return out;
}

// Backslash and double quote get a backslash before them; other bytes outside 0x20..0x7E become
// \xHH, so a tab turns into \x09. The result therefore never contains a newline and stays on one
// line of the text form.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char b : text) {
        if (b == '\\' || b == '"') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (IsPlain(b)) {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += HexDigit(b >> 4);
            out += HexDigit(b);
        }
    }
    return out + '"';
}

// Writes one key's line and its values.
void WriteKeyLines(std::string& out, const Key& key, const std::string& path) {
    // The path is already escaped by the caller. Value lines follow indented by two blanks, which
    // is how Parse tells them from key lines.
    out += "key " + path + "\n";
    for (const Value& v : key.Values) {
        switch (v.Data.Type) {
            case regString: out += "  sz " + Quote(v.Name) + " " + Quote(v.Data.Data) + "\n"; break;
            // The integer is written in decimal via AsInteger, so it reads back through the dword
            // branch of ParseValueLine as the same four bytes.
            case regInteger: out += "  dword " + Quote(v.Name) + " " + std::to_string(v.Data.AsInteger()) + "\n"; break;
            case regBinary: {
                out += "  binary " + Quote(v.Name) + " ";
                for (unsigned char b : v.Data.Data) {
                    out += LowerHexDigit(b >> 4);
                    out += LowerHexDigit(b);
                }
                out += "\n";
                break;
            }
        }
    }
}

// Writes a key and its subtree, each key before its subkeys and the subkeys in their order,
// walking with a stack of its own rather than the call stack.
void WriteKey(std::string& out, const Key& top, const std::string& topPath) {
    std::vector<std::pair<const Key*, std::string>> pending{{&top, topPath}};
    while (!pending.empty()) {
        auto [key, path] = std::move(pending.back());
        pending.pop_back();
        WriteKeyLines(out, *key, path);
        // Subkeys are pushed in reverse map order so that popping the stack yields them in forward
        // (folded) order. The result is a preorder listing: each key comes right before its
        // subtree.
        for (auto it = key->Subkeys.rbegin(); it != key->Subkeys.rend(); ++it)
            pending.emplace_back(it->second.get(), path + "\\" + EscapeKeyName(it->second->Name));
    }
}

// The header line comes first, then every root's subtree in RootNames order. A root with no values
// and no subkeys still gets its own key line.
std::string Serialize(const Image& image) {
    std::string out = std::string(Header) + "\n";
    for (const Key& root : image.Roots) WriteKey(out, root, root.Name);
    return out;
}

// Reads the text form; false when it is not well formed.
class Parser {
public:
    // Keeps only a reference to text, so the string must outlive the Parser. Load builds both in
    // the same scope.
    explicit Parser(const std::string& text) : FText(text) {}

    bool Parse(Image& image) {
        std::string line;
        // The first line must equal Header exactly. An empty file, a different version or a
        // trailing carriage return makes the whole parse fail.
        if (!NextLine(line) || line != Header) return false;
        Key* current = nullptr;
        while (NextLine(line)) {
            if (line.rfind("key ", 0) == 0) {
                current = ParseKeyLine(image, line.substr(4));
                if (!current) return false;
            } else if (line.rfind("  ", 0) == 0 && current) {
                if (!ParseValueLine(*current, line.substr(2))) return false;
            } else {
                return false;
            }
        }
        return true;
    }

private:
    bool NextLine(std::string& line) {
        // Because a file written by Serialize ends with "\n", the position lands exactly on the
        // end after the last line and no empty trailing line is produced. A last line without a
        // newline is still returned.
        if (FPos >= FText.size()) return false;
        size_t end = FText.find('\n', FPos);
        if (end == std::string::npos) end = FText.size();
        line = FText.substr(FPos, end - FPos);
        FPos = end + 1;
        return true;
    }

    static bool UnescapeKeyName(const std::string& text, std::string& name) {
        name.clear();
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                name += text[i];
                continue;
            }
            // Rejects a '%' that is not followed by two more characters. Example: "ab%4" has size
            // 4 and i=2, and 2+2 >= 4 fails.
            if (i + 2 >= text.size()) return false;
            int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            name += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Empty names, names over MaxNameLength and names that decode to a backslash (such as
        // "%5C") are refused, since such a name could not round-trip through SplitPath.
        return !name.empty() && name.size() <= MaxNameLength && name.find('\\') == std::string::npos;
    }

    static Key* ParseKeyLine(Image& image, const std::string& text) {
        size_t cut = text.find('\\');
        // With no backslash, cut is npos, the whole text is the root name, and the loop below does
        // not run, so the line names the root itself.
        std::string rootName = text.substr(0, cut);
        Key* key = nullptr;
        for (Key& root : image.Roots)
            if (root.Name == rootName) key = &root;
        if (!key) return nullptr;
        // A key deeper than any key may be created makes the file unreadable: loaded, every
        // save would write its whole path again for each of its levels.
        size_t depth = 0;
        while (cut != std::string::npos) {
            if (++depth > MaxKeyDepth) return nullptr;
            size_t next = text.find('\\', cut + 1);
            std::string name;
            if (!UnescapeKeyName(text.substr(cut + 1, next == std::string::npos ? std::string::npos : next - cut - 1), name))
                return nullptr;
            // Missing levels are created on the fly, so key lines may come in any order. A
            // repeated key line resolves to the same key, and its values are checked for
            // duplicates by ParseValueLine.
            std::unique_ptr<Key>& slot = key->Subkeys[AnsiFoldName(name)];
            if (!slot) {
                slot = std::make_unique<Key>();
                slot->Name = name;
            }
            key = slot.get();
            cut = next;
        }
        return key;
    }

    // Reads a quoted text at pos; pos moves past it.
    static bool Unquote(const std::string& text, size_t& pos, std::string& out) {
        out.clear();
        // The text must start with a double quote. An unterminated quote or a backslash followed
        // by anything other than \\, \" or \xHH fails the value line.
        if (pos >= text.size() || text[pos] != '"') return false;
        for (++pos; pos < text.size(); ++pos) {
            char c = text[pos];
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++pos >= text.size()) return false;
            if (text[pos] == '\\' || text[pos] == '"') {
                out += text[pos];
            } else if (text[pos] == 'x' && pos + 2 < text.size()) {
                int hi = HexValue(text[pos + 1]), lo = HexValue(text[pos + 2]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                pos += 2;
            } else {
                return false;
            }
        }
        return false;
    }

    static bool ParseValueLine(Key& key, const std::string& text) {
        size_t blank = text.find(' ');
        if (blank == std::string::npos) return false;
        std::string type = text.substr(0, blank);
        size_t pos = blank + 1;
        Value v;
        // The expected shape is: type, one blank, quoted name, one blank, rest. A missing blank
        // after the closing quote fails the line.
        if (!Unquote(text, pos, v.Name) || pos >= text.size() || text[pos] != ' ') return false;
        // A value name that is written twice under the same key (by AnsiSameName) counts as
        // corruption rather than being merged.
        if (key.FindValue(v.Name)) return false;
        std::string rest = text.substr(pos + 1);
        if (type == "sz") {
            size_t at = 0;
            v.Data.Type = regString;
            if (!Unquote(rest, at, v.Data.Data) || at != rest.size()) return false;
        } else if (type == "dword") {
            // Only 1 to 10 plain decimal digits pass, which keeps stoull from throwing.
            // "4294967296" passes this test but then fails the range check that follows.
            if (rest.empty() || rest.size() > 10 || rest.find_first_not_of("0123456789") != std::string::npos) return false;
            unsigned long long n = std::stoull(rest);
            if (n > 0xFFFFFFFFull) return false;
            v.Data = RegistryValue::Integer(static_cast<uint32_t>(n));
        } else if (type == "binary") {
            // Binary data is pairs of hex digits. An empty rest is allowed and gives empty data;
            // an odd count fails.
            if (rest.size() % 2 != 0) return false;
            v.Data.Type = regBinary;
            for (size_t i = 0; i < rest.size(); i += 2) {
                int hi = HexValue(rest[i]), lo = HexValue(rest[i + 1]);
                if (hi < 0 || lo < 0) return false;
                v.Data.Data += static_cast<char>(hi * 16 + lo);
            }
        } else {
            return false;
        }
        key.Values.push_back(std::move(v));
        return true;
    }

    const std::string& FText;
    size_t FPos = 0;
};

// ---- Process state: the cached registry of the current machine, its lock file, the handles

struct Handle {
    // The path in the caller's spelling, resolved afresh by Find in every transaction. A handle
    // therefore follows its path, and reports regKeyDeleted once the key at that path is gone.
    Location At;
    // Set for handles opened with ReadWrite and for every created key. RegistrySetValue and
    // RegistryDeleteValue refuse with regAccessDenied when it is false.
    bool Write = false;
};

struct State {
    std::mutex Mutex;
    std::string Folder;  // the machine folder whose registry is cached
    int LockFd = -1;
    pid_t LockPid = 0;   // the process that opened LockFd (a forked child opens its own)
    bool Loaded = false;
    // The change counter seen at the last Load or Save. Transaction reloads when the counter in
    // registry.lock differs from it.
    uint64_t Generation = 0;
    // Result of the last Load. After a corrupt file, Loaded stays true and every transaction
    // returns regCorrupt until the counter moves; an I/O failure leaves Loaded false, so the next
    // call reads the file again.
    long LoadError = regOk;
    Image Data;
    std::unordered_map<HKEY, Handle> Handles;
    // Handles are numbered from 1 upwards and are never reused within the process.
    HKEY NextHandle = 1;
    RegistryFaultHook Hook;
};

State& TheState() {
    static State* state = new State;  // never destroyed: handles may be closed during exit
    return *state;
}

// Records ErrorBase plus the registry code as the last error only on failure, and returns the code
// unchanged so callers can write return Failed(r).
long Failed(long error) {
    if (error != regOk) SetLastError(ErrorBase + static_cast<int>(error));
    return error;
}

// Takes the lock byte shared (F_RDLCK) or exclusively (F_WRLCK), waiting at most LockWaitLimit.
long LockRange(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = LockByte;
    lock.l_len = 1;
    auto deadline = std::chrono::steady_clock::now() + LockWaitLimit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // F_OFD_SETLK locks belong to the open file description, not the process, so a lock held
        // through one descriptor still blocks another descriptor of the same process. Threads are
        // kept apart by State::Mutex.
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return regOk;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return regIoFailed;
        if (std::chrono::steady_clock::now() >= deadline) return regLockTimeout;
        std::this_thread::sleep_for(pause);
        // The pause doubles from 1 ms and stays at 20 ms (1, 2, 4, 8, 16, 20, 20...) until
        // LockWaitLimit has passed since the first try.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void UnlockRange(int fd) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = LockByte;
    lock.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &lock);
}

uint64_t ReadCounter(int fd) {
    unsigned char bytes[8] = {};
    // A lock file shorter than 8 bytes, such as one just created, reads as counter 0.
    if (pread(fd, bytes, 8, 0) != 8) return 0;
    uint64_t n = 0;
    // The counter is stored little-endian: bytes 02 01 00 00 00 00 00 00 read as 258.
    for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[i];
    return n;
}

bool WriteCounter(int fd, uint64_t n) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
    return pwrite(fd, bytes, 8, 0) == 8;
}

// Makes the lock file of the current machine ready; false when it cannot be opened.
bool PrepareLockFile(State& s) {
    // Rechecked on every transaction, so a change of MachineRoot switches to that machine's files.
    // Loaded is cleared so that its registry is read fresh.
    std::string folder = MachineRoot();
    if (s.LockFd >= 0 && s.Folder == folder && s.LockPid == getpid()) return true;
    // A descriptor inherited over fork shares its locks with the parent: leave it alone.
    if (s.LockFd >= 0 && s.LockPid == getpid()) close(s.LockFd);
    s.LockFd = -1;
    s.Loaded = false;
    s.Folder = folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // O_CLOEXEC keeps started programs from inheriting the descriptor and with it the open file
    // description that holds the lock.
    s.LockFd = open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    s.LockPid = getpid();
    return s.LockFd >= 0;
}

long Load(State& s, uint64_t counter) {
    // The cached image is cleared first, so a missing file (ENOENT) yields an empty registry with
    // regOk.
    s.Data = Image();
    s.LoadError = regOk;
    std::ifstream in(s.Folder + "/registry", std::ios::binary);
    if (in) {
        std::stringstream buffer;
        buffer << in.rdbuf();
        if (in.bad()) {
            s.LoadError = regIoFailed;
        } else {
            std::string text = buffer.str();
            if (!Parser(text).Parse(s.Data)) {
                s.Data = Image();
                s.LoadError = regCorrupt;
            }
        }
    } else if (errno != ENOENT) {
        s.LoadError = regIoFailed;
    }
    // A parsed or missing file and a corrupt one both count as loaded; only regIoFailed forces
    // another read on the next transaction.
    s.Loaded = s.LoadError != regIoFailed;
    s.Generation = counter;
    return s.LoadError;
}

long Save(State& s) {
    std::string text = Serialize(s.Data);
    std::string fresh = s.Folder + "/registry.new";
    File file;
    // The new text goes to registry.new and is flushed before anything else changes, so a failure
    // here leaves both the counter and registry untouched.
    if (!file.Open(fresh, FileAccess::Write, FileShare::Exclusive, FileCreate::CreateAlways)) return regIoFailed;
    bool ok = file.Write(0, text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size()) &&
              file.Flush();
    file.Close();
    if (!ok) return regIoFailed;
    // The counter moves first: a reader that sees the old counter must still find the old file.
    uint64_t counter = ReadCounter(s.LockFd) + 1;
    if (!WriteCounter(s.LockFd, counter)) return regIoFailed;
    // rename replaces registry in one step, so readers see either the old file or the new one,
    // never a partial one. The directory fsync that follows makes the rename itself durable.
    if (rename(fresh.c_str(), (s.Folder + "/registry").c_str()) != 0) return regIoFailed;
    int dir = open(s.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    // Records our own save as the current generation, so this process does not reload the file it
    // has just written.
    s.Generation = counter;
    return regOk;
}

// Runs body on the current registry under the lock between processes: shared when it only reads,
// exclusive when it may change the tree (it sets changed then, and the change is saved).
template <class Body>
long Transaction(bool write, Body body) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.Mutex);
    if (!PrepareLockFile(s)) return regIoFailed;
    // LockRange returns regOk (zero) on success, so any nonzero code, such as a timeout or I/O
    // error, is returned as is without unlocking.
    if (long locked = LockRange(s.LockFd, write ? F_WRLCK : F_RDLCK)) return locked;
    uint64_t counter = ReadCounter(s.LockFd);
    // A reload happens when nothing is cached yet or another process has saved since. For example,
    // a cached generation of 4 and a counter of 5 trigger Load; otherwise the cached load result
    // stands.
    long result = !s.Loaded || counter != s.Generation ? Load(s, counter) : s.LoadError;
    if (result == regOk) {
        bool changed = false;
        result = body(s.Data, changed);
        if (changed) {
            long saved = Save(s);
            if (saved != regOk) {
                // Only a body that set changed triggers Save, so read transactions and no-op
                // writes never touch the files.
                s.Loaded = false;  // drop the change: the next call reads the file again
                result = saved;
            }
        }
    }
    UnlockRange(s.LockFd);
    return result;
}

// Splits a path into its key names; false when a name is too long.
bool SplitPath(const std::string& path, std::vector<std::string>& names) {
    size_t start = 0;
    // The names are appended after any already in names, which is how Target extends the base
    // handle's path. Empty segments from leading, trailing or doubled backslashes are skipped, and
    // an empty path adds nothing.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (end - start > MaxNameLength) return false;
            names.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

// The location of handle key; false when it is no open handle.
bool Locate(HKEY key, Location& at, bool* write = nullptr) {
    // Root handles need no table entry and always allow writing. Other handles are looked up under
    // the mutex.
    int root = RegistryRootIndex(key);
    if (root >= 0) {
        at = Location{root, {}};
        if (write) *write = true;
        return true;
    }
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.Mutex);
    auto it = s.Handles.find(key);
    if (it == s.Handles.end()) return false;
    at = it->second.At;
    if (write) *write = it->second.Write;
    return true;
}

HKEY AddHandle(Location at, bool write) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.Mutex);
    HKEY key = s.NextHandle++;
    s.Handles[key] = Handle{std::move(at), write};
    return key;
}

// The hook is copied under the mutex and called after releasing it, so the hook runs without the
// non-recursive mutex held. A nonzero result from the hook aborts the operation with that code.
long AskHook(RegistryOp op, const Location& at, const std::string& valueName) {
    RegistryFaultHook hook;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> guard(s.Mutex);
        hook = s.Hook;
    }
    return hook ? hook(op, at.Root, JoinPath(at.Path), valueName) : regOk;
}

// The location of path below parent, with the hook asked about op.
long Target(HKEY parent, const std::string& path, RegistryOp op, Location& base, Location& target) {
    // base is the parent handle's location and target is base plus the split path. The hook is
    // asked with an empty value name.
    if (!Locate(parent, base)) return regInvalidHandle;
    target = base;
    if (!SplitPath(path, target.Path)) return regInvalidParameter;
    return AskHook(op, target, "");
}

}  // namespace

// Stores the value as 4 little-endian bytes, so 0x01020304 becomes 04 03 02 01.
RegistryValue RegistryValue::Integer(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return {regInteger, bytes};
}

uint32_t RegistryValue::AsInteger() const {
    // Data shorter than 4 bytes reads as 0; bytes past the fourth are ignored.
    if (Data.size() < 4) return 0;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(Data[i]);
    return n;
}

// An index outside 0..RegistryRootCount-1 gives handle 0.
HKEY RegistryRootKey(int index) { return index >= 0 && index < RegistryRootCount ? RootHandles[index] : 0; }

int RegistryRootIndex(HKEY key) {
    for (int i = 0; i < RegistryRootCount; ++i)
        if (RootHandles[i] == key) return i;
    return -1;
}

std::string RegistryRootName(int index) { return index >= 0 && index < RegistryRootCount ? RootNames[index] : ""; }

long RegistryOpenKey(HKEY parent, const std::string& path, RegistryAccess access, HKEY& key) {
    key = 0;
    Location base, target;
    if (long r = Target(parent, path, RegistryOp::OpenKey, base, target)) return Failed(r);
    // regKeyDeleted means the parent handle's own key no longer exists; regNotFound means only the
    // path below it is missing.
    long r = Transaction(false, [&](Image& image, bool&) -> long {
        if (!Find(image, base)) return regKeyDeleted;
        return Find(image, target) ? regOk : regNotFound;
    });
    if (r != regOk) return Failed(r);
    // The handle keeps the caller's spelling of the path; only ReadWrite access gives it write
    // rights.
    key = AddHandle(std::move(target), access == RegistryAccess::ReadWrite);
    return regOk;
}

long RegistryCreateKey(HKEY parent, const std::string& path, HKEY& key, bool* created) {
    key = 0;
    if (created) *created = false;
    Location base, target;
    if (long r = Target(parent, path, RegistryOp::CreateKey, base, target)) return Failed(r);
    // Checked before the lock is taken, counting the base handle's levels too, so no level is
    // created when the full path would be too deep.
    if (target.Path.size() > MaxKeyDepth) return Failed(regKeyTooDeep);
    bool isNew = false;
    long r = Transaction(true, [&](Image& image, bool& changed) -> long {
        Key* k = Find(image, base);
        if (!k) return regKeyDeleted;
        // Only the levels below base are walked, creating any that are missing. An empty path
        // leaves k at base and yields a write handle to it.
        for (size_t i = base.Path.size(); i < target.Path.size(); ++i) {
            const std::string& name = target.Path[i];
            std::unique_ptr<Key>& slot = k->Subkeys[AnsiFoldName(name)];
            if (!slot) {
                slot = std::make_unique<Key>();
                slot->Name = name;
                // isNew ends up describing only the last level. With A present and A\B missing,
                // creating "A\B" reports true; if every level exists it reports false, and changed
                // stays false, so nothing is saved.
                changed = isNew = true;
            } else {
                isNew = false;
            }
            k = slot.get();
        }
        return regOk;
    });
    if (r != regOk) return Failed(r);
    if (created) *created = isNew;
    key = AddHandle(std::move(target), true);
    return regOk;
}

long RegistryCloseKey(HKEY key) {
    // Closing a root handle is a successful no-op; an unknown or already closed handle gives
    // regInvalidHandle.
    if (RegistryRootIndex(key) >= 0) return regOk;
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.Mutex);
    return s.Handles.erase(key) ? regOk : Failed(regInvalidHandle);
}

long RegistryDeleteKey(HKEY parent, const std::string& path) {
    Location base, target;
    if (long r = Target(parent, path, RegistryOp::DeleteKey, base, target)) return Failed(r);
    // An empty path would mean the handle's own key or a root itself, which is refused.
    if (target.Path.empty()) return Failed(regAccessDenied);
    return Failed(Transaction(true, [&](Image& image, bool& changed) -> long {
        if (!Find(image, base)) return regKeyDeleted;
        Location above = target;
        std::string name = above.Path.back();
        above.Path.pop_back();
        Key* owner = Find(image, above);
        Key* victim = owner ? owner->Subkey(name) : nullptr;
        if (!victim) return regNotFound;
        // Only a key without subkeys can go. Its values are freed with it when the map entry is
        // erased.
        if (!victim->Subkeys.empty()) return regAccessDenied;
        owner->Subkeys.erase(AnsiFoldName(name));
        changed = true;
        return regOk;
    }));
}

long RegistrySetValue(HKEY key, const std::string& name, const RegistryValue& value) {
    Location at;
    bool write = false;
    if (!Locate(key, at, &write)) return Failed(regInvalidHandle);
    if (!write) return Failed(regAccessDenied);
    if (name.size() > MaxNameLength) return Failed(regInvalidParameter);
    if (value.Type != regString && value.Type != regBinary && value.Type != regInteger) return Failed(regInvalidParameter);
    // An integer value must be exactly the 4 bytes that RegistryValue::Integer builds.
    if (value.Type == regInteger && value.Data.size() != 4) return Failed(regInvalidParameter);
    if (long r = AskHook(RegistryOp::SetValue, at, name)) return Failed(r);
    return Failed(Transaction(true, [&](Image& image, bool& changed) -> long {
        Key* k = Find(image, at);
        if (!k) return regKeyDeleted;
        // An existing value keeps its position and the spelling of its first write; only its data
        // is replaced.
        if (Value* v = k->FindValue(name))
            v->Data = value;
        else
            k->Values.push_back(Value{name, value});
        changed = true;
        return regOk;
    }));
}

long RegistryQueryValue(HKEY key, const std::string& name, RegistryValue& value) {
    Location at;
    if (!Locate(key, at)) return Failed(regInvalidHandle);
    if (long r = AskHook(RegistryOp::QueryValue, at, name)) return Failed(r);
    return Failed(Transaction(false, [&](Image& image, bool&) -> long {
        Key* k = Find(image, at);
        if (!k) return regKeyDeleted;
        Value* v = k->FindValue(name);
        if (!v) return regNotFound;
        value = v->Data;
        return regOk;
    }));
}

long RegistryDeleteValue(HKEY key, const std::string& name) {
    Location at;
    bool write = false;
    if (!Locate(key, at, &write)) return Failed(regInvalidHandle);
    if (!write) return Failed(regAccessDenied);
    if (long r = AskHook(RegistryOp::DeleteValue, at, name)) return Failed(r);
    return Failed(Transaction(true, [&](Image& image, bool& changed) -> long {
        Key* k = Find(image, at);
        if (!k) return regKeyDeleted;
        // Removes the first value matching by AnsiSameName. ParseValueLine and RegistrySetValue
        // keep names unique, so there is at most one match.
        for (auto it = k->Values.begin(); it != k->Values.end(); ++it) {
            if (AnsiSameName(it->Name, name)) {
                k->Values.erase(it);
                changed = true;
                return regOk;
            }
        }
        return regNotFound;
    }));
}

namespace {

// Reads the key of an open handle in one transaction (an Enumerate to the fault hook).
template <class Body>
long ReadKey(HKEY key, Body body) {
    Location at;
    if (!Locate(key, at)) return Failed(regInvalidHandle);
    if (long r = AskHook(RegistryOp::Enumerate, at, "")) return Failed(r);
    // body runs under the shared lock and the process mutex, so it must copy out what it needs and
    // must not call registry functions.
    return Failed(Transaction(false, [&](Image& image, bool&) -> long {
        Key* k = Find(image, at);
        if (!k) return regKeyDeleted;
        body(*k);
        return regOk;
    }));
}

}  // namespace

long RegistryKeyNames(HKEY key, std::vector<std::string>& names) {
    names.clear();
    return ReadKey(key, [&](const Key& k) {
        // Names come in folded order, each in the spelling it was created with.
        for (const auto& [folded, sub] : k.Subkeys) names.push_back(sub->Name);
    });
}

long RegistryValueNames(HKEY key, std::vector<std::string>& names) {
    names.clear();
    return ReadKey(key, [&](const Key& k) {
        for (const Value& v : k.Values) names.push_back(v.Name);
    });
}

long RegistryValues(HKEY key, std::vector<std::pair<std::string, RegistryValue>>& values) {
    values.clear();
    return ReadKey(key, [&](const Key& k) {
        for (const Value& v : k.Values) values.emplace_back(v.Name, v.Data);
    });
}

long RegistryDump(std::string& text, int rootIndex, const std::string& path) {
    text.clear();
    Location at{rootIndex, {}};
    // A negative rootIndex means the whole registry; an index at or past RegistryRootCount or an
    // overlong path name is refused.
    if (rootIndex >= RegistryRootCount || !SplitPath(path, at.Path)) return Failed(regInvalidParameter);
    return Failed(Transaction(false, [&](Image& image, bool&) -> long {
        if (rootIndex < 0) {
            text = Serialize(image);
            return regOk;
        }
        Key* k = Find(image, at);
        if (!k) return regNotFound;
        std::string line = RootNames[rootIndex];
        // Re-walks the path, which Find has just proven to exist, to collect the stored spellings
        // for the key line, rather than the caller's spelling in at.Path.
        Key* walk = &image.Roots[rootIndex];
        for (const std::string& name : at.Path) {
            walk = walk->Subkey(name);
            line += "\\" + EscapeKeyName(walk->Name);
        }
        WriteKey(text, *k, line);
        return regOk;
    }));
}

RegistryFaultHook SetRegistryFaultHook(RegistryFaultHook hook) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.Mutex);
    // The previous hook is returned, so a caller can restore it later.
    std::swap(s.Hook, hook);
    return hook;
}

}  // namespace ostra::platform
