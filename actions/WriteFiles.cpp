/*
 * Replaces a group of files in two passes, prepare then commit.
 */
#include "actions/WriteFiles.hpp"

#include "engine/UserError.hpp"
#include "platform/FileReplacing.hpp"
#include "platform/FileSystem.hpp"

namespace korvane {

void writeFilesAllOrNone(const std::vector<FileToWrite>& files)
{
    std::vector<PreparedFile> prepared(files.size());
    // Runs one step for file i and puts its path before a UserError's message; other exceptions
    // pass unchanged.
    auto naming = [&](size_t i, auto step) {
        try {
            step();
        } catch (const UserError& error) {
            throw UserError(files[i].path + ": " + error.what());
        }
    };
    for (size_t i = 0; i < files.size(); ++i) {
        naming(i, [&] {
            if (files::isDirectory(files[i].path))
                throw UserError(kExportCannotFinish);
            prepared[i] = prepareFileReplacing(files[i].path, files[i].bytes);
        });
    }
    // Reached only when every prepare succeeded; a failed commit ends the loop, with earlier files
    // already replaced.
    for (size_t i = 0; i < files.size(); ++i)
        naming(i, [&] { prepared[i].commit(); });
}

} // namespace korvane
