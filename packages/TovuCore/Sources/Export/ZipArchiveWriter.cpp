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
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <limits>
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

// What tells that a file was written to: which file it is, its size and its change and
// modification times.
struct Version {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    timespec modified{};
    timespec changed{};

    static Version of(int file, const std::filesystem::path& path) {
        struct stat status {};
        if (::fstat(file, &status) != 0) throw platform::FileError::fromErrno(errno, "read", path, true);
        return {status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size), status.st_mtim,
                status.st_ctim};
    }
    bool operator==(const Version& other) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
               same(changed, other.changed);
    }
};

// How long before the reading began the file last changed, in nanoseconds. File systems stamp with
// the coarse clock, so a write within the tick of the file's last change leaves the stamps as
// they were (and the size too, when it writes over bytes in place): a reading is trusted only
// when the file's last change is stamped before the tick the reading began in, so a file changed
// that very moment is read once more after the tick has passed, which costs milliseconds and only
// for such a file. A stamp more than a second ahead (the clock set back since) cannot tell and
// counts as long ago.
long long quietBefore(const Version& version, const timespec& began) {
    const long long age = static_cast<long long>(began.tv_sec - version.changed.tv_sec) * 1'000'000'000LL +
                          (began.tv_nsec - version.changed.tv_nsec);
    return age <= -1'000'000'000LL ? std::numeric_limits<long long>::max() : age;
}

// A file changed a moment ago may be in the middle of a rewrite: one that a shell's ">" has just
// truncated is empty until its writer's first write (which may wait well over a second for a
// busy disk), and a writer may pause between its writes. A rewrite holds the file open for
// writing, and a read lease is refused (EAGAIN) exactly while anyone does, so a file that has
// changed since the reading's tick began is taken at once only when nobody holds it so. One that
// is held open for writing is taken only once it has not changed for a while: long enough that a
// writer stalled by a busy machine is not taken for one that is done, short enough that a file an
// editor keeps open is still archived. Where no lease can be taken for another reason (a file of
// another user, a file system without leases) a writer cannot be told, and such a file is taken
// once it has not changed for a second. The lease is given back at once; a writer that opens the
// file in between waits those microseconds, and the notice of its wait goes to SIGURG, which is
// ignored unless handled, instead of SIGIO, which would end the process.
enum class Writers { none, holding, unknown };

Writers writersOf(int file) {
    if (::fcntl(file, F_SETSIG, SIGURG) != 0) return Writers::unknown;
    if (::fcntl(file, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN ? Writers::holding : Writers::unknown;
    ::fcntl(file, F_SETLEASE, F_UNLCK);
    return Writers::none;
}

constexpr long long settleNanoseconds = 1'000'000'000LL;
constexpr long long settleWhileHeldNanoseconds = 5'000'000'000LL;

bool settled(long long quiet, int file) {
    if (quiet <= 0) return false;
    if (quiet >= settleWhileHeldNanoseconds) return true;
    switch (writersOf(file)) {
        case Writers::none:
            return true;
        case Writers::holding:
            return false;
        case Writers::unknown:
            return quiet >= settleNanoseconds;
    }
    return false;
}

// How long a file that keeps changing is read again before it is given up on (after three
// readings at least, however long a reading takes), and the pauses between readings: first a
// tick of the coarse clock, growing while the file goes on changing or settling.
constexpr auto changingFor = std::chrono::seconds(2);
constexpr int readingsAtLeast = 3;
constexpr long longestPauseNanoseconds = 200'000'000;

long tickNanoseconds() {
    timespec resolution{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    return std::clamp<long>(resolution.tv_nsec + 1'000'000, 1'000'000, longestPauseNanoseconds);
}

}  // namespace

ZipArchiveWriter::ZipError::ZipError(std::string name)
    : Error("“" + name + "” is too large to put in a zip archive."), name_(std::move(name)) {}

ZipArchiveWriter::FileChanged::FileChanged(const std::filesystem::path& path, bool keptChanging)
    : FileError(platform::FileErrorCode::unreadable, path, 0,
                keptChanging ? "The file “" + path.filename().string() +
                                   "” kept changing while it was being read, so it could not be archived."
                             : "The file “" + path.filename().string() + "” changed while it was being archived."),
      keptChanging_(keptChanging) {}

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
    // The measuring pass is taken again only while the file changes under it; one that has not
    // held still for a while is given up on rather than archived half rewritten.
    Version measuredVersion;
    platform::CRC32 measured;
    std::uint64_t size = 0;
    const auto started = std::chrono::steady_clock::now();
    bool changedWhileWatched = false;
    long pause = tickNanoseconds();
    for (int reading = 1;; ++reading) {
        timespec began{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
        const Version before = Version::of(file.get(), contentsOf);
        measured = platform::CRC32();
        size = 0;
        for (;;) {
            const std::size_t got = readAt(file.get(), buffer.get(), chunkSize, size, contentsOf);
            if (got == 0) break;
            measured.update(std::string_view(buffer.get(), got));
            size += got;
        }
        // Changed since the reading before, or while this one went on.
        if (reading > 1 && !(before == measuredVersion)) changedWhileWatched = true;
        measuredVersion = Version::of(file.get(), contentsOf);
        if (measuredVersion == before && size == before.size) {
            if (settled(quietBefore(measuredVersion, began), file.get())) break;
        } else {
            changedWhileWatched = true;
        }
        // Only a file seen changing is given up on: one that holds still, however freshly changed
        // and whoever holds it open, is settled within settleWhileHeldNanoseconds of its change.
        if (changedWhileWatched && reading >= readingsAtLeast &&
            std::chrono::steady_clock::now() - started >= changingFor)
            throw FileChanged(contentsOf, true);
        const timespec wait{0, pause};
        ::nanosleep(&wait, nullptr);
        pause = std::min(pause * 2, longestPauseNanoseconds);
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
