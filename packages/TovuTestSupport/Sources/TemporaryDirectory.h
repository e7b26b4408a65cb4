#pragma once

#include <filesystem>

namespace tovu::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away. Tests make their vaults and files in one of these.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes text to a file, making its folder first. Fails the test on error.
void writeFile(const std::filesystem::path& path, std::string_view contents);

// Reads a whole file; fails the test when it cannot.
std::string readFile(const std::filesystem::path& path);

// The folder of reference data made outside the project (../shared/testdata).
std::filesystem::path sharedTestData();

// The project's source folder, for test scripts and npm inputs kept in the tree.
std::filesystem::path sourceRoot();

}  // namespace tovu::testing
