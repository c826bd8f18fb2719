// File handles on POSIX descriptors: the share-mode emulation and presence marker on reserved
// lock offsets, positioned I/O through the fault-injection hook, and the free file functions.
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/FileFault.h"

namespace ostra::platform {
namespace {

// The reserved lock offsets of a file (ReservedLockBase + n), one byte each:
//   +0  mutex: held exclusively while a handle checks and registers its share mode, and while a
//       delete or rename checks that nobody has the file open
//   +1  presence: every open handle holds it shared
//   +2  read access      +3  write access   (held shared by handles with that access)
//   +4  denies reading   +5  denies writing (held shared by handles whose share mode denies it)
constexpr uint64_t MutexByte = ReservedLockBase + 0;
constexpr uint64_t PresenceByte = ReservedLockBase + 1;
constexpr uint64_t ReadAccessByte = ReservedLockBase + 2;
constexpr uint64_t WriteAccessByte = ReservedLockBase + 3;
constexpr uint64_t DenyReadByte = ReservedLockBase + 4;
constexpr uint64_t DenyWriteByte = ReservedLockBase + 5;

// How often Open starts again when the file it opened was deleted or replaced before it could
// register; each time means another process changed the path in that instant.
constexpr int OpenAttempts = 100;

bool HasRead(FileAccess a) { return a != FileAccess::Write; }
bool HasWrite(FileAccess a) { return a != FileAccess::Read; }
bool DeniesRead(FileShare s) { return s == FileShare::Exclusive || s == FileShare::DenyRead; }
bool DeniesWrite(FileShare s) { return s == FileShare::Exclusive || s == FileShare::DenyWrite; }
bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

void CloseFd(int fd) {
    if (fd >= 0) close(fd);
}

// stat of a name in a folder (AT_FDCWD for an absolute path), following a link at the name or not.
int StatAt(int folder, const std::string& name, struct stat& st, bool follow) {
    return fstatat(folder, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

}  // namespace

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = std::exchange(other.FFd, -1);
        FFolder = std::exchange(other.FFolder, kCurrentFolder);
        FPath = std::move(other.FPath);
        other.FPath.clear();
        FAccess = other.FAccess;
        FShare = other.FShare;
        FLinks = other.FLinks;
        FLocks = std::move(other.FLocks);
    }
    return *this;
}

// Closes any open file first, then refuses CreateAlways without write access, because its
// truncation needs a writable descriptor; the path is made absolute once so that later checks name
// the same file even if the current directory changes.
bool File::Open(const std::string& path, FileAccess access, FileShare share, FileCreate create, FileLinks links) {
    Close();
    if (path.empty()) return ReportFailure(ENOENT);
    if (create == FileCreate::CreateAlways && !HasWrite(access)) return ReportFailure(EINVAL);
    FPath = AbsolutePath(path);
    FLinks = links;
    return OpenPrepared(access, share, create);
}

bool File::OpenAt(int folderFd, const std::string& name, FileAccess access, FileShare share, FileCreate create,
                  FileLinks links) {
    static_assert(kCurrentFolder == AT_FDCWD);
    Close();
    // The name must be one entry of the folder: a "/" would walk through further folders that the
    // handle does not hold, and "." or ".." would name a folder rather than a file in it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return ReportFailure(EINVAL);
    if (create == FileCreate::CreateAlways && !HasWrite(access)) return ReportFailure(EINVAL);
    // A close-on-exec duplicate, so the caller may close folderFd at once; the handle owns the
    // copy and Close releases it.
    FFolder = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (FFolder < 0) {
        FFolder = kCurrentFolder;
        return ReportFailure(errno);
    }
    FPath = name;
    FLinks = links;
    return OpenPrepared(access, share, create);
}

bool File::OpenPrepared(FileAccess access, FileShare share, FileCreate create) {
    // Only OpenOnce setting retry (the file was deleted or replaced before it could register)
    // starts another attempt; any other failure ends the loop at once.
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        bool retry = false;
        if (OpenOnce(access, share, create, retry)) return true;
        if (!retry) break;
    }
    // The error is read before Close, and a zero error becomes ENOENT, so that the caller always
    // gets a reason.
    const int error = GetLastError();
    Close();
    return ReportFailure(error ? error : ENOENT);
}

