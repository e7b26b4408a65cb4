#include "VeskHelper/VeskHelper.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "Runtime/Blas.h"
#include "Runtime/FloatBuffer.h"
#include "Runtime/MemoryLedger.h"
#include "VeskHelper/Event.h"
#include "VeskHelper/Request.h"

namespace tovu::vesk {

namespace {

constexpr std::int64_t defaultMaximumTokens = 512;
constexpr const char* unreadableRequest = "The helper could not read a request.";

// Request lines from a descriptor, each at most `limit` bytes long; the rest of a longer line
// is read and dropped as it comes, so that such a line costs no more memory than the limit.
class LineReader {
public:
    LineReader(int descriptor, std::size_t limit) : descriptor_(descriptor), limit_(limit) {}

    // The next line without its line feed, with `tooLong` set for a line past the limit (its
    // text then dropped). False at end of input with nothing read.
    bool next(std::string& line, bool& tooLong) {
        line.clear();
        tooLong = false;
        bool any = false;
        while (true) {
            if (start_ == filled_ && !refill()) {
                return any;
            }
            any = true;
            const char* begin = buffer_.data() + start_;
            const auto* end = static_cast<const char*>(std::memchr(begin, '\n', filled_ - start_));
            const std::size_t taken = end != nullptr ? std::size_t(end - begin) : filled_ - start_;
            if (!tooLong && line.size() + taken <= limit_) {
                line.append(begin, taken);
            } else if (!tooLong) {
                tooLong = true;
                std::string().swap(line);
            }
            start_ += taken;
            if (end != nullptr) {
                ++start_;
                return true;
            }
        }
    }

private:
    bool refill() {
        start_ = filled_ = 0;
        while (true) {
            const ssize_t count = ::read(descriptor_, buffer_.data(), buffer_.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            filled_ = std::size_t(count);
            return true;
        }
    }

    int descriptor_;
    std::size_t limit_;
    std::array<char, 1 << 16> buffer_{};
    std::size_t start_ = 0;
    std::size_t filled_ = 0;
};

// The folder as an absolute path; a relative one is taken from the working directory.
std::filesystem::path folderLocation(const std::string& directory) {
    std::error_code error;
    std::filesystem::path path =
        directory.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(directory, error);
    if (error) {
        path = directory;
    }
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Moves the protocol to private copies of standard output and standard error, and points the
// process's own descriptors 1 and 2 at /dev/null, so that no library can write a line of its
// own into either stream. When that cannot be done the streams stay as they are.
void takeStandardStreams(std::FILE*& events, std::FILE*& progress) {
    const int eventsFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int progressFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* eventsFile = eventsFd < 0 ? nullptr : ::fdopen(eventsFd, "w");
    std::FILE* progressFile = progressFd < 0 ? nullptr : ::fdopen(progressFd, "w");
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (eventsFile == nullptr || progressFile == nullptr || nullFd < 0) {
        return;
    }
    std::fflush(stdout);
    ::dup2(nullFd, STDOUT_FILENO);
    ::dup2(nullFd, STDERR_FILENO);
    ::close(nullFd);
    std::setvbuf(progressFile, nullptr, _IONBF, 0);
    events = eventsFile;
    progress = progressFile;
}

}  // namespace

int VeskHelper::main() {
    // The C library gives each thread that allocates a heap of its own, reserving 64 MiB of
    // address space apiece; with a thread per core that alone could exhaust an address-space
    // limit. The pool's threads hardly allocate, so two heaps serve the whole process.
    ::mallopt(M_ARENA_MAX, 2);
    nameBlasKernels();
    std::FILE* events = stdout;
    std::FILE* progress = stderr;
    takeStandardStreams(events, progress);
    {
        VeskHelper helper(events, progress);
        helper.run(STDIN_FILENO);
        // The held model goes here, and with it every thread of its pool, joined.
    }
    std::fflush(events);
    return 0;
}

VeskHelper::VeskHelper(std::FILE* events, std::FILE* progress) : events_(events), progress_(progress) {}

void VeskHelper::run(int input) {
    // One byte more than the longest line, so that a carriage return before the line feed of a
    // line of the longest length still fits.
    LineReader reader(input, longestLine + 1);
    std::string line;
    bool tooLong = false;
    while (reader.next(line, tooLong)) {
        if (tooLong) {
            write(Event::makeError(unreadableRequest));
            continue;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > longestLine) {
            write(Event::makeError(unreadableRequest));
        } else if (!line.empty()) {
            handle(line);
        }
    }
    held_.reset();
}

void VeskHelper::handle(std::string_view line) {
    const auto request = Request::decode(line);
    if (!request) {
        write(Event::makeError(unreadableRequest));
        return;
    }
    if (request->command == "stats") {
        const auto figures = MemoryLedger::shared().figures();
        write(Event::makeStats(std::int64_t(figures.active), std::int64_t(figures.cache), std::int64_t(figures.peak)));
        return;
    }
    try {
        LanguageModel& model = loadedContainer(request->directory);
        if (request->command == "load") {
            write(Event::makeLoaded());
        } else if (request->command == "generate") {
            write(Event::makeText(
                generate(model, request->prompt.value_or(""), request->maxTokens.value_or(defaultMaximumTokens))));
        } else {
            write(Event::makeError("Unknown command " + request->command + "."));
        }
    } catch (const std::bad_alloc&) {
        dropModel();
        write(Event::makeError("There is not enough memory to run the model."));
    } catch (const std::exception& failure) {
        dropModel();
        write(Event::makeError(failure.what()));
    }
}

void VeskHelper::dropModel() {
    held_.reset();
    ScratchCache::shared().releaseAll();
}

LanguageModel& VeskHelper::loadedContainer(const std::string& directory) {
    if (held_) {
        return *held_;
    }
    const auto folder = folderLocation(directory);
    progress("vesk: loading weights from " + folder.string());
    held_ = LanguageModel::load(folder);
    progress("vesk: loaded");
    return *held_;
}

std::string VeskHelper::generate(LanguageModel& model, std::string_view prompt, std::int64_t maximumTokens) {
    return model.generate(prompt, maximumTokens,
                          [this](std::string_view piece) { write(Event::makeDelta(std::string(piece))); });
}

void VeskHelper::write(const Event& event) {
    const std::string line = event.encode() + "\n";
    std::fwrite(line.data(), 1, line.size(), events_);
    std::fflush(events_);
}

void VeskHelper::progress(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), progress_);
}

}  // namespace tovu::vesk
