#include "TovuCore/Export/ZipArchiveWriter.h"

#include "TovuPlatform/compression/CRC32.h"
#include "TovuPlatform/compression/Deflate.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>

namespace tovu {
namespace {

constexpr std::size_t chunkSize = 1 << 20;

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Reads up to `count` bytes at `at`, resuming after interruptions; throws FileError.
std::size_t readAt(int file, char* into, std::size_t count, std::uint64_t at, const std::filesystem::path& path) {
    for (;;) {
        const ssize_t got = ::pread(file, into, count, static_cast<off_t>(at));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw platform::FileError::fromErrno(errno, "read", path, true);
    }
}

ZipArchiveWriter::FileChanged changedFile(const std::filesystem::path& path) {
    return ZipArchiveWriter::FileChanged(path);
}

// What tells that a file was written to: its size and its change and modification times.
struct Version {
    std::uint64_t size = 0;
    timespec modified{};
    timespec changed{};

    static Version of(int file, const std::filesystem::path& path) {
        struct stat status {};
        if (::fstat(file, &status) != 0) throw platform::FileError::fromErrno(errno, "read", path, true);
        return {static_cast<std::uint64_t>(status.st_size), status.st_mtim, status.st_ctim};
    }
    bool operator==(const Version& other) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return size == other.size && same(modified, other.modified) && same(changed, other.changed);
    }
};

// A file written to recently may be in the middle of being rewritten: one that a shell's ">" has
// just truncated is empty until its writer's first write, and a writer may pause between its
// writes; no reading of such a moment is the file's contents. So a file is taken only once it
// has not changed for a second. Its time stamps are read against both the fine and the coarse
// clock: file systems stamp with a coarse clock that may lag the real one by ticks. A stamp more
// than a second ahead of both (the clock set back since) does not hold the reading up.
constexpr long long quietNanoseconds = 1'000'000'000LL;
constexpr long pollNanoseconds = 50'000'000;
constexpr long emptyPauseNanoseconds = 250'000'000;
// A file that never keeps still that long is given up on.
constexpr int pollsAtMost = 200;

bool changedWithinASecond(const timespec& stamp) {
    for (const clockid_t clock : {CLOCK_REALTIME, CLOCK_REALTIME_COARSE}) {
        timespec now{};
        ::clock_gettime(clock, &now);
        const long long elapsed =
            static_cast<long long>(now.tv_sec - stamp.tv_sec) * 1'000'000'000LL + (now.tv_nsec - stamp.tv_nsec);
        if (elapsed > -quietNanoseconds && elapsed < quietNanoseconds) return true;
    }
    return false;
}

// The file's version once it has not changed for a second. An empty file must also stay empty
// across a pause: a truncation in the same clock tick as the write before it may leave the time
// stamps as they were, so only the size tells that the file was just cut.
Version settled(int file, const std::filesystem::path& path) {
    for (int poll = 0;; ++poll) {
        const Version version = Version::of(file, path);
        const bool quiet = !changedWithinASecond(version.changed) && !changedWithinASecond(version.modified);
        if (quiet && version.size > 0) return version;
        if (poll == pollsAtMost) throw changedFile(path);
        if (quiet) {
            const timespec pause{0, emptyPauseNanoseconds};
            ::nanosleep(&pause, nullptr);
            if (Version::of(file, path) == version) return version;
            continue;
        }
        const timespec pause{0, pollNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

ZipArchiveWriter::ZipError::ZipError(std::string name)
    : Error("“" + name + "” is too large to put in a zip archive."), name_(std::move(name)) {}

ZipArchiveWriter::FileChanged::FileChanged(const std::filesystem::path& path)
    : FileError(platform::FileErrorCode::unreadable, path, 0,
                "The file “" + path.filename().string() + "” changed while it was being archived.") {}

ZipArchiveWriter::ZipArchiveWriter(Sink write, Date modified)
    : write_(std::move(write)), modified_(dosTimestamp(modified)) {}

std::pair<std::uint16_t, std::uint16_t> ZipArchiveWriter::dosTimestamp(Date date) {
    const double seconds = std::floor(date.unixSeconds());
    std::tm parts{};
    const auto moment = static_cast<std::time_t>(seconds);
    if (!std::isfinite(seconds) || ::localtime_r(&moment, &parts) == nullptr) return {0, 1 * 32 + 1};
    const int year = parts.tm_year + 1900;
    if (year >= 2108)
        return {static_cast<std::uint16_t>(23 * 2048 + 59 * 32 + 29),
                static_cast<std::uint16_t>(127 * 512 + 12 * 32 + 31)};
    const int yearField = year < 1980 ? 0 : year - 1980;
    const auto time =
        static_cast<std::uint16_t>(parts.tm_hour * 2048 + parts.tm_min * 32 + std::min(parts.tm_sec, 59) / 2);
    const auto day = static_cast<std::uint16_t>(yearField * 512 + (parts.tm_mon + 1) * 32 + parts.tm_mday);
    return {time, day};
}

void ZipArchiveWriter::emit(std::string_view bytes) {
    write_(bytes);
    offset_ += bytes.size();
}

void ZipArchiveWriter::add(std::string_view name, std::string_view data) {
    const std::uint32_t crc = platform::CRC32::of(data);
    const auto deflated = data.empty() ? std::nullopt : platform::rawDeflated(data);
    const bool smaller = deflated && deflated->size() < data.size();
    const std::string_view stored = smaller ? std::string_view(*deflated) : data;
    addEntry(name, smaller ? 8 : 0, crc, stored.size(), data.size(), [&] { emit(stored); });
}

void ZipArchiveWriter::addContentsOf(std::string_view name, const std::filesystem::path& contentsOf) {
    // Without blocking: a named pipe opens at once instead of waiting for a writer, and anything
    // but a regular file (a pipe, a device such as /dev/zero) is refused before a byte is read.
    const platform::FileDescriptor file(platform::calls::open(contentsOf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) throw platform::FileError::fromErrno(errno, "open", contentsOf, true);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw platform::FileError::fromErrno(errno, "read", contentsOf, true);
    if (!S_ISREG(status.st_mode)) {
        throw platform::FileError(platform::FileErrorCode::unreadable, contentsOf, 0,
                                  "“" + contentsOf.filename().string() + "” is not a file that can be archived.");
    }
    const auto buffer = std::make_unique<char[]>(chunkSize);
    // The measuring pass is taken again while the file changes under it; after a few tries the
    // file is given up on rather than archived half rewritten.
    Version measuredVersion;
    platform::CRC32 measured;
    std::uint64_t size = 0;
    for (int attempt = 0;; ++attempt) {
        if (attempt == measuringAttempts) throw changedFile(contentsOf);
        const Version before = settled(file.get(), contentsOf);
        measured = platform::CRC32();
        size = 0;
        for (;;) {
            const std::size_t got = readAt(file.get(), buffer.get(), chunkSize, size, contentsOf);
            if (got == 0) break;
            measured.update(std::string_view(buffer.get(), got));
            size += got;
        }
        measuredVersion = Version::of(file.get(), contentsOf);
        if (measuredVersion == before && size == before.size) break;
    }
    addEntry(name, 0, measured.checksum(), size, size, [&] {
        platform::CRC32 copied;
        std::uint64_t done = 0;
        while (done < size) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, size - done));
            const std::size_t got = readAt(file.get(), buffer.get(), want, done, contentsOf);
            if (got == 0) throw changedFile(contentsOf);
            const std::string_view chunk(buffer.get(), got);
            copied.update(chunk);
            emit(chunk);
            done += got;
        }
        if (copied.checksum() != measured.checksum() || !(Version::of(file.get(), contentsOf) == measuredVersion))
            throw changedFile(contentsOf);
    });
}

void ZipArchiveWriter::addEntry(std::string_view name, std::uint16_t method, std::uint32_t crc,
                                std::uint64_t compressedSize, std::uint64_t size, const std::function<void()>& body) {
    if (size > largestSize || compressedSize > largestSize || offset_ + compressedSize > largestSize ||
        name.size() > 0xFFFF) {
        throw ZipError(std::string(name));
    }
    Entry entry{std::string(name),
                method,
                crc,
                static_cast<std::uint32_t>(compressedSize),
                static_cast<std::uint32_t>(size),
                static_cast<std::uint32_t>(offset_)};
    std::string header;
    header.reserve(30 + name.size());
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, 0x0800);
    put16(header, method);
    put16(header, modified_.first);
    put16(header, modified_.second);
    put32(header, crc);
    put32(header, entry.compressedSize);
    put32(header, entry.size);
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header += name;
    emit(header);
    body();
    entries_.push_back(std::move(entry));
}

void ZipArchiveWriter::finish() {
    const std::uint64_t start = offset_;
    for (const auto& entry : entries_) {
        std::string header;
        header.reserve(46 + entry.name.size());
        put32(header, 0x02014b50);
        put16(header, 20);
        put16(header, 20);
        put16(header, 0x0800);
        put16(header, entry.method);
        put16(header, modified_.first);
        put16(header, modified_.second);
        put32(header, entry.crc);
        put32(header, entry.compressedSize);
        put32(header, entry.size);
        put16(header, static_cast<std::uint16_t>(entry.name.size()));
        put16(header, 0);  // extra field
        put16(header, 0);  // comment
        put16(header, 0);  // disk
        put16(header, 0);  // internal attributes
        put32(header, 0);  // external attributes
        put32(header, entry.offset);
        header += entry.name;
        emit(header);
    }
    if (offset_ > largestSize || entries_.size() > largestEntryCount) throw ZipError("archive");
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put32(end, static_cast<std::uint32_t>(offset_ - start));
    put32(end, static_cast<std::uint32_t>(start));
    put16(end, 0);
    emit(end);
}

std::string ZipArchiveWriter::archive(const std::vector<std::pair<std::string, std::string>>& entries, Date modified) {
    std::string bytes;
    ZipArchiveWriter writer([&](std::string_view chunk) { bytes.append(chunk); }, modified);
    for (const auto& [name, data] : entries) writer.add(name, data);
    writer.finish();
    return bytes;
}

}  // namespace tovu
