#pragma once

#include <filesystem>
#include <map>
#include <string>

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

// Reads a whole file. When it cannot, the test fails and stops there: the exception it throws
// ends the test body.
std::string readFile(const std::filesystem::path& path);

// Every item below the folder, by its path relative to it: the sha256 of each file's bytes, a
// link's target, "folder" for a folder. Nothing is followed, so comparing two of these shows
// whether anything in or below the folder changed, appeared or went.
std::map<std::string, std::string> digestListing(const std::filesystem::path& folder);

// The folder of reference data made outside the project (../shared/testdata).
std::filesystem::path sharedTestData();

// Skips the calling test, saying why, when the reference data beside the repository is absent
// (a clone without ../shared). Use it first in every test that reads sharedTestData().
#define TOVU_REQUIRE_SHARED_TESTDATA()                                                      \
    if (!std::filesystem::is_directory(::tovu::testing::sharedTestData()))                  \
    GTEST_SKIP() << "The reference data is not here: " << ::tovu::testing::sharedTestData() \
                 << " (a clone with ../shared beside it has it)."

// The project's source folder, for test scripts and npm inputs kept in the tree.
std::filesystem::path sourceRoot();

}  // namespace tovu::testing
