#include "TovuCore/Export/ZipArchiveWriter.h"

#include "TovuPlatform/compression/CRC32.h"
#include "TovuPlatform/compression/Deflate.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"

#include <fcntl.h>
#include <unistd.h>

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

platform::FileError changedFile(const std::filesystem::path& path) {
    return platform::FileError(platform::FileErrorCode::unreadable, path, 0,
                               "The file “" + path.filename().string() + "” changed while it was being archived.");
}

}  // namespace

ZipArchiveWriter::ZipError::ZipError(std::string name)
    : Error("“" + name + "” is too large to put in a zip archive."), name_(std::move(name)) {}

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
    const platform::FileDescriptor file(platform::calls::open(contentsOf.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throw platform::FileError::fromErrno(errno, "open", contentsOf, true);
    const auto buffer = std::make_unique<char[]>(chunkSize);
    platform::CRC32 measured;
    std::uint64_t size = 0;
    for (;;) {
        const std::size_t got = readAt(file.get(), buffer.get(), chunkSize, size, contentsOf);
        if (got == 0) break;
        measured.update(std::string_view(buffer.get(), got));
        size += got;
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
        if (copied.checksum() != measured.checksum()) throw changedFile(contentsOf);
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
