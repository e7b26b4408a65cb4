#pragma once

#include "TovuPlatform/base/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reading audio files as float samples, the stand-in for the platform's audio-file reader. Only
// the containers of the chosen set are opened (see AudioContainers); anything else, however FFmpeg
// would guess it, is refused. Only
// regular files are read: the file is opened once, checked to be a regular file, and then read
// through that descriptor alone, so no protocol, symbolic-link swap, pipe or device is ever
// reached (a FIFO would block a demuxer forever). FFmpeg's own logging is switched off for the
// process. Every failure is an AudioFileError.
namespace tovu::platform {

enum class AudioFileErrorCode {
    // Nothing has the name, or it cannot be opened (permissions, a dangling link).
    cannotOpen,
    // Something that is no regular file: a folder, a FIFO, a device, a socket.
    notRegularFile,
    // The bytes are not one of the accepted containers, or the container is damaged.
    unsupportedFormat,
    // The container holds no audio stream this build can decode.
    noAudio,
    // The audio stream broke while decoding, or the converter could not be set up.
    decodingFailed,
    // A requested output format that cannot be produced (no channels, no rate, absurd values).
    invalidFormat,
};

class AudioFileError : public CodedError<AudioFileErrorCode> {
public:
    using CodedError::CodedError;
};

// Which containers a reader accepts.
enum class AudioContainers {
    // Where recordings are stored: AAC in ADTS, MPEG-4 (m4a, mov), Core Audio Format and WAV.
    recordings,
    // What a note may embed: the above plus MP3, FLAC, Ogg, AIFF and Matroska/WebM.
    embeddedMedia,
};

// Sample rate in frames per second and the number of interleaved channels. Samples are always
// 32-bit floats, nominally in [-1, 1].
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// One piece of decoded audio: `frameCount` frames of `format.channelCount` interleaved floats,
// starting `startFrame` frames from the beginning of the file (counted in the output rate).
struct AudioChunk {
    AudioFormat format;
    std::int64_t startFrame = 0;
    std::size_t frameCount = 0;
    std::vector<float> samples;
};

// An open audio file, read from the start to the end in chunks. Not safe to share between
// threads; one reader per file and caller. The file stays open until the reader goes away.
class AudioFileReader {
public:
    // Opens the file and its first decodable audio stream. With `output` the chunks are converted
    // to that rate and channel count (one channel mixes the file's channels down); without it
    // they keep the file's own rate and channels. Throws AudioFileError.
    explicit AudioFileReader(const std::filesystem::path& path, std::optional<AudioFormat> output = std::nullopt,
                             AudioContainers containers = AudioContainers::recordings);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // The rate and channels the file stores.
    AudioFormat fileFormat() const;
    // The rate and channels of the chunks this reader hands out.
    AudioFormat processingFormat() const;
    // The container's name for itself as FFmpeg knows it ("aac", "wav", "caf",
    // "mov,mp4,m4a,3gp,3g2,mj2").
    std::string containerName() const;
    // The length the container announces, in seconds; none when it announces nothing usable.
    std::optional<double> announcedDuration() const;

    // The next `frames` frames (fewer only at the end of the file), or false at the end with
    // `chunk` emptied. Chunks follow each other without gap or overlap, so a caller that reads
    // in fixed sizes gets exactly those sizes until the last one. Stopping between two calls is
    // how a long read is cancelled. Throws AudioFileError(decodingFailed) when the stream
    // breaks; what was handed out before stays valid.
    bool read(AudioChunk& chunk, std::size_t frames);

    // Frames handed out so far, in the output rate.
    std::int64_t framesRead() const;

    // Moves so that the next read starts at `frame` (output rate; past the end reads nothing), or
    // false when this file cannot be repositioned that way (then reopen and read up to the point).
    // AAC in ADTS jumps through an index of its frames, read from their headers on the first seek;
    // the other containers jump through their own tables (MPEG-4's sample table, the fixed frames
    // of PCM in WAV and CAF). Decoding resumes far enough before the point for a lossy decoder
    // (two frames) and for the rate converter to give from there the samples a read from the start
    // gives, so a seek costs about the same anywhere in the file. Throws
    // AudioFileError(decodingFailed) when the stream breaks on the way.
    bool seek(std::int64_t frame);

    // How many frames (output rate) an ADTS file holds, counted from its frame index without
    // decoding; none for other containers or when the frames do not run cleanly to the file's end.
    std::optional<std::int64_t> indexedFrameCount();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads the whole file into one chunk (convenience for short files and tests).
AudioChunk readWholeAudioFile(const std::filesystem::path& path, std::optional<AudioFormat> output = std::nullopt,
                              AudioContainers containers = AudioContainers::recordings);

}  // namespace tovu::platform