bool File::OpenOnce(FileAccess access, FileShare share, FileCreate create, bool& retry) {
    int accessMode = access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
    int flags = accessMode | O_CLOEXEC | O_NOCTTY;
    if (create == FileCreate::CreateNew) flags |= O_CREAT | O_EXCL;
    if (create == FileCreate::CreateAlways || create == FileCreate::OpenAlways) flags |= O_CREAT;
    // Without following links: a planted FIFO must not hold the open, and is refused below.
    if (NoFollow()) flags |= O_NOFOLLOW | O_NONBLOCK;

    // A read-only attribute refuses writers before anything is created or changed.
    struct stat before {};
    const int named = StatAt(FFolder, FPath, before, !NoFollow());
    // CreateNew is exempt because the file must not exist yet; testing the bits here refuses
    // writers even when they run as root, whom open() would let through.
    if (HasWrite(access) && create != FileCreate::CreateNew && named == 0 && S_ISREG(before.st_mode) &&
        IsReadOnlyMode(before.st_mode))
        return ReportFailure(EACCES);

    int fd;
    do {
        // The 0666 mode applies only when the file is created, and the process umask still trims
        // it.
        fd = openat(FFolder, FPath.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A link or a special file under the name is named as such, whatever open() said of it.
        struct stat named {};
        // With Refuse, an O_NOFOLLOW failure on a symbolic link, or a refusal of a special file or
        // a multiply linked regular file, is reported as ErrorStoppedOnLink instead of the raw
        // errno.
        if (NoFollow() && StatAt(FFolder, FPath, named, false) == 0 &&
            ((!S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) || (S_ISREG(named.st_mode) && named.st_nlink > 1)))
            return ReportFailure(ErrorStoppedOnLink);
        return ReportFailure(error);
    }

    struct stat st {};
    // fstat describes what the descriptor actually opened, not what the name may point to by now.
    if (fstat(fd, &st) != 0) {
        int error = errno;
        CloseFd(fd);
        return ReportFailure(error);
    }
    // A read-only open of a directory succeeds, so directories are refused here.
    if (S_ISDIR(st.st_mode)) {
        CloseFd(fd);
        return ReportFailure(EISDIR);
    }
    if (NoFollow()) {
        // A second name is a hard link: the file may be anyone's, planted here to be written.
        if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
            CloseFd(fd);
            return ReportFailure(ErrorStoppedOnLink);
        }
        // Back to blocking I/O now that the descriptor is a regular file.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // Attach picks the lock descriptor that every later lock goes through; without one the file
    // cannot take part in share modes, so the open fails.
    if (!FLocks.Attach(fd, accessMode)) {
        int error = GetLastError();
        CloseFd(fd);
        return ReportFailure(error);
    }
    // fd is not yet stored in FFd, so Close would not release it; abandon detaches the locks and
    // closes it itself.
    auto abandon = [&](int error) {
        FLocks.Detach();
        CloseFd(fd);
        return ReportFailure(error);
    };

    // Check and register the share mode atomically under the mutex byte.
    if (!FLocks.AcquireMutex(MutexByte)) return abandon(GetLastError());
    // Each side checks the other: a new writer conflicts with any handle holding the deny-write
    // byte, and a new DenyWrite share conflicts with any handle holding the write-access byte.
    // Because HeldByOthers ignores this handle's own description, it never conflicts with itself.
    bool conflict = (HasRead(access) && FLocks.HeldByOthers(DenyReadByte, 1)) ||
                    (HasWrite(access) && FLocks.HeldByOthers(DenyWriteByte, 1)) ||
                    (DeniesRead(share) && FLocks.HeldByOthers(ReadAccessByte, 1)) ||
                    (DeniesWrite(share) && FLocks.HeldByOthers(WriteAccessByte, 1));
    if (conflict) {
        FLocks.ReleaseMutex(MutexByte);
        return abandon(ErrorSharingViolation);
    }
    // The bytes are taken in this order; && stops at the first failure, and abandon's Detach and
    // close then drop whatever was already taken.
    bool registered = FLocks.TakeShared(PresenceByte, 1) &&
                      (!HasRead(access) || FLocks.TakeShared(ReadAccessByte, 1)) &&
                      (!HasWrite(access) || FLocks.TakeShared(WriteAccessByte, 1)) &&
                      (!DeniesRead(share) || FLocks.TakeShared(DenyReadByte, 1)) &&
                      (!DeniesWrite(share) || FLocks.TakeShared(DenyWriteByte, 1));
    // The error is saved before ReleaseMutex, which could replace the last error.
    int registerError = GetLastError();
    FLocks.ReleaseMutex(MutexByte);
    if (!registered) return abandon(registerError);

    // A delete or rename that ran between open() and the registration leaves this descriptor on
    // a file the path no longer names: start again.
    FFd = fd;
    if (!IsStillAtPath()) {
        // FFd is cleared before abandon closes fd, so a later Close cannot close the number a
        // second time.
        FFd = -1;
        abandon(ENOENT);
        retry = true;
        return false;
    }
    FAccess = access;
    FShare = share;
    // Truncation comes only after the share check succeeded, so a refused CreateAlways leaves the
    // contents untouched; an already empty file is not truncated.
    if (create == FileCreate::CreateAlways && st.st_size != 0 && !SetSize(0)) {
        int error = GetLastError();
        Close();
        return ReportFailure(error);
    }
    return true;
}

// Detach runs before the data descriptor closes, so a second lock descriptor and its locks go
// first.
void File::Close() {
    if (FFd >= 0) {
        FLocks.Detach();
        CloseFd(FFd);
        FFd = -1;
    }
    if (FFolder != kCurrentFolder) CloseFd(FFolder);
    FFolder = kCurrentFolder;
    FPath.clear();
    FLinks = FileLinks::Follow;
}

bool File::IsStillAtPath() const {
    if (FFd < 0) return false;
    struct stat mine {}, named {};
    // A link count of 0 means the file was unlinked while this handle kept it open.
    if (fstat(FFd, &mine) != 0 || mine.st_nlink == 0) return false;
    // With Refuse the name is not followed, so a symbolic link put in the file's place has its own
    // inode and fails the comparison.
    if (StatAt(FFolder, FPath, named, !NoFollow()) != 0) return false;
    return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool File::CloseAndDeleteIfUnused() { return CloseAndRemoveIfUnused(nullptr); }

bool File::CloseAndRemoveIfUnused(const std::string* newPath) {
    if (FFd < 0) return ReportFailure(EBADF);
    int error = 0;
    // The mutex is held from the presence check through the unlink or rename, so no Open can
    // register between the two.
    if (!FLocks.AcquireMutex(MutexByte)) {
        error = GetLastError();
    } else {
        struct stat st {};
        if (FLocks.HeldByOthers(PresenceByte, 1)) {
            error = ErrorSharingViolation;
        } else if (!IsStillAtPath()) {
            error = ENOENT;
        } else if (!newPath) {
            // A read-only file is not deleted (EACCES), even by root, to match Open's refusal of
            // writers.
            if (fstat(FFd, &st) == 0 && IsReadOnlyMode(st.st_mode))
                error = EACCES;
            else if (unlinkat(FFolder, FPath.c_str(), 0) != 0)
                error = errno;
        } else {
            std::string target = AbsolutePath(*newPath);
            // The source is looked up in FFolder, the target against the current directory;
            // RENAME_NOREPLACE fails with EEXIST instead of replacing the target.
            if (renameat2(FFolder, FPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
                error = errno;
                // File systems without the no-replace flag: a hard link refuses an existing
                // target just as well.
                if (error == EINVAL || error == ENOSYS) {
                    error = 0;
                    // linkat fails with EEXIST on an existing target; only after the new name
                    // exists is the old one removed.
                    if (linkat(FFolder, FPath.c_str(), AT_FDCWD, target.c_str(), 0) != 0)
                        error = errno;
                    else if (unlinkat(FFolder, FPath.c_str(), 0) != 0)
                        error = errno;
                }
            }
        }
        FLocks.ReleaseMutex(MutexByte);
    }
    // Closing after the mutex is released, whatever the outcome, as the header promises.
    Close();
    if (error) return ReportFailure(error);
    return true;
}

int64_t File::Read(int64_t position, void* buffer, int64_t count) {
    if (FFd < 0) return ReportFailedCount(EBADF);
    if (position < 0 || count < 0) return ReportFailedCount(EINVAL);
    int64_t limit;
    int shortError;
    // A true result from the hook fails the call at once; otherwise the read is cut to limit. For
    // example, count 4096 with limit 1000 and shortError EIO reads 1000 bytes and returns 1000
    // with EIO as the last error.
    if (InjectFileFault(FileOp::Read, FPath, position, count, limit, shortError)) return -1;
    const int64_t done = ReadUnhooked(position, buffer, limit);
    if (done == limit && shortError) SetLastError(shortError);
    return done;
}

int64_t File::ReadUnhooked(int64_t position, void* buffer, int64_t count) {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, so the loop continues from position + done
        // until count is reached.
        ssize_t n = pread(FFd, out + done, static_cast<size_t>(count - done), position + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno);
            // Bytes already read are returned rather than lost, with the errno left as the last
            // error.
            return done > 0 ? done : -1;
        }
        if (n == 0) {
            // n == 0 marks the end of the file; the short count is returned with ErrorHandleEof.
            SetLastError(ErrorHandleEof);
            return done;
        }
        done += n;
    }
    return done;
}

int64_t File::Write(int64_t position, const void* buffer, int64_t count) {
    if (FFd < 0) return ReportFailedCount(EBADF);
    if (position < 0 || count < 0) return ReportFailedCount(EINVAL);
    int64_t limit;
    int shortError;
    if (InjectFileFault(FileOp::Write, FPath, position, count, limit, shortError)) return -1;
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < limit) {
        ssize_t n = pwrite(FFd, in + done, static_cast<size_t>(limit - done), position + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno);
            return done > 0 ? done : -1;
        }
        done += n;
    }
    // The loop only ends with done == limit, so a nonzero shortError from the hook is always
    // reported, even though the whole cut-down count was written.
    if (shortError) SetLastError(shortError);
    return done;
}

