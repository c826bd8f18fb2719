// Files as the engine expects the operating system to provide them: handles opened with an
// access and a share mode, positioned reads and writes that report short counts, size changes,
// flushes to stable storage, byte-range locks, and the free functions exists / delete / rename /
// copy / read-only attribute.
//
// Errors: every call that can fail returns false (or -1 for a count) and records the reason in
// the calling thread's last error (platform/LastError.h): an errno value or one of
// ErrorSharingViolation, ErrorLockViolation, ErrorNotLocked, ErrorHandleEof. Nothing here throws
// except std::bad_alloc.
//
// Share modes (Windows rules). An open succeeds only when, for every other handle of the file
// (in this process or another), the new access is allowed by the other's share mode and the
// other's access is allowed by the new share mode; otherwise it fails with
// ErrorSharingViolation and changes nothing (CreateAlways truncates only after the check).
// The modes are kept as shared locks on reserved offsets (ByteRangeLock.h), taken under a mutex
// byte there, so the check and the registration are atomic among all handles.
//
// Presence and deletion. Every handle registers its presence the same way. DeleteFile,
// RenameFile and File::CloseAndDeleteIfUnused act only when no other handle has the file open
// (ErrorSharingViolation otherwise), and Open re-checks after registering that the path still
// names the inode it opened, opening again when the file was deleted or replaced meanwhile. So a
// file is never deleted under a handle, and no handle is left on a file that is gone from its
// path (which would split the users of a lock file).
//
// Read-only attribute: a file with no write permission bit for anyone. Such a file cannot be
// opened for writing, nor deleted, even by root (EACCES), as on the system the engine was
// written for.
//
// Links. An open with FileLinks::Refuse never goes through a symbolic link that the path's last
// name is, and opens nothing but a regular file with no other name (a FIFO, device or socket
// planted under the name is refused without waiting on it, and so is a hard link to a file
// elsewhere, whose link count is above 1); either fails with ErrorStoppedOnLink and changes
// nothing. Such a handle counts as still at its path only while the name itself is its file, so
// deleting through it never removes a link put in its place. The engine opens every file that it
// creates or that lies beside a database (lock file, journal, spill files, copies, logs) this way,
// so that a name planted in a shared folder cannot redirect its writes or deletions to another
// file.
//
// Fault injection: Read, Write, Flush and SetSize pass through the hook of FileFault.h, and so
// does FlushFolderOf (as a Flush of the folder's path with a trailing "/"). A read through a
// FileMap of the handle (FileMap.h) passes through it as a Read of the handle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteRangeLock.h"
#include "platform/LastError.h"

namespace ostra::platform {

enum class FileAccess { Read, Write, ReadWrite };
// Exclusive denies others every access, DenyWrite their writing, DenyRead their reading.
enum class FileShare { Exclusive, DenyWrite, DenyRead, DenyNone };
// CreateNew fails when the file exists (EEXIST); CreateAlways creates or truncates (needs write
// access); OpenExisting fails when it is missing (ENOENT); OpenAlways opens or creates.
enum class FileCreate { CreateNew, CreateAlways, OpenExisting, OpenAlways };
// Follow opens through a symbolic link; Refuse opens only a regular file named directly and by
// that name alone (above).
enum class FileLinks { Follow, Refuse };

// One open file handle; closes itself on destruction. Movable, not copyable.
// One thread at a time per handle.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path (closing an open file first). False with the last error on failure.
    bool Open(const std::string& path, FileAccess access, FileShare share, FileCreate create,
              FileLinks links = FileLinks::Follow);
    // Opens the file of one name (no "/") in the folder open as the descriptor folderFd, as Open
    // does with a path: every later look at the name (the checks before a delete or rename, the
    // delete itself) goes through that folder, so a change of the path above the folder cannot
    // lead the handle elsewhere. The handle keeps a duplicate of folderFd until it closes; Path()
    // is then the name.
    bool OpenAt(int folderFd, const std::string& name, FileAccess access, FileShare share, FileCreate create,
                FileLinks links = FileLinks::Refuse);
    // Closes the handle, dropping its locks and its share mode. Harmless when closed.
    void Close();
    // Deletes the file when no other handle has it open and the path still names it, then
    // closes this handle; the handle is closed whatever the result. True when deleted.
    bool CloseAndDeleteIfUnused();

    bool IsOpen() const { return FFd >= 0; }
    // The absolute path the file was opened by.
    const std::string& Path() const { return FPath; }
    FileAccess Access() const { return FAccess; }
    FileShare Share() const { return FShare; }

    // Reads up to count bytes at position. Returns the bytes read (count, or fewer when the end
    // of the file or an error came first: the last error then says which, ErrorHandleEof or the
    // errno), or -1 when nothing was read because of an error.
    int64_t Read(int64_t position, void* buffer, int64_t count);
    // Writes count bytes at position, extending the file as needed. Returns the bytes written
    // (fewer than count when an error such as ENOSPC stopped it, with that error as the last
    // error), or -1 when nothing was written because of an error.
    int64_t Write(int64_t position, const void* buffer, int64_t count);
    // The size of the file in bytes, or -1 on error.
    int64_t Size() const;
    // Truncates or extends (with zeros) the file to size bytes.
    bool SetSize(int64_t size);
    // Flushes the file's data to stable storage (fdatasync).
    bool Flush();
    // Gives this file the permission bits and the access and modification times of source.
    bool CopyModeAndTimesFrom(const File& source);
    // Reads through this handle leave the file's access time as it is (O_NOATIME): the system
    // otherwise weighs an update of it at every read. Only the file's owner may ask it; false,
    // with nothing changed, for anyone else.
    bool LeaveAccessTime();

