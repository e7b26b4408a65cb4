#pragma once

#include <string>
#include <vector>

namespace tovu {

// What one link pass did: the notes it rewrote and wrote back, and those it could not bring up to
// date (vault-relative paths, each list sorted ascending).
struct WikilinkRewriteResult {
    std::vector<std::string> rewritten;
    std::vector<std::string> failures;

    friend bool operator==(const WikilinkRewriteResult&, const WikilinkRewriteResult&) = default;
};

}  // namespace tovu
