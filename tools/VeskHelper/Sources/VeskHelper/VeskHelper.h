#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "Runtime/LanguageModel.h"

namespace tovu::vesk {

struct Event;

// The body of tovu-vesk: reads request lines until the input ends and answers each with event
// lines, holding at most one loaded model between requests.
class VeskHelper {
public:
    // The program: protocol on the process's standard streams, exit status 0 at end of input.
    static int main();

    // `events` receives event lines, `progress` the two loading lines.
    VeskHelper(std::FILE* events, std::FILE* progress);

    // Request lines longer than this are answered as unreadable and skipped.
    static constexpr std::size_t longestLine = std::size_t(64) << 20;

    // Answers the request lines read from the descriptor `input` until it ends.
    void run(int input);

private:
    void handle(std::string_view line);
    // The held model, loaded from `directory` when none is held.
    LanguageModel& loadedContainer(const std::string& directory);
    std::string generate(LanguageModel& model, std::string_view prompt, std::int64_t maximumTokens);
    // After a failure: the model and every buffer it held go back to the system.
    void dropModel();
    void write(const Event& event);
    void progress(const std::string& line);

    std::FILE* events_;
    std::FILE* progress_;
    std::unique_ptr<LanguageModel> held_;
};

}  // namespace tovu::vesk