    // Locks length bytes at offset for this handle; one attempt (ByteRangeLock.h for the rules).
    bool Lock(uint64_t offset, uint64_t length) { return FLocks.Lock(offset, length); }
    // Unlocks a range held by this handle, named exactly as it was locked.
    bool Unlock(uint64_t offset, uint64_t length) { return FLocks.Unlock(offset, length); }
    // The ranges of [offset, offset + length) that other handles hold locks on (ByteRangeLock.h).
    bool RangesLockedByOthers(uint64_t offset, uint64_t length, std::vector<std::pair<uint64_t, uint64_t>>& ranges) const {
        return FLocks.RangesHeldByOthers(offset, length, ranges);
    }
    // Number of ranges this handle holds.
    size_t LockCount() const { return FLocks.HeldCount(); }
    // How this handle's locks are taken (native write locks or the read-only emulation).
    ByteRangeLocks::Mode LockMode() const { return FLocks.LockMode(); }

    // True when the path still names the file this handle has open (same device and inode).
    bool IsStillAtPath() const;

private:
    static constexpr int kCurrentFolder = -100;  // AT_FDCWD (checked in File.cpp)
    friend class FileMap;
    friend class SharedRegion;
    // Read without the fault hook: the pread loop, with Read's counts and last errors.
    int64_t ReadUnhooked(int64_t position, void* buffer, int64_t count);
    friend bool RenameFile(const std::string& oldPath, const std::string& newPath);
    // Shared by CloseAndDeleteIfUnused and RenameFile: under the share mutex, checks that no
    // other handle has the file open and the path still names it, then deletes (newPath empty)
    // or renames it; closes the handle.
    bool CloseAndRemoveIfUnused(const std::string* newPath);
    bool OpenOnce(FileAccess access, FileShare share, FileCreate create, bool& retry);
    // The attempts of Open and OpenAt once FPath, FFolder and FLinks are set.
    bool OpenPrepared(FileAccess access, FileShare share, FileCreate create);
    // Refuse: the open went through no link and the name is checked without following one.
    bool NoFollow() const { return FLinks == FileLinks::Refuse; }

    int FFd = -1;
    // The folder FPath is looked up in: the current directory (FPath absolute), or a duplicate of
    // the descriptor given to OpenAt (FPath a name), owned by the handle.
    int FFolder = kCurrentFolder;
    std::string FPath;
    FileAccess FAccess = FileAccess::Read;
    FileShare FShare = FileShare::DenyNone;
    FileLinks FLinks = FileLinks::Follow;
    ByteRangeLocks FLocks;
};

// True when path names an existing file that is not a directory.
bool FileExists(const std::string& path);

// The length of the file path names when it is a regular file known by that one name (a symbolic
// link is not followed); -1 when the name is missing, is anything but a regular file, or the file
// has further hard links.
int64_t SingleNameFileSize(const std::string& path);

// True when both paths name one existing file (the same device and inode), however spelled or
// linked; false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// Deletes a file: fails with ErrorSharingViolation while any handle has it open, EACCES when it
// has the read-only attribute, ENOENT when it is missing. With FileLinks::Refuse a name that is a
// symbolic link (or not a regular file) is left alone (ErrorStoppedOnLink).
bool DeleteFile(const std::string& path, FileLinks links = FileLinks::Follow);
// Deletes the regular file of one name in the folder open as folderFd, by the rules of DeleteFile
// with FileLinks::Refuse: the name is looked up in that folder only, and a symbolic link (or
// anything but a regular file) under it is left alone (ErrorStoppedOnLink).
bool DeleteFileAt(int folderFd, const std::string& name);

// Renames (moves) a file; refuses an existing target (EEXIST) and a file that any handle has
// open (ErrorSharingViolation).
bool RenameFile(const std::string& oldPath, const std::string& newPath);

// Copies a file with its permission bits and modification time. With failIfExists an existing
// target is refused (EEXIST); otherwise it is replaced, unless a handle has it open. A copy that
// fails part-way removes the partial target. destLinks says how the target is opened: with
// FileLinks::Refuse a target name that is a symbolic link is refused (ErrorStoppedOnLink).
bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists,
              FileLinks destLinks = FileLinks::Follow);

// Flushes the folder that holds path to stable storage, so that files created, deleted or
// renamed in it stay so after a crash (flushing a file makes its data durable, not its name).
// The path need not exist any more; its folder must. A file system that cannot flush folders
// (EINVAL) counts as done. False with the last error on failure.
bool FlushFolderOf(const std::string& path);

// True when the file has the read-only attribute (no write bit for anyone); false when it has
// not, or cannot be examined (the last error then says why).
bool FileIsReadOnly(const std::string& path);

// Sets the read-only attribute (clears every write bit) or clears it (gives the owner write
// permission).
bool FileSetReadOnly(const std::string& path, bool readOnly);

// Creates a side file that only Target reaches: a new name (prefix, the process id and a counter)
// in the first of folders that takes it, opened exclusively through no link and removed at once,
// so that no other process can open it and it goes with the handle (a crash leaves nothing).
// False, with the last error of the last folder tried, when none takes it.
bool CreateUnnamedFile(File& target, const std::vector<std::string>& folders, const std::string& prefix);

}  // namespace ostra::platform