int64_t File::Size() const {
    if (FFd < 0) return ReportFailedCount(EBADF);
    struct stat st {};
    if (fstat(FFd, &st) != 0) return ReportFailedCount(errno);
    return st.st_size;
}

bool File::SetSize(int64_t size) {
    if (FFd < 0) return ReportFailure(EBADF);
    if (size < 0) return ReportFailure(EINVAL);
    int64_t limit;
    int shortError;
    if (InjectFileFault(FileOp::SetSize, FPath, size, 0, limit, shortError)) return false;
    int result;
    do {
        result = ftruncate(FFd, size);
    } while (result != 0 && errno == EINTR);
    // On a descriptor without write access ftruncate reports EINVAL, which is passed on as EBADF;
    // other errors pass through unchanged.
    return result == 0 || ReportFailure(errno == EINVAL && !HasWrite(FAccess) ? EBADF : errno);
}

bool File::Flush() {
    if (FFd < 0) return ReportFailure(EBADF);
    int64_t limit;
    int shortError;
    if (InjectFileFault(FileOp::Flush, FPath, 0, 0, limit, shortError)) return false;
    int result;
    do {
        // fdatasync makes the data durable, along with only the metadata needed to read it back.
        result = fdatasync(FFd);
    } while (result != 0 && errno == EINTR);
    return result == 0 || ReportFailure(errno);
}

