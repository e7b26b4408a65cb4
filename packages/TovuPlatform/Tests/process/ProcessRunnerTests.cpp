/*
 * Runs real programs through runProcess() and checks what comes back: exit status or signal, the
 * merged output, and the flags for a time limit reached or output cut off. The tables hold one
 * program a row, and elapsed time is measured where runProcess() must return early or wait. The
 * programs come from /bin and /usr/bin, so the tests need a Unix system.
 */
#include "TovuPlatform/process/ProcessRunner.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <system_error>

namespace tovu::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessRunnerTest, RunsTheArgumentVectorAndCollectsBothStreams) {
    struct Case {
        const char* name;
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        ProcessRunOptions options;
        int status;
        std::string output;
    };
    ProcessRunOptions withPath;
    withPath.environment["PATH"] = "/only/this:/usr/bin:/bin";
    // Both streams land in one string, so the first row also fixes their order. printf repeats its
    // format for each argument, so "%s|" shows where one argument ends and the next begins. In the
    // UTF-8 row it turns \377 into the lone byte 0xFF, which must come back as U+FFFD (EF BF BD);
    // the expected literal is split because "\xBDb" would take the b as a hex digit.
    const Case cases[] = {
        {"status and both streams in order",
         "/bin/sh",
         {"-c", "echo out; echo err >&2; echo again; exit 3"},
         {},
         3,
         "out\nerr\nagain\n"},
        {"arguments are never a shell's",
         "/usr/bin/printf",
         {"%s|", "a b", "$HOME", "';x", "*"},
         {},
         0,
         "a b|$HOME|';x|*|"},
        {"standard input is empty", "/bin/cat", {}, {}, 0, ""},
        {"environment replaced", "/bin/sh", {"-c", "echo \"$PATH\""}, withPath, 0, "/only/this:/usr/bin:/bin\n"},
        {"ill-formed UTF-8 replaced",
         "/usr/bin/printf",
         {"a\\377b"},
         {},
         0,
         "a\xEF\xBF\xBD"
         "b"},
        {"a program that leaves a writer behind", "/bin/sh", {"-c", "(sleep 3; echo late) & echo now"}, {}, 0, "now\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        ProcessResult result = runProcess(c.executable, c.arguments, c.options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.signaled);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.truncated);
        EXPECT_EQ(result.output, c.output);
        // This bound matters for the last row: its background shell holds the output open for 3
        // seconds, so waiting for the end of the stream instead of the program's exit would take
        // too long.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
}

TEST(ProcessRunnerTest, TimeLimitEndsTheProgramAndWhatItStarted) {
    struct Case {
        const char* name;
        const char* script;
        int signal;
    };
    // An ignored signal stays ignored in child processes, so in the second row the shell and its
    // sleeps all outlast SIGTERM. SIGKILL follows after the grace time, about 300 + 300 ms from
    // the start.
    const Case cases[] = {
        {"ends on SIGTERM", "echo started; sleep 30", SIGTERM},
        {"ignores SIGTERM", "trap '' TERM; echo started; sleep 30 & wait; sleep 30", SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessRunOptions options;
        options.timeLimit = 300ms;
        options.killGrace = 300ms;
        auto started = std::chrono::steady_clock::now();
        ProcessResult result = runProcess("/bin/sh", {"-c", c.script}, options);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(result.timedOut);
        EXPECT_TRUE(result.signaled);
        // For a program ended by a signal, status holds the signal number instead of an exit code.
        EXPECT_EQ(result.status, c.signal);
        EXPECT_EQ(result.output, "started\n");
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, testing::scaled(3s));
    }
}

TEST(ProcessRunnerTest, OutputBeyondTheLimitIsReadAndDropped) {
    ProcessRunOptions options;
    options.outputLimit = 1 << 20;
    // 40 MiB: far beyond any pipe's buffer, so the program ends only if the pipe keeps being read.
    ProcessResult result =
        runProcess("/bin/sh", {"-c", "head -c 41943040 /dev/zero | tr '\\0' x; echo done >&2"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.truncated);
    // The first 1 << 20 = 1,048,576 bytes are kept. The other 39 MiB and the final "done" are
    // dropped without failing the program.
    EXPECT_EQ(result.output, std::string(1 << 20, 'x'));
}

TEST(ProcessRunnerTest, AProgramThatCannotStartThrows) {
    try {
        runProcess("/nonexistent/tool", {"x"});
        FAIL() << "started a missing program";
    } catch (const std::system_error& error) {
        // The error carries the errno value of the failed start, so a caller can tell a missing
        // program from other failures.
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

}  // namespace
}  // namespace tovu::platform
