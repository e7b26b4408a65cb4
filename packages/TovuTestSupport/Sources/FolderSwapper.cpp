/*
 * Swaps two paths on a background thread until enough exchanges are done, a stop is asked for and
 * their number is even.
 */
#include "TovuTestSupport/FolderSwapper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace tovu::testing {

FolderSwapper::FolderSwapper(std::filesystem::path folder, std::filesystem::path link, long atLeast)
    : folder_(std::move(folder)), link_(std::move(link)) {
    thread_ = std::thread([this, atLeast] {
        // With atLeast 3 and an early stop, the odd count 3 forces one more exchange and the loop
        // ends at 4.
        for (long swap = 0; swap < atLeast || !stopping_ || swap % 2 != 0; ++swap) {
            if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) != 0) {
                ADD_FAILURE() << "the swap failed: " << std::strerror(errno);
                return;
            }
        }
    });
}

FolderSwapper::~FolderSwapper() { stop(); }

void FolderSwapper::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace tovu::testing