bool File::LeaveAccessTime() {
    if (FFd < 0) return false;
    const int flags = fcntl(FFd, F_GETFL);
    // O_NOATIME is refused unless the caller owns the file; this returns false without recording a
    // last error.
    return flags >= 0 && fcntl(FFd, F_SETFL, flags | O_NOATIME) == 0;
}

bool File::CopyModeAndTimesFrom(const File& source) {
    if (FFd < 0 || source.FFd < 0) return ReportFailure(EBADF);
    // Through the descriptors, so that a name changed meanwhile cannot redirect either change.
    struct stat st {};
    if (fstat(source.FFd, &st) != 0) return ReportFailure(errno);
    // futimens takes the access time first and the modification time second; the mask 07777 keeps
    // the permission, setuid, setgid and sticky bits and drops the file type bits.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(FFd, times) != 0 || fchmod(FFd, st.st_mode & 07777) != 0) return ReportFailure(errno);
    return true;
}

bool FlushFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(AbsolutePath(path)).parent_path().string();
    // For example, "/db/a.dat" becomes "/db/", the form under which the fault hook sees folder
    // flushes.
    if (folder.empty() || folder.back() != '/') folder += '/';
    int64_t limit;
    int shortError;
    if (InjectFileFault(FileOp::Flush, folder, 0, 0, limit, shortError)) return false;
    int fd;
    do {
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ReportFailure(errno);
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    CloseFd(fd);
    return result == 0 || error == EINVAL || ReportFailure(error);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return ReportFailure(errno);
    // stat follows links; a directory gives false without recording a last error.
    return !S_ISDIR(st.st_mode);
}

