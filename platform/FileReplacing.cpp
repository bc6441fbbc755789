/*
 * Saves bytes under a target path by way of a temporary file in the same folder. Preparing
 * creates, writes and finishes that file; committing renames it over the target, and the writing
 * functions do both in one go. Failures become UserError, and the PreparedFile's destructor then
 * removes what was left behind.
 */
#include "platform/FileReplacing.hpp"

#include "engine/Messages.hpp"
#include "engine/UserError.hpp"

#include <chrono>

namespace korvane {

namespace {

// The longest file name the common file systems take (ext4, NTFS in UTF-16 units, APFS).
constexpr std::size_t kMaxNameBytes = 255;
#ifdef _WIN32
// The colon lets "C:song.mid" split after the drive.
constexpr const char* kSeparators = "/\\:";
#else
constexpr const char* kSeparators = "/";
#endif

[[noreturn]] void fail(const char* message)
{
    throw UserError(message);
}

} // namespace

std::string temporaryPathFor(const std::string& targetPath, uint64_t clockNanoseconds)
{
    // A 15-digit reading makes a suffix of 28 bytes, so target names of up to 227 bytes keep their
    // name in front.
    const std::string suffix = ".korvane-" + std::to_string(clockNanoseconds) + ".tmp";
    const std::size_t slash = targetPath.find_last_of(kSeparators);
    const std::size_t nameBytes = targetPath.size() - (slash == std::string::npos ? 0 : slash + 1);
    if (nameBytes + suffix.size() <= kMaxNameBytes)
        return targetPath + suffix;
    // A long target name leaves no room for the suffix; the temporary file still lies in the target's folder.
    return targetPath.substr(0, slash == std::string::npos ? 0 : slash + 1) + suffix;
}

void writeFileReplacing(const std::string& targetPath, const std::vector<uint8_t>& bytes)
{
    prepareFileReplacing(targetPath, bytes).commit();
}

void writeFileReplacingThrough(const std::string& targetPath, const std::string& temporaryPath,
                               const std::vector<uint8_t>& bytes)
{
    prepareFileReplacingThrough(targetPath, temporaryPath, bytes).commit();
}

PreparedFile prepareFileReplacing(const std::string& targetPath, const std::vector<uint8_t>& bytes)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return prepareFileReplacingThrough(targetPath, temporaryPathFor(targetPath, static_cast<uint64_t>(nanoseconds)),
                                       bytes);
}

PreparedFile prepareFileReplacingThrough(const std::string& targetPath, const std::string& temporaryPath,
                                         const std::vector<uint8_t>& bytes)
{
    if (targetPath.empty())
        fail(kExportNoTarget);
    PreparedFile prepared;
    if (!prepared.file.create(temporaryPath, targetPath))
        fail(kExportCannotSave);
    // Throwing destroys the prepared file, which closes and deletes the temporary one; the target
    // has not been touched.
    if (!prepared.file.write(bytes.data(), bytes.size()) || !prepared.file.finish())
        fail(kExportIncomplete);
    return prepared;
}

void PreparedFile::commit()
{
    // After a failed rename the object still owns the temporary file, so its destructor removes
    // it.
    if (!file.commit())
        fail(kExportCannotFinish);
}

bool isSameFile(const std::string& a, const std::string& b)
{
    return files::isSameFile(a, b);
}

} // namespace korvane
