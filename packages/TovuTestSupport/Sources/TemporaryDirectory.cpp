/*
 * Makes and removes a test's private folder, and reads, writes and digests files in it. The digest
 * listing reads through readFile, so a file that cannot be opened ends it with an exception. The
 * two root lookups prefer a non-empty environment variable to the path compiled in.
 */
#include "TovuTestSupport/TemporaryDirectory.h"

#include "TovuPlatform/crypto/Sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tovu::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovu-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string must be mutable and afterwards holds the
    // real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // Errors go into a code, since an exception leaving a destructor would end the process.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped because changing permissions follows them out of this folder. The
        // change comes before the iterator steps on, so that it can enter a folder that was
        // unreadable.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // ASSERT_TRUE leaves only this function; the calling test runs on with the failure recorded.
    ASSERT_TRUE(out) << "cannot write " << path;
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::map<std::string, std::string> digestListing(const std::filesystem::path& folder) {
    std::map<std::string, std::string> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Lexically: a link's own path, never where it leads.
        const std::string path = entry.path().lexically_relative(folder).string();
        // Tested first, since is_regular_file follows links and would digest the target's bytes.
        if (entry.is_symlink()) {
            items[path] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            items[path] = platform::sha256Hex(readFile(entry.path()));
        } else {
            items[path] = "folder";
        }
    }
    return items;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Thrown, because ASSERT macros need a function returning void.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path sharedTestData() {
    if (const char* shared = std::getenv("TOVU_SHARED_DIR"); shared != nullptr && *shared != '\0') {
        return std::filesystem::path(shared) / "testdata";
    }
    return std::filesystem::path(TOVU_SHARED_ROOT) / "testdata";
}

std::filesystem::path sourceRoot() {
    if (const char* root = std::getenv("TOVU_SOURCE_DIR"); root != nullptr && *root != '\0') return root;
    return TOVU_SOURCE_ROOT;
}

}  // namespace tovu::testing
