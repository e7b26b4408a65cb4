/*
 * Turns a fatal signal into a JSON crash file, with the work split between installation and the
 * handler. Installation runs in ordinary context: it gathers the image ranges, the escaped version
 * and the process start into one heap object, then registers the handler. When a signal arrives,
 * the handler claims a flag, formats that data with a fresh backtrace and clock reading into
 * static buffers, and writes the file. It then restores the default action and raises the signal
 * again. The prepared object must be in place before the first handler is registered, because the
 * handler reads it without a null check.
 */
#include "TovuCore/Diagnostics/CrashSignalHandler.h"

#include "TovuCore/Diagnostics/BinaryImage.h"
#include "TovuCore/Diagnostics/DiagnosticPayload.h"
#include "TovuCore/Diagnostics/SignalSafeText.h"
#include "TovuPlatform/process/ProcessInfo.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace tovu {

namespace {

namespace Key = DiagnosticPayloadKey;

// Drives both the blocked mask and the registration in install(). A signal added here also needs a
// case in signalName(), or its payload says only "fatal signal".
constexpr std::array fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Counts the handler's own frames too: if the interrupted instruction is at index 3, at most 61
// frames reach the payload.
constexpr int maxFrames = 64;

// An image as the handler writes it: its name already a JSON string literal.
struct ImageRecord {
    std::string nameJSON;
    std::string buildIDJSON;
    // Subtracted from a frame address to get the written offset: 0x5500001234 with a bias of
    // 0x5500000000 gives 0x1234.
    std::uintptr_t loadBias;
    // The range is half-open: an address equal to textStart belongs to the image, one equal to
    // textEnd does not.
    std::uintptr_t textStart;
    std::uintptr_t textEnd;
};

// Everything the handler reads, made before any signal can arrive and never changed after.
struct Prepared {
    std::string pendingDirectory;
    std::string appVersionJSON;
    std::int64_t processStartSeconds = 0;
    std::uint32_t processStartNanoseconds = 0;
    std::vector<ImageRecord> images;
};

// Set once, before the handler is registered, and never freed, so the handler may read it at any
// moment until the process ends.
const Prepared* prepared = nullptr;
// Never set back to false, so a process writes at most one payload.
std::atomic<bool> handling{false};
alignas(16) char alternateStack[64 * 1024];
// Static because a local array of this size would use up the whole alternate stack. The handling
// flag lets one thread through, so the three buffers need no lock.
char payloadBuffer[64 * 1024];
char pathBuffer[4096];
char temporaryPathBuffer[4096];

// Returns views of literals, so naming the signal allocates nothing inside the handler.
std::string_view signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV (segmentation fault)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGFPE:
            return "SIGFPE (arithmetic error)";
        case SIGABRT:
            return "SIGABRT (abort)";
        default:
            return "fatal signal";
    }
}

// The interrupted instruction, so that the handler's own frames can be left out of the trace.
std::uintptr_t interruptedAddress(const void* context) {
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.pc);
#else
    (void)user;
    // Without a known instruction address the search in writePayload() normally finds no match,
    // and the trace keeps the handler's frames.
    return 0;
#endif
}

// Writes one frame as a JSON object. An address outside all recorded ranges, such as one in a
// library loaded after installation, gets only its address, without name, build id or offset.
void appendFrame(SignalSafeText& text, std::uintptr_t address) {
    text.append('{');
    for (const ImageRecord& image : prepared->images) {
        if (address >= image.textStart && address < image.textEnd) {
            text.append('"').append(Key::binaryName).append("\":").append(image.nameJSON);
            text.append(",\"").append(Key::binaryUUID).append("\":").append(image.buildIDJSON);
            text.append(",\"").append(Key::offsetIntoBinaryTextSegment).append("\":");
            text.appendUnsigned(address - image.loadBias).append(',');
            break;
        }
    }
    text.append('"').append(Key::address).append("\":").appendUnsigned(address).append('}');
}