int64_t SingleNameFileSize(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return ReportFailedCount(errno);
    // lstat does not follow a link, so a symbolic link fails the S_ISREG test, and a second hard
    // name fails the link-count test.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return ReportFailedCount(EINVAL);
    return st.st_size;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool DeleteFile(const std::string& path, FileLinks links) {
    File file;
    // Opening for read with DenyNone registers like any other handle, so a handle that denies
    // reading makes this open fail; CloseAndDeleteIfUnused then refuses when anyone else remains.
    if (!file.Open(path, FileAccess::Read, FileShare::DenyNone, FileCreate::OpenExisting, links)) return false;
    return file.CloseAndDeleteIfUnused();
}

bool DeleteFileAt(int folderFd, const std::string& name) {
    File file;
    if (!file.OpenAt(folderFd, name, FileAccess::Read, FileShare::DenyNone, FileCreate::OpenExisting, FileLinks::Refuse))
        return false;
    return file.CloseAndDeleteIfUnused();
}

bool RenameFile(const std::string& oldPath, const std::string& newPath) {
    if (newPath.empty()) return ReportFailure(ENOENT);
    File file;
    if (!file.Open(oldPath, FileAccess::Read, FileShare::DenyNone, FileCreate::OpenExisting)) return false;
    return file.CloseAndRemoveIfUnused(&newPath);
}

bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists, FileLinks destLinks) {
    File in;
    if (!in.Open(source, FileAccess::Read, FileShare::DenyNone, FileCreate::OpenExisting)) return false;
    File out;
    // Exclusive keeps every other handle out of the target while it is written; CreateAlways
    // truncates only after that share check.
    if (!out.Open(dest, FileAccess::Write, FileShare::Exclusive,
                  failIfExists ? FileCreate::CreateNew : FileCreate::CreateAlways, destLinks))
        return false;
    // From here a failure removes the partial target.
    auto abandon = [&out]() {
        // The error is saved before the delete, which would otherwise overwrite it.
        int error = GetLastError();
        out.CloseAndDeleteIfUnused();
        return ReportFailure(error);
    };
    constexpr int64_t Chunk = 1 << 16;
    std::vector<char> buffer(Chunk);
    // For example, a 150000-byte source reads 65536, 65536, then 18928 bytes with ErrorHandleEof,
    // writes each, and stops; a 131072-byte source gets 0 bytes on its third read and stops
    // without writing.
    for (int64_t position = 0;; position += Chunk) {
        int64_t n = in.Read(position, buffer.data(), Chunk);
        // A short read counts as the end of the file only when the last error says so; anything
        // else is a failed copy.
        if (n < 0 || (n < Chunk && GetLastError() != ErrorHandleEof)) return abandon();
        if (n > 0 && out.Write(position, buffer.data(), n) != n) return abandon();
        if (n < Chunk) break;
    }
    // The copy takes the source's permission bits (so also its read-only attribute) and times.
    if (!out.CopyModeAndTimesFrom(in)) return abandon();
    return true;
}

bool FileIsReadOnly(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return ReportFailure(errno);
    return IsReadOnlyMode(st.st_mode);
}

bool FileSetReadOnly(const std::string& path, bool readOnly) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return ReportFailure(errno);
    mode_t mode = st.st_mode & 07777;
    // Setting clears every write bit (0664 becomes 0444); clearing adds only the owner's (0444
    // becomes 0644).
    mode = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (chmod(path.c_str(), mode) != 0) return ReportFailure(errno);
    return true;
}

bool CreateUnnamedFile(File& target, const std::vector<std::string>& folders, const std::string& prefix) {
    // A static counter shared by every call and thread keeps names unique within the process, and
    // the process id keeps them apart between processes.
    static std::atomic<uint32_t> counter{0};
    for (const std::string& folder : folders)
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::string name = (std::filesystem::path(folder) / (prefix + std::to_string(::getpid()) + "-" +
                                                                      std::to_string(counter.fetch_add(1))))
                                         .string();
            if (!target.Open(name, FileAccess::ReadWrite, FileShare::Exclusive, FileCreate::CreateNew,
                             FileLinks::Refuse)) {
                // An existing name tries the next number, up to 8 per folder; any other error
                // gives up on that folder.
                if (GetLastError() == EEXIST) continue;
                break;  // this folder refuses: the next one
            }
            // Unnamed from now on: the handle alone reaches it.
            std::error_code ec;
            // Only the name is removed; the open descriptor keeps the inode alive. A failure to
            // remove it is ignored.
            std::filesystem::remove(name, ec);
            return true;
        }
    return false;
}

}  // namespace ostra::platform
