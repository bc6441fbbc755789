/*
 * Gives a test its own directory on disk for the lifetime of one object, plus helpers that write
 * and read whole files as raw bytes. The constructor either creates the directory or throws, so
 * the other methods can rely on root.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::test {

// A fresh directory per test, removed with everything in it afterwards. A test that cannot have one fails
// at once rather than writing somewhere unexpected.
class TempDir {
public:
    TempDir()
    {
#ifdef _WIN32
        std::random_device random;
        // root stays empty until a directory has been created. create_directory returns false for
        // one that already exists, so another run's directory is not adopted; the 102nd such clash
        // throws.
        for (int attempt = 0; root.empty(); ++attempt) {
            const auto candidate =
                std::filesystem::temp_directory_path() / ("korvane-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate))
                root = candidate;
            else if (attempt > 100)
                throw std::runtime_error("no temporary directory");
        }
#else
        // mkdtemp replaces the X characters in place and creates the directory, so the string must
        // be writable and afterwards holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        root = pattern;
#endif
    }
    ~TempDir()
    {
        // The error_code overloads keep a failed cleanup from throwing out of the destructor.
        std::error_code ignored;
        // A test may have made the directory read-only, which would stop its entries from being
        // removed.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    // A copy would remove the same directory a second time, while the other object may still be
    // using it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Builds the path only; nothing is created.
    std::string file(const std::string& name) const
    {
        return (root / name).string();
    }
    const std::filesystem::path& directory() const
    {
        return root;
    }

    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        // Iteration order is unspecified, so the sort below is what lets tests compare the list
        // directly. Subdirectories are listed but not entered.
        for (const auto& entry : std::filesystem::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path root;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep white space bytes. A file that cannot be opened gives an empty
    // vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace korvane::test
