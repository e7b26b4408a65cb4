#include "TovuCore/Diagnostics/LogArchive.h"

#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/Diagnostics/LogExport.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

namespace tovu::LogArchive {

namespace {

using platform::publicValue;

// Every read and write of an archive file in this process happens while this is held.
Locked<>& writes() {
    static Locked<>* const box = new Locked<>();
    return *box;
}

Locked<std::int64_t>& captureCount() {
    static Locked<std::int64_t>* const box = new Locked<std::int64_t>(0);
    return *box;
}

Locked<bool>& scheduled() {
    static Locked<bool>* const box = new Locked<bool>(false);
    return *box;
}

std::optional<Line> decode(std::string_view text) {
    try {
        const nlohmann::json object = platform::parseJson(text);
        const auto t = object.find("t");
        const auto l = object.find("l");
        const auto c = object.find("c");
        const auto m = object.find("m");
        if (!object.is_object() || t == object.end() || !t->is_number() || l == object.end() || !l->is_string() ||
            c == object.end() || !c->is_string() || m == object.end() || !m->is_string()) {
            return std::nullopt;
        }
        return Line{t->get<double>(), l->get<std::string>(), c->get<std::string>(), m->get<std::string>()};
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

// Each line as a compact object and a line feed, with "/" written "\/" as the platform's
// encoder writes it ("/" can only stand inside a string, so every one of them is escaped).
std::string encode(const std::vector<Line>& lines) {
    std::string bytes;
    for (const Line& line : lines) {
        const std::string object = nlohmann::json{{"t", line.t}, {"l", line.l}, {"c", line.c}, {"m", line.m}}.dump();
        for (const char character : object) {
            if (character == '/') {
                bytes += '\\';
            }
            bytes += character;
        }
        bytes += '\n';
    }
    return bytes;
}

// Calls `body` with each line of the bytes, last line first, until it answers false.
template <typename Body>
void eachLineBackwards(std::string_view bytes, Body body) {
    std::size_t end = bytes.size();
    while (end > 0) {
        const std::size_t feed = bytes.rfind('\n', end - 1);
        const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
        if (end > start && !body(bytes.substr(start, end - start))) {
            return;
        }
        if (feed == std::string_view::npos) {
            return;
        }
        end = feed;
    }
}

// The archive's lines, skipping empty and undecodable ones; empty when there is no file yet,
// nothing when one exists but cannot be read. Called with writes() held.
std::optional<std::vector<Line>> readLines(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = platform::readFile(file);
    } catch (const platform::FileError& error) {
        if (error.isMissing()) {
            return std::vector<Line>();
        }
        return std::nullopt;
    }
    std::vector<Line> lines;
    eachLineBackwards(bytes, [&](std::string_view text) {
        if (auto line = decode(text)) {
            lines.push_back(std::move(*line));
        }
        return true;
    });
    std::reverse(lines.begin(), lines.end());
    return lines;
}

// What a write needs to know of the archive: the time of its last line and the messages of the
// run of lines at the end that share that time.
struct Tail {
    std::optional<double> last;
    std::set<std::string> messagesAtLast;
};

// Reads the archive backwards from its end, only as far as the tail reaches, so that a capture
// costs what it adds rather than the archive's size. Nothing when the file exists but cannot be
// read.
std::optional<Tail> readTail(const std::filesystem::path& file) {
    platform::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor) {
        return errno == ENOENT ? std::optional<Tail>(Tail()) : std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    Tail tail;
    bool complete = false;
    const auto takeLine = [&](std::string_view text) {
        const auto line = decode(text);
        if (!line) {
            return true;
        }
        if (tail.last && line->t != *tail.last) {
            complete = true;
            return false;
        }
        tail.last = line->t;
        tail.messagesAtLast.insert(line->m);
        return true;
    };
    constexpr std::size_t chunk = 64 * 1024;
    std::string carry;  // the start of the file up to `offset` ends inside this line
    for (auto offset = static_cast<std::size_t>(status.st_size); offset > 0 && !complete;) {
        const std::size_t length = std::min(chunk, offset);
        offset -= length;
        std::string buffer(length, '\0');
        if (::pread(descriptor.get(), buffer.data(), length, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(length)) {
            return std::nullopt;
        }
        buffer += carry;
        // Before the first line feed the line may begin in an earlier chunk.
        const std::size_t feed = offset == 0 ? std::string::npos : buffer.find('\n');
        if (offset > 0 && feed == std::string::npos) {
            carry = std::move(buffer);
            continue;
        }
        eachLineBackwards(offset == 0 ? std::string_view(buffer) : std::string_view(buffer).substr(feed + 1), takeLine);
        carry = offset == 0 ? std::string() : buffer.substr(0, feed);
    }
    return tail;
}

Line lineOf(const LogReport::Entry& entry) {
    return {entry.date.unixSeconds(), entry.level, entry.category, entry.message};
}

LogReport::Entry entryOf(const Line& line) { return {Date::fromUnix(line.t), line.l, line.c, line.m}; }

void sleepContinuously(std::chrono::nanoseconds interval) {
    timespec remaining{static_cast<time_t>(interval.count() / 1'000'000'000),
                       static_cast<long>(interval.count() % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_BOOTTIME, 0, &remaining, &remaining) == EINTR) {
    }
}

}  // namespace

std::filesystem::path fileURL(const std::filesystem::path& folder) { return folder / "log-archive.jsonl"; }

void record(const std::vector<LogReport::Entry>& entries, const std::filesystem::path& folder, Date now) {
    const std::filesystem::path file = fileURL(folder);
    const std::optional<std::string> failure = writes().withLock([&]() -> std::optional<std::string> {
        const auto tail = readTail(file);
        if (!tail) {
            // Never written over: the lines in it would be lost.
            return "the archive exists but cannot be read";
        }
        std::vector<Line> kept;
        for (const auto& entry : entries) {
            Line line = lineOf(entry);
            if (!tail->last || line.t > *tail->last ||
                (line.t == *tail->last && !tail->messagesAtLast.contains(line.m))) {
                kept.push_back(std::move(line));
            }
        }
        if (kept.empty()) {
            return std::nullopt;
        }
        try {
            platform::createDirectories(folder, 0700);
            if (platform::itemExists(file) && platform::itemInfo(file).size > compactionSize) {
                const auto existing = readLines(file);
                if (!existing) {
                    return "the archive exists but cannot be read";
                }
                std::vector<Line> lines;
                const double oldest = now.unixSeconds() - retention;
                std::copy_if(existing->begin(), existing->end(), std::back_inserter(lines),
                             [&](const Line& line) { return line.t >= oldest; });
                lines.insert(lines.end(), kept.begin(), kept.end());
                platform::writeFileAtomically(file, encode(lines), 0600);
            } else {
                // An archive that exists but cannot be opened is reported, never replaced.
                platform::appendToFile(file, encode(kept), 0600);
            }
            return std::nullopt;
        } catch (const std::exception& error) {
            return error.what();
        }
    });
    if (failure) {
        TovuLog::performance().error("Could not keep the log: {}", publicValue(*failure));
    }
}

std::vector<LogReport::Entry> entries(const std::filesystem::path& folder, double window, Date now) {
    const auto lines = writes().withLock([&] { return readLines(fileURL(folder)).value_or(std::vector<Line>()); });
    const double oldest = now.unixSeconds() - window;
    std::vector<LogReport::Entry> result;
    for (const Line& line : lines) {
        if (line.t >= oldest) {
            result.push_back(entryOf(line));
        }
    }
    return result;
}

void capture(const std::filesystem::path& folder, Date now, const EntryReader& readingEntries) {
    captureCount().withLock([](std::int64_t& count) { ++count; });
    const auto last = writes().withLock([&]() -> std::optional<double> {
        const auto tail = readTail(fileURL(folder));
        return tail ? tail->last : std::nullopt;
    });
    // One second back before the last archived line; record() drops what it holds already.
    const double window = std::clamp(last ? now.unixSeconds() - *last + 1 : retention, 1.0, retention);
    record(readingEntries(window), folder, now);
}

void capture(const std::filesystem::path& folder, Date now) { capture(folder, now, LogExport::entries); }

bool start(std::chrono::nanoseconds interval) {
    if (TovuNetwork::isRunningTests() || scheduled().withLock([](bool& value) { return std::exchange(value, true); })) {
        return false;
    }
    std::thread([interval] {
        // A background chore: on Linux a nice value belongs to the calling thread.
        ::setpriority(PRIO_PROCESS, 0, 10);
        for (;;) {
            sleepContinuously(interval);
            capture(DurabilityJournal::directory(), Date::now());
        }
    }).detach();
    return true;
}

void captureSoon() {
    platform::ThreadPool::shared().async([] { capture(DurabilityJournal::directory(), Date::now()); });
}

std::int64_t capturesStarted() {
    return captureCount().withLock([](const std::int64_t& count) { return count; });
}

}  // namespace tovu::LogArchive
