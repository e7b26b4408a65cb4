#include "TovuPlatform/audio/MediaInput.h"

#include "TovuPlatform/libraries/MediaLibraries.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace tovu::platform {
namespace {

constexpr int ioBufferSize = 64 * 1024;
// Enough for every allowed container's header and first packets; a file that needs more to show
// its streams is not worth reading further.
constexpr const char* largestProbeBytes = "5000000";
constexpr const char* longestAnalysisMicroseconds = "5000000";

void quietLibraryLogging() {
    static std::once_flag quieted;
    std::call_once(quieted, [] { detail::ffmpeg().av_log_set_level(AV_LOG_QUIET); });
}

int readFromDescriptor(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return AVERROR(errno);
        return status.st_size;
    }
    const off_t moved = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return moved < 0 ? AVERROR(errno) : moved;
}

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

MediaInput::~MediaInput() { close(); }

void MediaInput::close() {
    // Nothing of FFmpeg's is held before the libraries loaded, and a destructor must not be what
    // asks for them.
    if (format_ == nullptr && io_ == nullptr) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    detail::ffmpeg().avformat_close_input(&format_);
    if (io_ != nullptr) {
        detail::ffmpeg().av_freep(&io_->buffer);
        detail::ffmpeg().avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

MediaInput::Failure MediaInput::open(const std::filesystem::path& path, const char* containers) {
    close();
    try {
        quietLibraryLogging();
    } catch (const detail::MediaLibraryError&) {
        return Failure::librariesUnavailable;
    }
    const auto failed = [this](Failure failure) {
        close();
        return failure;
    };
    // Non-blocking, so that opening a FIFO does not wait for a writer; the descriptor is checked
    // before anything reads from it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return Failure::cannotOpen;
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return failed(Failure::notRegularFile);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);

    auto* buffer = static_cast<std::uint8_t*>(detail::ffmpeg().av_malloc(ioBufferSize));
    if (buffer == nullptr) return failed(Failure::outOfMemory);
    io_ =
        detail::ffmpeg().avio_alloc_context(buffer, ioBufferSize, 0, &fd_, readFromDescriptor, nullptr, seekDescriptor);
    if (io_ == nullptr) {
        detail::ffmpeg().av_free(buffer);
        return failed(Failure::outOfMemory);
    }
    format_ = detail::ffmpeg().avformat_alloc_context();
    if (format_ == nullptr) return failed(Failure::outOfMemory);
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    detail::ffmpeg().av_dict_set(&options, "format_whitelist", containers, 0);
    detail::ffmpeg().av_dict_set(&options, "protocol_whitelist", "file", 0);
    detail::ffmpeg().av_dict_set(&options, "probesize", largestProbeBytes, 0);
    detail::ffmpeg().av_dict_set(&options, "analyzeduration", longestAnalysisMicroseconds, 0);
    // The name only helps the format guess; the bytes come from the descriptor.
    const int opened = detail::ffmpeg().avformat_open_input(&format_, path.filename().c_str(), nullptr, &options);
    detail::ffmpeg().av_dict_free(&options);
    if (opened < 0) {
        format_ = nullptr;  // freed by the failed open
        return failed(Failure::unsupportedFormat);
    }
    if (detail::ffmpeg().avformat_find_stream_info(format_, nullptr) < 0) return failed(Failure::unsupportedFormat);
    return Failure::none;
}

}  // namespace tovu::platform
