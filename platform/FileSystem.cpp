/*
 * Implements file access for Windows and for POSIX systems: size-limited reads, path and identity
 * checks, folders held open while they are worked in, and files that replace a target by rename.
 * The shared parts come first, then one of two versions of the same functions is chosen by _WIN32.
 * OwnFolder steps down from a base folder one name at a time and keeps the last one open.
 * ReplacingFile goes through create, writes, finish and commit in that order, and discards its
 * temporary file if it ends uncommitted. In both classes a handle of -1 means closed, and failures
 * come back as return values.
 */
#include "FileSystem.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#ifdef _WIN32
#include "platform/WindowsText.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::files {

namespace {

constexpr std::size_t kReadBlockBytes = 4096;

// Appends blocks from `readBlock` until it reports the end; shared by files and standard input.
template <typename ReadBlock>
ReadOutcome readBlocks(std::size_t maxBytes, std::vector<uint8_t>& bytes, ReadBlock readBlock)
{
    // The callback returns a positive byte count, zero at the end or a negative value on an error.
    // Callers clear the vector first, since existing bytes would count toward the limit.
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kReadBlockBytes);
        const long long got = readBlock(bytes.data() + used, kReadBlockBytes);
        if (got <= 0) {
            // Cuts off the unfilled block at the end and on an error alike, so bytes read before
            // an error stay in the vector.
            bytes.resize(used);
            return got < 0 ? ReadOutcome::cannotRead : ReadOutcome::read;
        }
        bytes.resize(used + std::size_t(got));
        // Tested after appending, so the vector can pass the limit by up to one block. With a
        // limit of 10000, full blocks give 4096, 8192 and then 12288, which is too large; exactly
        // 10000 bytes are accepted.
        if (bytes.size() > maxBytes)
            return ReadOutcome::tooLarge;
    }
}

// One name inside a folder: no separator, not "." or "..", no NUL.
bool isPlainName(const std::string& name)
{
    // The explicit length 3 puts the NUL into the searched set; without it the literal would end
    // there. Both separators are refused on both platforms.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

} // namespace

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
#ifdef _WIN32
    // "C:" means the current folder of that drive, so adding a separator would change it to the
    // drive's root.
    if (last == '\\' || last == ':')
        return folder + name;
#endif
    return last == '/' ? folder + name : folder + "/" + name;
}

// The source is left closed and without a file, so its destructor neither closes the handle nor
// deletes the temporary file a second time.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : temporaryPath_(std::move(other.temporaryPath_)), targetPath_(std::move(other.targetPath_)),
      handle_(std::exchange(other.handle_, -1)), present_(std::exchange(other.present_, false))
{
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept
{
    // Without this test a self-assignment would discard the very file it is meant to keep.
    if (this != &other) {
        // The file held so far is closed and, if uncommitted, deleted before the other one is
        // taken over.
        discard();
        temporaryPath_ = std::move(other.temporaryPath_);
        targetPath_ = std::move(other.targetPath_);
        handle_ = std::exchange(other.handle_, -1);
        present_ = std::exchange(other.present_, false);
    }
    return *this;
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

OwnFolder::~OwnFolder()
{
    close();
}

// Emptying the source's handle leaves one owner, so the folder is closed once.
OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1))
{
}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept
{
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

OwnFolder::Outcome OwnFolder::open(const std::string& base, const std::vector<std::string>& parts)
{
    // Whatever was open is given up first. The walk runs in a local object, so after a failure
    // this folder is closed rather than stopped halfway down.
    close();
    OwnFolder current;
    if (!current.openBase(base))
        return Outcome::cannotOpen;
    for (const std::string& part : parts) {
        OwnFolder next;
        // Creating comes first and opening an existing folder second, so a folder that another
        // process makes in between is still found. A notPrivate answer is final and is not tried
        // again.
        Outcome outcome = current.createChild(part, next);
        if (outcome == Outcome::cannotOpen)
            outcome = current.openChild(part, next);
        if (outcome != Outcome::opened)
            return outcome;
        // Assigning closes the parent, which is no longer needed once the child is open. From base
        // "data" with parts "a" and "b" the walk ends holding "data/a/b"; without parts it ends
        // holding the base.
        current = std::move(next);
    }
    *this = std::move(current);
    return Outcome::opened;
}

#ifdef _WIN32

namespace {

wchar_t upper(wchar_t c)
{
    // Changes ASCII letters alone, so the result does not depend on the locale.
    return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c;
}

// Device namespaces and the reserved device names (CON, COM1, "nul.mid" and so on in any folder) reach a device,
// where opening or reading can wait for ever; a file of ours is never one of them.
bool namesADevice(const std::wstring& path)
{
    if (path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
        (path[2] == L'.' || path[2] == L'?'))
        return true;
    // The colon counts as a separator, so "C:nul" is examined as "nul".
    const std::size_t slash = path.find_last_of(L"\\/:");
    std::wstring stem = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    // Cuts at the first dot, not the last, so "nul.tar.gz" is recognised too. Spaces before the
    // dot go next, because Windows ignores them in device names: "con .txt" becomes "CON".
    stem = stem.substr(0, stem.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), upper);
    for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
        if (stem == name)
            return true;
    }
    // Matches COM and LPT followed by exactly one digit; "COM10" has five characters and passes as
    // an ordinary name.
    return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
           stem[3] >= L'0' && stem[3] <= L'9';
}

