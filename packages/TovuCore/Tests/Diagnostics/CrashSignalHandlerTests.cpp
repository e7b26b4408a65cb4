/*
 * Checks the crash handler against real crashes, each in a child process, since the signal ends
 * the process that raises it. The parent passes a folder and a crash kind through the environment
 * and starts the child test of this same program. The child installs the handler and crashes; the
 * parent then reads the signal it died of and the one JSON payload left in the folder. Both sides
 * must agree on the variable names and on version "1.2".
 */
#include "TovuCore/Diagnostics/CrashSignalHandler.h"

#include "ReadElf.h"
#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <vector>

namespace tovu {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;

// The order is whatever the file system gives. A missing folder throws here, so a handler that
// never made it fails the test at this call.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

// A store into a page without access: a real fault, and not undefined behaviour that the
// sanitizers would stop first.
[[gnu::noinline]] void crashByWriteToProtectedPage() {
    // PROT_NONE makes the mapping succeed while any access to it faults. The volatile store keeps
    // the compiler from dropping a write that nobody reads.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// The child: installs the handler with the folder it is given and crashes as it is told.
TEST(CrashSignalHandlerChild, crashesAsAsked) {
    // This guard must come before the getenv calls: in an ordinary run the variables may be unset,
    // and the crash would end the whole test program.
    if (!testing::isTestChild()) {
        GTEST_SKIP() << "runs in a child process of the crash tests";
    }
    CrashSignalHandler::install({std::getenv("CRASH_FOLDER"), "1.2"});
    if (std::string(std::getenv("CRASH_HOW")) == "segv") {
        crashByWriteToProtectedPage();
    } else {
        std::abort();
    }
}

struct CrashCase {
    const char* how;
    int signal;
    const char* reason;

    friend void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.how; }
};

class CrashSignalHandlerTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashSignalHandlerTest, childCrashLeavesOneCompletePayloadAndDiesOfItsSignal) {
    const CrashCase& crash = GetParam();
    TemporaryDirectory temporary;
    const auto pending = temporary / "pending";

    const auto end = testing::runTestInChild("CrashSignalHandlerChild.crashesAsAsked",
                                             {{"CRASH_FOLDER", pending.string()}, {"CRASH_HOW", crash.how}});
    // The handler may not swallow the signal: a child that wrote its payload and then exited
    // normally would fail here.
    EXPECT_EQ(end.signal, crash.signal);

    const auto files = filesIn(pending);
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].extension(), ".json");
    EXPECT_EQ(files[0].filename().string().rfind("crash-", 0), 0U);
    // Equality, not a subset check: the mode must be exactly 0600, so a bit for group or others
    // fails as well.
    EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto payload = nlohmann::json::parse(readFile(files[0]));
    const auto& meta = payload["crashDiagnostics"][0]["diagnosticMetaData"];
    EXPECT_EQ(meta["signal"], crash.signal);
    EXPECT_EQ(meta["terminationReason"], crash.reason);
    EXPECT_EQ(meta["appVersion"], "1.2");
    EXPECT_TRUE(meta["exceptionCode"].is_number_integer());
    // Stamps of one fixed width in UTC sort as text in time order, so comparing strings is enough.
    EXPECT_LE(payload["timeStampBegin"].get<std::string>(), payload["timeStampEnd"].get<std::string>());
    EXPECT_EQ(payload["timeStampEnd"].get<std::string>().size(), std::string("2026-01-05T10:20:30.123Z").size());

    // The trace starts at the crashing code, not in the handler, and names this program by the
    // build id that readelf reports for it.
    const std::string exe = platform::ProcessInfo::executablePath();
    const std::string buildID = testing::readelfBuildID(exe);
    ASSERT_FALSE(buildID.empty());
    const auto& frames = payload["crashDiagnostics"][0]["callStackTree"]["callStacks"][0]["callStackRootFrames"];
    ASSERT_FALSE(frames.empty());
    bool namesThisProgram = false;
    for (const auto& frame : frames) {
        // Frames of system libraries carry other names and are passed over. The empty default
        // covers a frame without a name.
        if (frame.value("binaryName", "") == std::filesystem::path(exe).filename().string()) {
            namesThisProgram = true;
            EXPECT_EQ(frame["binaryUUID"], buildID);
            EXPECT_TRUE(frame["offsetIntoBinaryTextSegment"].is_number_unsigned());
        }
    }
    EXPECT_TRUE(namesThisProgram) << frames.dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignalHandlerTest,
                         ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV (segmentation fault)"},
                                           CrashCase{"abort", SIGABRT, "SIGABRT (abort)"}),
                         [](const auto& info) { return std::string(info.param.how); });

}  // namespace
}  // namespace tovu
