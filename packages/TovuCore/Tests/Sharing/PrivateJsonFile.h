#pragma once

#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace tovu::testing {

// The sharing state files hold keys: readable by the owner only, and plain JSON to another reader.
inline void expectPrivateJsonFile(const std::filesystem::path& file) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    EXPECT_TRUE(
        runCommand("/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + file.string() + "'")
            .succeeded)
        << file;
}

}  // namespace tovu::testing
