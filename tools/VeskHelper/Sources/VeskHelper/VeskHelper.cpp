#include "VeskHelper/VeskHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <new>

#include "Runtime/MemoryLedger.h"
#include "VeskHelper/Event.h"
#include "VeskHelper/Request.h"

namespace tovu::vesk {

namespace {

constexpr std::int64_t defaultMaximumTokens = 512;

// The folder as an absolute path; a relative one is taken from the working directory.
std::filesystem::path folderLocation(const std::string& directory) {
    std::error_code error;
    std::filesystem::path path = directory.empty() ? std::filesystem::current_path(error)
                                                   : std::filesystem::absolute(directory, error);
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
    std::FILE* events = stdout;
    std::FILE* progress = stderr;
    takeStandardStreams(events, progress);
    std::ios::sync_with_stdio(false);
    VeskHelper helper(events, progress);
    helper.run(std::cin);
    std::fflush(events);
    return 0;
}

VeskHelper::VeskHelper(std::FILE* events, std::FILE* progress)
    : events_(events), progress_(progress) {}

void VeskHelper::run(std::istream& input) {
    std::string line;
    while (std::getline(input, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            handle(line);
        }
    }
}

void VeskHelper::handle(std::string_view line) {
    const auto request = Request::decode(line);
    if (!request) {
        write(Event::makeError("The helper could not read a request."));
        return;
    }
    if (request->command == "stats") {
        const auto figures = MemoryLedger::shared().figures();
        write(Event::makeStats(std::int64_t(figures.active), std::int64_t(figures.cache),
                               std::int64_t(figures.peak)));
        return;
    }
    try {
        LanguageModel& model = loadedContainer(request->directory);
        if (request->command == "load") {
            write(Event::makeLoaded());
        } else if (request->command == "generate") {
            write(Event::makeText(generate(model, request->prompt.value_or(""),
                                           request->maxTokens.value_or(defaultMaximumTokens))));
        } else {
            write(Event::makeError("Unknown command " + request->command + "."));
        }
    } catch (const std::bad_alloc&) {
        held_.reset();
        write(Event::makeError("There is not enough memory to run the model."));
    } catch (const std::exception& failure) {
        held_.reset();
        write(Event::makeError(failure.what()));
    }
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

std::string VeskHelper::generate(LanguageModel& model, std::string_view prompt,
                                 std::int64_t maximumTokens) {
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
