#pragma once

#include "TovuPlatform/log/Logger.h"

#include <cstddef>
#include <string>
#include <string_view>

// The loggers of the core library, one per category, all under one subsystem that the log
// archive and the log export read back.
namespace tovu::TovuLog {

inline constexpr std::string_view subsystem = "app.tovu.mac";

const platform::Logger& auth();
const platform::Logger& llm();
const platform::Logger& vault();
const platform::Logger& capture();
const platform::Logger& mediaPlayback();
const platform::Logger& collab();
const platform::Logger& performance();
const platform::Logger& durability();

// A short single-line text of an arbitrary byte blob (typically an HTTP error body) that is safe
// to put in a log message: at most the first `limit` bytes as UTF-8, line feeds as spaces, spaces
// and tabs trimmed, and "…" when the blob was longer; "<N bytes, not UTF-8>" when the bytes shown
// do not decode.
std::string snippet(std::string_view data, std::size_t limit);

}  // namespace tovu::TovuLog
