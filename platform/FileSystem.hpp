#pragma once

// Every call into the operating system's file API lives here, once for POSIX and once for Windows, so the rest of
// the product stays portable. Paths are UTF-8 text on every system. Replacing a file in one step on top of
// ReplacingFile is FileReplacing.hpp; the process's own facts are Process.hpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::files {

enum class ReadOutcome { read, cannotOpen, cannotRead, tooLarge };

// Reads a whole regular file of at most maxBytes. Opening never waits: a pipe without a writer reads as empty on
// POSIX, and a device or pipe name is refused on Windows.
ReadOutcome readFile(const std::string& path, std::size_t maxBytes, std::vector<uint8_t>& bytes);

// Reads standard input to its end, in binary, stopping past maxBytes.
ReadOutcome readStandardInput(std::size_t maxBytes, std::vector<uint8_t>& bytes);

// True when the path leads to something, of any kind.
bool exists(const std::string& path);

bool isDirectory(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool createDirectories(const std::string& path);

// Creates one new folder that only its owner may enter; false when it exists already or cannot be made.
bool createPrivateDirectory(const std::string& path);

// True when both paths name the same existing file (equal texts, or the same device and inode; on Windows the same
// volume serial number and file index, so another spelling or letter case is caught). Never fails.
bool isSameFile(const std::string& a, const std::string& b);

// The folder and the file name joined with the separator every supported system accepts.
std::string joinPath(const std::string& folder, const std::string& name);

// A folder held open for work inside it: each step below it is taken from the folder itself and never through a
// link, so renaming or replacing something on its path afterwards cannot redirect the work elsewhere.
class OwnFolder {
public:
    enum class Outcome { opened, cannotOpen, notPrivate };
    struct Entry {
        std::string name;
        bool folder = false;
        int64_t modified = 0; // nanoseconds of the file system's clock
    };

    OwnFolder() = default;
    ~OwnFolder();
    OwnFolder(OwnFolder&& other) noexcept;
    OwnFolder& operator=(OwnFolder&& other) noexcept;
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    // Opens base, following links (where the user keeps a cache is the user's choice), then each of parts below
    // it in turn: created only the user may enter when missing, never followed when it is a link, and refused
    // (notPrivate) when it belongs to someone else or its group or others may write in it. On Windows, where
    // folders inherit their access lists, only links are refused.
    Outcome open(const std::string& base, const std::vector<std::string>& parts);
    // A subfolder made here by this call (only the user may enter it) and opened; cannotOpen when the name exists.
    Outcome createChild(const std::string& name, OwnFolder& child) const;
    // A subfolder that the user owns and that is no link, opened.
    Outcome openChild(const std::string& name, OwnFolder& child) const;
    // Writes a new file that only the user may read; false when the name exists (a link included) or on a failure,
    // which leaves no file behind.
    bool writeNewFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // Files and folders here that the user owns; links and everything else are left out.
    std::vector<Entry> ownEntries() const;
    // Removes a file or an empty folder here, never what a link points to.
    bool removeFile(const std::string& name) const;
    bool removeEmptyFolder(const std::string& name) const;
    const std::string& path() const { return path_; }
    bool isOpen() const { return handle_ != -1; }

private:
    bool openBase(const std::string& base);
    void close();
    std::string path_;
    intptr_t handle_ = -1; // a descriptor; on Windows a folder HANDLE
};

// A new file created beside its target that takes the target's place in one step, so the target keeps its old
// content or holds the complete new file, also after a crash or a power loss. Removed again unless committed.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&& other) noexcept;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates temporaryPath exclusively and never through a link: whatever already sits there, planted or left
    // over, is neither followed nor overwritten.
    bool create(const std::string& temporaryPath, const std::string& targetPath);
    bool write(const void* data, std::size_t size);
    bool writeAt(uint64_t offset, const void* data, std::size_t size);
    // Gives the file the permission bits of the file it replaces, puts the data on disk and closes it.
    bool finish();
    // Renames over the target in one step and makes the rename durable.
    bool commit();
    // Closes and removes the temporary file; nothing happens after a commit.
    void discard();

private:
    std::string temporaryPath_;
    std::string targetPath_;
    intptr_t handle_ = -1; // a descriptor, or a HANDLE on Windows
    bool present_ = false;
};

} // namespace korvane::files