// Access 0 is enough to ask for attributes and identity without reading the contents. The caller
// closes the returned handle.
HANDLE openExisting(const std::string& path, DWORD access)
{
    const std::wstring wide = widen(path);
    if (wide.empty() || namesADevice(wide))
        return INVALID_HANDLE_VALUE;
    // Backup semantics open folders too, so that a folder is recognised as itself.
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The name test cannot know every device, so the opened object must also be a disk file or
    // folder.
    if (handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

HANDLE handleOf(intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

bool writeAll(HANDLE handle, const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB.
        const DWORD chunk = DWORD(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        // A successful call that wrote nothing would make this loop endless, so it counts as a
        // failure.
        if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

ReadOutcome readFile(const std::string& path, std::size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const HANDLE handle = openExisting(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE)
        return ReadOutcome::cannotOpen;
    // A folder opens (for the identity checks) but has no bytes to read.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        return ReadOutcome::cannotRead;
    }
    LARGE_INTEGER size{};
    // The size is just a hint for the allocation; the limit is enforced on the bytes actually
    // read. One extra block is reserved because readBlocks grows the vector by a block before it
    // learns that the end was reached.
    if (::GetFileSizeEx(handle, &size) && size.QuadPart > 0)
        bytes.reserve(std::min<std::size_t>(std::size_t(size.QuadPart), maxBytes) + kReadBlockBytes);
    const ReadOutcome outcome = readBlocks(maxBytes, bytes, [handle](uint8_t* out, std::size_t count) -> long long {
        DWORD got = 0;
        // Success with zero bytes is the end of the file, which readBlocks takes as such; a failed
        // call becomes -1.
        return ::ReadFile(handle, out, DWORD(count), &got, nullptr) ? got : -1;
    });
    ::CloseHandle(handle);
    return outcome;
}

// The stream is switched to binary before reading, since text mode would turn CR LF pairs into LF
// and stop at a Ctrl-Z byte.
ReadOutcome readStandardInput(std::size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    ::_setmode(::_fileno(stdin), _O_BINARY);
    return readBlocks(maxBytes, bytes, [](uint8_t* out, std::size_t count) -> long long {
        const std::size_t got = std::fread(out, 1, count, stdin);
        // Bytes that arrived before an error are delivered first; the error is reported by the
        // following call, which gets none.
        return got > 0 ? static_cast<long long>(got) : std::ferror(stdin) ? -1 : 0;
    });
}

bool exists(const std::string& path)
{
    const std::wstring wide = widen(path);
    return !wide.empty() && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path)
{
    const std::wstring wide = widen(path);
    if (wide.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createDirectories(const std::string& path)
{
    // Answers two cases at once: false for an empty path, true for a folder that exists.
    if (path.empty() || isDirectory(path))
        return !path.empty();
    // Searches back from the last character that is not a separator, so for "a\b\" it finds the
    // separator between a and b, not the trailing one.
    const std::size_t slash = path.find_last_of("\\/", path.find_last_not_of("\\/"));
    // A separator at the start or right after a colon belongs to a root, which cannot be created.
    // The recursive result is dropped because the creation below fails anyway when the parent is
    // missing.
    if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':')
        createDirectories(path.substr(0, slash));
    const std::wstring wide = widen(path);
    // The second look at the folder turns a lost race with another creator into success.
    return !wide.empty() && (::CreateDirectoryW(wide.c_str(), nullptr) || isDirectory(path));
}

bool createPrivateDirectory(const std::string& path)
{
    // The folder inherits its parent's access list, which on Windows keeps a user's profile folders private.
    const std::wstring wide = widen(path);
    // A name that already exists is a failure here, unlike in createDirectories, so true means
    // that this call made the folder.
    return !wide.empty() && ::CreateDirectoryW(wide.c_str(), nullptr);
}

bool isSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    // Equal texts are answered without touching the disk, so the file need not exist.
    if (a == b)
        return true;
    const HANDLE handleA = openExisting(a, 0);
    if (handleA == INVALID_HANDLE_VALUE)
        return false;
    const HANDLE handleB = openExisting(b, 0);
    if (handleB == INVALID_HANDLE_VALUE) {
        ::CloseHandle(handleA);
        return false;
    }
    // Both handles stay open until the comparison is done, because a file index is dependable just
    // while its file is open. The index is unique per volume, hence the serial number.
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    const bool same = ::GetFileInformationByHandle(handleA, &infoA) && ::GetFileInformationByHandle(handleB, &infoB) &&
                      infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
                      infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
    ::CloseHandle(handleA);
    ::CloseHandle(handleB);
    return same;
}

bool OwnFolder::openBase(const std::string& base)
{
    if (!createDirectories(base))
        return false;
    const HANDLE handle = openExisting(base, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    handle_ = reinterpret_cast<intptr_t>(handle);
    path_ = base;
    return true;
}

void OwnFolder::close()
{
    // Closing twice is harmless, as the handle is reset to -1. The path text stays behind, so the
    // handle is what tells whether the folder is open.
    if (handle_ != -1)
        ::CloseHandle(handleOf(handle_));
    handle_ = -1;
}

OwnFolder::Outcome OwnFolder::createChild(const std::string& name, OwnFolder& child) const
{
    const std::wstring wide = widen(joinPath(path_, name));
    // Creating fails on an existing name. A new folder still goes through openChild, which checks
    // it and holds it open.
    if (handle_ == -1 || !isPlainName(name) || wide.empty() || !::CreateDirectoryW(wide.c_str(), nullptr))
        return Outcome::cannotOpen;
    return openChild(name, child);
}

OwnFolder::Outcome OwnFolder::openChild(const std::string& name, OwnFolder& child) const
{
    // The child is emptied first, so after a failure it is closed instead of still holding an
    // earlier folder.
    child.close();
    const std::string path = joinPath(path_, name);
    const std::wstring wide = widen(path);
    if (handle_ == -1 || !isPlainName(name) || wide.empty() || namesADevice(wide))
        return Outcome::cannotOpen;
    // The link itself is opened, not what it points to, and refused; held open without delete sharing, the folder
    // cannot be renamed or replaced while it is worked in.
    const HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Outcome::cannotOpen;
    BY_HANDLE_FILE_INFORMATION information{};
    // The attributes are read from the open handle rather than by path, so the object that is
    // checked is the object that is kept.
    if (!::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(handle);
        return Outcome::cannotOpen;
    }
    child.handle_ = reinterpret_cast<intptr_t>(handle);
    child.path_ = path;
    return Outcome::opened;
}

bool OwnFolder::writeNewFile(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    const std::wstring wide = widen(joinPath(path_, name));
    if (handle_ == -1 || !isPlainName(name) || wide.empty() || namesADevice(wide))
        return false;
    // CREATE_NEW refuses an existing name, and the zero share mode keeps others from opening the
    // file until it is complete.
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool written = writeAll(handle, bytes.data(), bytes.size());
    // The order of the two tests matters: the handle is closed even after a failed write, and the
    // file can be deleted only once it is closed.
    if (!::CloseHandle(handle) || !written) {
        ::DeleteFileW(wide.c_str());
        return false;
    }
    return true;
}

std::vector<OwnFolder::Entry> OwnFolder::ownEntries() const
{
    std::vector<Entry> entries;
    const std::wstring pattern = widen(joinPath(path_, "*"));
    if (handle_ == -1 || pattern.empty())
        return entries;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::string name = narrow(found.cFileName);
        // Also drops the "." and ".." entries that the search returns, along with links and other
        // reparse points.
        if (!isPlainName(name) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        const uint64_t time =
            (uint64_t(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
        entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, int64_t(time) * 100});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
}

bool OwnFolder::removeFile(const std::string& name) const
{
    const std::wstring wide = widen(joinPath(path_, name));
    // The plain-name test keeps the deletion inside this folder. DeleteFileW refuses folders,
    // which removeEmptyFolder handles.
    return handle_ != -1 && isPlainName(name) && !wide.empty() && ::DeleteFileW(wide.c_str());
}

bool OwnFolder::removeEmptyFolder(const std::string& name) const
{
    const std::wstring wide = widen(joinPath(path_, name));
    // RemoveDirectoryW fails on a folder that still has contents, so nothing is removed
    // recursively.
    return handle_ != -1 && isPlainName(name) && !wide.empty() && ::RemoveDirectoryW(wide.c_str());
}

bool ReplacingFile::create(const std::string& temporaryPath, const std::string& targetPath)
{
    discard();
    const std::wstring wide = widen(temporaryPath);
    // The target is checked now, although it is first used in commit, so that an unusable name
    // fails before anything is written.
    if (wide.empty() || widen(targetPath).empty() || namesADevice(wide) || namesADevice(widen(targetPath)))
        return false;
    // CREATE_NEW fails on anything already there, a link included.
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Stored after the creation succeeded. If it failed, present_ stays false and discard cannot
    // delete a file that someone else put under that name.
    temporaryPath_ = temporaryPath;
    targetPath_ = targetPath;
    handle_ = reinterpret_cast<intptr_t>(handle);
    present_ = true;
    return true;
}

bool ReplacingFile::write(const void* data, std::size_t size)
{
    return handle_ != -1 && writeAll(handleOf(handle_), static_cast<const uint8_t*>(data), size);
}

bool ReplacingFile::writeAt(uint64_t offset, const void* data, std::size_t size)
{
    if (handle_ == -1)
        return false;
    LARGE_INTEGER position{}, end{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    const LARGE_INTEGER zero{};
    // Remembers the current position, writes at the offset and goes back. After 100 bytes have
    // been written, writeAt with offset 4 and four bytes replaces bytes 4 to 7, and the next write
    // continues at 100.
    return ::SetFilePointerEx(handleOf(handle_), zero, &end, FILE_CURRENT) &&
           ::SetFilePointerEx(handleOf(handle_), position, nullptr, FILE_BEGIN) &&
           writeAll(handleOf(handle_), static_cast<const uint8_t*>(data), size) &&
           ::SetFilePointerEx(handleOf(handle_), end, nullptr, FILE_BEGIN);
}

bool ReplacingFile::finish()
{
    if (handle_ == -1)
        return false;
    // Windows keeps access rights in the folder's inherited lists rather than in bits; only the read-only
    // attribute would travel, and it would stop the replacement itself, so nothing is copied.
    const bool flushed = ::FlushFileBuffers(handleOf(handle_)) != 0;
    // Closed even when the flush failed, because the handle is given up either way and commit
    // insists on a closed file.
    const bool closed = ::CloseHandle(handleOf(handle_)) != 0;
    handle_ = -1;
    return flushed && closed;
}

bool ReplacingFile::commit()
{
    // Requires a successful create and a file already closed by finish.
    if (!present_ || handle_ != -1)
        return false;
    const std::wstring from = widen(temporaryPath_);
    const std::wstring to = widen(targetPath_);
    // One step, and not reported done before the new name is on disk.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    // The temporary name no longer belongs to this object, so the destructor must not delete what
    // might appear there later.
    present_ = false;
    return true;
}

void ReplacingFile::discard()
{
    // Closing has to come before deleting: the file was opened without delete sharing, so Windows
    // would refuse to delete it while the handle is open.
    if (handle_ != -1)
        ::CloseHandle(handleOf(handle_));
    handle_ = -1;
    if (present_)
        ::DeleteFileW(widen(temporaryPath_).c_str());
    present_ = false;
}

#else

namespace {

// Writes all bytes, resuming after an interrupted or partial write; false on an error or a write that stalls.
bool writeAll(int fd, const uint8_t* data, std::size_t size, off_t offset = -1)
{
    while (size > 0) {
        // With the default offset of -1 the bytes go to the file position and advance it; with a
        // real offset pwrite leaves that position alone.
        const ssize_t written = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // After a partial write the loop goes on with the rest: 100 bytes of which 60 were taken
        // leave 40, starting at data + 60.
        data += written;
        size -= std::size_t(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

void syncDirectoryOf(const std::string& path)
{
    // Makes the rename itself durable. Best effort: the target already holds the complete new file, and a directory
    // that cannot be synced must not turn a finished export into a reported failure.
    const std::size_t slash = path.rfind('/');
    // "song.mid" gives ".", "/song.mid" gives "/" and "/a/song.mid" gives "/a".
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The system calls take the path as a C string that ends at the first NUL, so a path with one
// inside would name a different file than its full text says.
bool holdsNul(const std::string& path)
{
    return path.find('\0') != std::string::npos;
}

} // namespace

ReadOutcome readFile(const std::string& path, std::size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // Non-blocking, so that a named pipe without a writer reads as empty instead of stalling the caller.
    const int fd = holdsNul(path) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return ReadOutcome::cannotOpen;
    struct stat status;
    // Reserving is limited to regular files, since others report no useful size. A failed fstat
    // just means no reservation.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        bytes.reserve(std::min<std::size_t>(std::size_t(status.st_size), maxBytes) + kReadBlockBytes);
    const ReadOutcome outcome = readBlocks(maxBytes, bytes, [fd](uint8_t* out, std::size_t count) -> long long {
        for (;;) {
            // A folder can be opened like this, but reading it fails, so it ends as cannotRead
            // rather than cannotOpen.
            const ssize_t got = ::read(fd, out, count);
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    });
    ::close(fd);
    return outcome;
}

ReadOutcome readStandardInput(std::size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // Unlike in readFile, the descriptor's blocking mode is left as it was, so a read normally
    // waits for input. An interrupted read is repeated, since its -1 would otherwise be taken for
    // an error.
    return readBlocks(maxBytes, bytes, [](uint8_t* out, std::size_t count) -> long long {
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, out, count);
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    });
}

bool exists(const std::string& path)
{
    struct stat status;
    // stat follows links, so a link whose target is missing counts as not existing.
    return !holdsNul(path) && ::stat(path.c_str(), &status) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat status;
    return !holdsNul(path) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool createDirectories(const std::string& path)
{
    if (path.empty() || holdsNul(path))
        return false;
    if (isDirectory(path))
        return true;
    const std::size_t end = path.find_last_not_of('/');
    // For "a/b/" the search starts at b and finds the separator after a, so the parent is "a". A
    // path of slashes alone has no parent to create.
    const std::size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    if (slash != std::string::npos && slash > 0)
        createDirectories(path.substr(0, slash));
    // The umask narrows these permissions. The second look accepts a folder that another process
    // created in the meantime.
    return ::mkdir(path.c_str(), 0777) == 0 || isDirectory(path);
}

bool createPrivateDirectory(const std::string& path)
{
    // Mode 0700 leaves the folder to its owner. An existing name makes the call fail.
    return !path.empty() && !holdsNul(path) && ::mkdir(path.c_str(), 0700) == 0;
}

bool isSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    if (holdsNul(a) || holdsNul(b))
        return false;
    // Non-blocking, so that a named pipe without a writer cannot stall the caller.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fdA = ::open(a.c_str(), flags);
    if (fdA < 0)
        return false;
    const int fdB = ::open(b.c_str(), flags);
    if (fdB < 0) {
        ::close(fdA);
        return false;
    }
    struct stat statusA, statusB;
    // Inode numbers are unique within one device, so both must match. Two hard links to one file
    // compare as the same.
    const bool same = ::fstat(fdA, &statusA) == 0 && ::fstat(fdB, &statusB) == 0 && statusA.st_dev == statusB.st_dev &&
                      statusA.st_ino == statusB.st_ino;
    ::close(fdA);
    ::close(fdB);
    return same;
}

bool OwnFolder::openBase(const std::string& base)
{
    if (base.empty() || holdsNul(base))
        return false;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Just a missing base is created; other errors, such as a file in its place or lacking rights,
    // leave the base closed.
    if (fd < 0 && errno == ENOENT) {
        // A missing base is made as the base directory rules ask, the last folder private to the user.
        const std::size_t end = base.find_last_not_of('/');
        const std::size_t slash = end == std::string::npos ? std::string::npos : base.rfind('/', end);
        if (slash != std::string::npos && slash > 0)
            createDirectories(base.substr(0, slash));
        // EEXIST means someone else made it after the first attempt, so opening is tried once
        // more.
        if (::mkdir(base.c_str(), 0700) == 0 || errno == EEXIST)
            fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // On failure this stores -1, which is the closed state.
    handle_ = fd;
    path_ = base;
    return handle_ >= 0;
}

void OwnFolder::close()
{
    if (handle_ >= 0)
        ::close(int(handle_));
    handle_ = -1;
}

namespace {

OwnFolder::Outcome checkOwnFolder(int fd)
{
    struct stat status;
    // Asks the descriptor, not the path, so the answer is about the folder that was really opened.
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode))
        return OwnFolder::Outcome::cannotOpen;
    // The owner must be the effective user, and neither group nor others may write. Mode 0755
    // passes, while 0775 gives notPrivate.
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return OwnFolder::Outcome::notPrivate;
    return OwnFolder::Outcome::opened;
}

} // namespace

OwnFolder::Outcome OwnFolder::createChild(const std::string& name, OwnFolder& child) const
{
    // Works relative to the held descriptor, so renaming or replacing a folder higher up the path
    // does not lead the call elsewhere.
    if (handle_ < 0 || !isPlainName(name) || ::mkdirat(int(handle_), name.c_str(), 0700) != 0)
        return Outcome::cannotOpen;
    return openChild(name, child);
}

OwnFolder::Outcome OwnFolder::openChild(const std::string& name, OwnFolder& child) const
{
    child.close();
    if (handle_ < 0 || !isPlainName(name))
        return Outcome::cannotOpen;
    // O_NOFOLLOW: a link in the folder's place is refused rather than entered.
    const int fd = ::openat(int(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Outcome::cannotOpen;
    const Outcome outcome = checkOwnFolder(fd);
    // The refused descriptor is closed here because the child has not taken it over yet.
    if (outcome != Outcome::opened) {
        ::close(fd);
        return outcome;
    }
    child.handle_ = fd;
    child.path_ = joinPath(path_, name);
    return Outcome::opened;
}

bool OwnFolder::writeNewFile(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    if (handle_ < 0 || !isPlainName(name))
        return false;
    // O_EXCL makes an existing name fail, so no earlier content is overwritten. Mode 0600 limits
    // the file to its owner from the moment it exists.
    const int fd = ::openat(int(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    // close is tested first so that it runs even after a failed write; the incomplete file is then
    // removed.
    if (::close(fd) != 0 || !written) {
        ::unlinkat(int(handle_), name.c_str(), 0);
        return false;
    }
    return true;
}

std::vector<OwnFolder::Entry> OwnFolder::ownEntries() const
{
    std::vector<Entry> entries;
    if (handle_ < 0)
        return entries;
    // The listing reads through its own descriptor, so this one keeps its place.
    const int listed = ::openat(int(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A successful fdopendir takes over the descriptor, and closedir releases it later. After a
    // failure it still belongs to this function, which closes it below.
    DIR* directory = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (directory == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return entries;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(directory)) {
        // Copied because the entry may be overwritten by the next readdir.
        const std::string name = entry->d_name;
        struct stat status;
        // The entry is examined without following links, so links are left out, as are other
        // users' entries and special files such as pipes. One that vanished since it was listed is
        // skipped too.
        if (!isPlainName(name) || ::fstatat(int(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            status.st_uid != user || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
            continue;
        entries.push_back({name, S_ISDIR(status.st_mode),
                           int64_t(status.st_mtim.tv_sec) * 1000000000 + int64_t(status.st_mtim.tv_nsec)});
    }
    ::closedir(directory);
    return entries;
}

bool OwnFolder::removeFile(const std::string& name) const
{
    // Without AT_REMOVEDIR the call refuses folders, and a link is removed itself rather than its
    // target.
    return handle_ >= 0 && isPlainName(name) && ::unlinkat(int(handle_), name.c_str(), 0) == 0;
}

bool OwnFolder::removeEmptyFolder(const std::string& name) const
{
    // AT_REMOVEDIR acts like rmdir and fails on a folder that is not empty.
    return handle_ >= 0 && isPlainName(name) && ::unlinkat(int(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

bool ReplacingFile::create(const std::string& temporaryPath, const std::string& targetPath)
{
    discard();
    // Both paths are tested before the file is created, because commit uses the target path just
    // as it was stored here.
    if (holdsNul(temporaryPath) || holdsNul(targetPath))
        return false;
    // O_EXCL refuses anything already under the temporary name. The mode is narrowed by the umask
    // and stays in force unless finish copies the rights of an existing target.
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    temporaryPath_ = temporaryPath;
    targetPath_ = targetPath;
    handle_ = fd;
    present_ = true;
    return true;
}

bool ReplacingFile::write(const void* data, std::size_t size)
{
    return handle_ >= 0 && writeAll(int(handle_), static_cast<const uint8_t*>(data), size);
}

bool ReplacingFile::writeAt(uint64_t offset, const void* data, std::size_t size)
{
    // pwrite does not move the file position, so a following write continues at the end of the
    // earlier writes without any restoring.
    return handle_ >= 0 && writeAll(int(handle_), static_cast<const uint8_t*>(data), size, off_t(offset));
}

bool ReplacingFile::finish()
{
    if (handle_ < 0)
        return false;
    const int fd = int(handle_);
    // Given up first, so the object counts as closed whatever fails below. commit looks just at
    // that state, so the caller must stop when finish returns false.
    handle_ = -1;
    // A replaced file keeps who may read and write it; a setuid bit is not carried onto bytes it never held.
    struct stat target;
    bool ok = true;
    // A target with mode 04755 passes 0755 on to the new file. Without an existing regular target
    // the mode from create stays.
    if (::stat(targetPath_.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        ok = ::fchmod(fd, target.st_mode & 0777) == 0;
    // The data must be on disk before the rename makes it the target, or a power loss could leave an empty target.
    ok = ::fsync(fd) == 0 && ok;
    // Linux releases the descriptor even when close reports an error, so it is never closed twice.
    return ::close(fd) == 0 && ok;
}

bool ReplacingFile::commit()
{
    if (!present_ || handle_ >= 0)
        return false;
    // rename replaces the target in one step but works within one file system, which is why the
    // temporary file belongs in the target's folder.
    if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0)
        return false;
    // Cleared before the folder is synced, since the temporary name is already gone and the
    // outcome of the sync does not change the result.
    present_ = false;
    syncDirectoryOf(targetPath_);
    return true;
}

void ReplacingFile::discard()
{
    if (handle_ >= 0)
        ::close(int(handle_));
    handle_ = -1;
    // After a commit present_ is false, so nothing is deleted. Otherwise the unfinished or unused
    // temporary file goes, and the target is left as it was.
    if (present_)
        ::unlink(temporaryPath_.c_str());
    present_ = false;
}

#endif

} // namespace korvane::files
