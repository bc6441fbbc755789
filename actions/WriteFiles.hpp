#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct FileToWrite {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Writes several files all or none: every file is complete beside its target before the first replaces its
// target, so a failure before the renames leaves every target as it was. A folder where a file should go is
// refused before anything is replaced, since it would only fail at its rename. Fails with UserError
// "<path>: <sentence>", naming the file that failed.
void writeFilesAllOrNone(const std::vector<FileToWrite>& files);

} // namespace korvane