// Formats the whole document in memory before touching the disk. On a failure it just returns, and
// handle() still goes on to end the process.
void writePayload(int signal, const siginfo_t* info, const void* context) {
    void* frames[maxFrames];
    const int frameCount = ::backtrace(frames, maxFrames);
    // Frames above the interrupted one are the handler and the kernel's return trampoline.
    int first = 0;
    const std::uintptr_t interrupted = context != nullptr ? interruptedAddress(context) : 0;
    // Without a match, first stays 0 and the full trace is written: a few extra frames are better
    // than losing the crash site.
    for (int i = 0; i < frameCount; ++i) {
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == interrupted) {
            first = i;
            break;
        }
    }

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);

    // The appends are not checked one by one; overflow is asked about once, after the last of
    // them.
    SignalSafeText text(payloadBuffer, sizeof payloadBuffer);
    text.append("{\"").append(Key::crashDiagnostics).append("\":[{\"").append(Key::metaData).append("\":{\"");
    text.append(Key::appVersion).append("\":").append(prepared->appVersionJSON);
    text.append(",\"").append(Key::signal).append("\":").appendSigned(signal);
    text.append(",\"").append(Key::exceptionCode).append("\":").appendSigned(info != nullptr ? info->si_code : 0);
    text.append(",\"").append(Key::terminationReason).append("\":").appendJSONString(signalName(signal));
    text.append("},\"").append(Key::callStackTree).append("\":{\"").append(Key::callStackPerThread);
    text.append("\":true,\"").append(Key::callStacks).append("\":[{\"").append(Key::threadAttributed);
    text.append("\":true,\"").append(Key::callStackRootFrames).append("\":[");
    for (int i = first; i < frameCount; ++i) {
        if (i > first) {
            text.append(',');
        }
        appendFrame(text, reinterpret_cast<std::uintptr_t>(frames[i]));
    }
    // Closes, in order, the frame array, the stack object, the stack array, the tree, the
    // diagnostic and the crash array. The outer object stays open for the two time stamps.
    text.append("]}]}}],\"").append(Key::timeStampBegin).append("\":\"");
    text.appendISO8601(prepared->processStartSeconds, prepared->processStartNanoseconds);
    text.append("\",\"").append(Key::timeStampEnd).append("\":\"");
    text.appendISO8601(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)).append("\"}");
    if (text.overflowed()) {
        return;  // a cut-off payload is not JSON; better none
    }

    // crash-<seconds>-<nanoseconds>-<pid>.json, written under another name and renamed, so the
    // pending folder never holds half a payload.
    SignalSafeText path(pathBuffer, sizeof pathBuffer);
    path.append(prepared->pendingDirectory).append("/crash-").appendSigned(now.tv_sec).append('-');
    path.appendSigned(now.tv_nsec).append('-').appendSigned(::getpid()).append(".json");
    SignalSafeText temporary(temporaryPathBuffer, sizeof temporaryPathBuffer);
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the name in a single step.
    temporary.append(path.view()).append(".part");
    if (path.overflowed() || temporary.overflowed()) {
        return;
    }
    // O_EXCL makes the call fail instead of writing into a file that already has this name; mode
    // 0600 keeps the report readable by its owner only.
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    std::string_view rest = text.view();
    bool written = true;
    // write() may take only part of the data: if it accepts 4096 of 5000 bytes, the next pass
    // sends the other 904. An interrupted call is repeated, while a result of 0 counts as failure
    // so that the loop cannot spin.
    while (!rest.empty()) {
        const ssize_t count = ::write(file, rest.data(), rest.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            written = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
    // Flushing before the rename keeps the final name from appearing on content that has not
    // reached the disk. A failed write skips the flush and leads to the unlink.
    written = written && ::fsync(file) == 0;
    ::close(file);
    if (written) {
        ::rename(temporary.c_str(), path.c_str());
    } else {
        ::unlink(temporary.c_str());
    }
}

void handle(int signal, siginfo_t* info, void* context) {
    // Saved first because the calls made while writing the payload can change errno.
    const int savedErrno = errno;
    // A second crashing thread waits for the first to end the process.
    if (handling.exchange(true)) {
        for (;;) {
            ::pause();
        }
    }
    writePayload(signal, info, context);

    // Hand the signal back to the default action: raised now, it stays blocked until this
    // handler returns and then ends the process, with a core dump where the system keeps them.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    errno = savedErrno;
    ::raise(signal);
}

// Runs outside the handler, so it may allocate. The caller takes over the returned object.
Prepared* prepare(const CrashSignalHandler::Configuration& configuration) {
    auto* result = new Prepared;
    result->pendingDirectory = configuration.pendingDirectory.string();
    // Shared by all the formatters below; each result is copied into a string before the next one
    // overwrites it.
    char buffer[1024];
    SignalSafeText version(buffer, sizeof buffer);
    result->appVersionJSON = std::string(version.appendJSONString(configuration.appVersion).view());
    const double start = platform::ProcessInfo::processStart().unixSeconds();
    // Rounding down keeps the fraction non-negative: 1700000000.25 becomes 1700000000 s and
    // 250000000 ns, and -0.25 becomes -1 s and 750000000 ns.
    const double whole = std::floor(start);
    result->processStartSeconds = static_cast<std::int64_t>(whole);
    result->processStartNanoseconds = static_cast<std::uint32_t>((start - whole) * 1e9);
    for (const BinaryImage& image : BinaryImage::loaded()) {
        // With an end of 0 no address could fall inside the range, so the record would never
        // match.
        if (image.textEnd == 0) {
            continue;
        }
        SignalSafeText name(buffer, sizeof buffer);
        std::string nameJSON(name.appendJSONString(image.name).view());
        SignalSafeText id(buffer, sizeof buffer);
        std::string buildIDJSON(id.appendJSONString(image.buildID).view());
        result->images.push_back(
            {std::move(nameJSON), std::move(buildIDJSON), image.loadBias, image.textStart, image.textEnd});
    }
    return result;
}

}  // namespace

// Answers true only to the call that ran the setup. A concurrent caller waits inside call_once
// until the setup is done and then gets false.
bool CrashSignalHandler::install(const Configuration& configuration) {
    static std::once_flag once;
    bool installed = false;
    std::call_once(once, [&] {
        // A folder that cannot be made does not stop installation: opening the file in the handler
        // then fails, and the signal still ends the process.
        std::error_code ignored;
        std::filesystem::create_directories(configuration.pendingDirectory, ignored);
        std::filesystem::permissions(configuration.pendingDirectory, std::filesystem::perms::owner_all, ignored);
        prepared = prepare(configuration);

        // The first call loads the unwinder, which must not happen inside the handler.
        void* warmUp[2];
        ::backtrace(warmUp, 2);

        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        ::sigaltstack(&stack, nullptr);

        struct sigaction action {};
        action.sa_sigaction = handle;
        // SA_SIGINFO selects the three-argument handler that receives the context; SA_ONSTACK
        // makes it use the stack registered above.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        // Blocks all five signals while the handler runs. On Linux a fault inside the handler then
        // kills the process, instead of entering the handler again and pausing forever on the
        // handling flag.
        for (int signal : fatalSignals) {
            ::sigaddset(&action.sa_mask, signal);
        }
        for (int signal : fatalSignals) {
            ::sigaction(signal, &action, nullptr);
        }
        installed = true;
    });
    return installed;
}

}  // namespace tovu
