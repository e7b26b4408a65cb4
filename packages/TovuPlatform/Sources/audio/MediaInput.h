#pragma once

#include <filesystem>
#include <string>

struct AVFormatContext;
struct AVIOContext;

// A media file opened for FFmpeg through one checked descriptor: the name is opened once (without
// waiting on a FIFO), the descriptor must be a regular file, and every byte the demuxer reads comes
// through it, so no protocol, symbolic-link swap, pipe or device is ever reached. Only the named
// demuxers may claim the bytes, nested opens (movie references, playlists) are refused, and the
// probe is bounded. FFmpeg's own logging is switched off for the process. Not safe to share
// between threads; the owner keeps it for as long as it reads the stream.
namespace tovu::platform {

// Demuxer names for FFmpeg's format allowlist.
// The containers recordings are stored in: AAC in ADTS, MPEG-4, Core Audio Format, WAV.
inline constexpr const char* recordingContainers = "aac,mov,m4a,caf,wav";
// What an embedded audio or video file in a note may be: the recording containers plus MP3, FLAC,
// Ogg, AIFF and Matroska/WebM.
inline constexpr const char* embeddedMediaContainers = "aac,mov,m4a,mp4,caf,wav,mp3,flac,ogg,aiff,matroska,webm";

class MediaInput {
public:
    enum class Failure {
        none,
        // Nothing has the name, or it cannot be opened.
        cannotOpen,
        // A folder, FIFO, device or socket.
        notRegularFile,
        // No allowed demuxer takes the bytes, or the container is damaged.
        unsupportedFormat,
        // Memory ran out while setting up.
        outOfMemory,
        // FFmpeg's libraries cannot be loaded: not installed, or the program is exiting.
        librariesUnavailable,
    };

    MediaInput() = default;
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // Opens `path` and its container (header and stream information), allowing only the demuxers
    // in `containers`. On failure nothing stays open.
    Failure open(const std::filesystem::path& path, const char* containers);

    AVFormatContext* format() const { return format_; }
    int descriptor() const { return fd_; }

private:
    void close();

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

}  // namespace tovu::platform
