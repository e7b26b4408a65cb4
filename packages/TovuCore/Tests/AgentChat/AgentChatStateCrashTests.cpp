#include "TovuCore/AgentChat/ChatArchive.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "KilledProbe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <set>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Reads every chat file of a chats folder as an outside reader would: the lines that are not JSON
// (torn by a kill), the transcript messages written twice into one file, and the names of the
// questions and replies shown.
constexpr const char* chatReader = R"(import json, os, sys
folder = sys.argv[1]
torn, duplicates, asked, answered = 0, [], [], []
for name in sorted(os.listdir(folder)):
    if not name.endswith('.jsonl'):
        continue
    seen = set()
    with open(os.path.join(folder, name), 'rb') as file:
        for line in file.read().split(b'\n'):
            if not line:
                continue
            try:
                record = json.loads(line)
            except ValueError:
                torn += 1
                continue
            if record.get('record') == 'transcript':
                key = json.dumps(record, sort_keys=True)
                if key in seen:
                    duplicates.append(name + ': ' + key[:120])
                seen.add(key)
            elif record.get('record') == 'shown':
                word = record.get('text', '').split(' ')[0]
                (asked if record.get('role') == 'user' else answered).append(word)
print(json.dumps({'torn': torn, 'duplicates': duplicates, 'asked': asked, 'answered': answered}))
)";

// A probe runs scripted chats through the controller and is killed at seeded moments, 200 times;
// each run loads what the runs before it left and goes on with those chats. Every chat file still
// loads, each question whose turn ended is there with its reply, and no chat file holds a
// transcript message twice: a continued chat writes only the messages after those it loaded.
TEST(AgentChatStateCrash, ChatsSurviveAKillAtAnyMomentAndContinueWithoutRepeating) {
    testing::TemporaryDirectory folder;
    const fs::path vault = folder.path() / "Vault";
    const fs::path settings = folder.path() / "prefs";
    fs::create_directories(vault);
    fs::create_directories(settings);
    std::ofstream(vault / "Roof.md") << "# Roof\n\nThe gutter leaks.\n";
    const fs::path reader = folder.path() / "chat_reader.py";
    std::ofstream(reader) << chatReader;

    // What the outside reader finds now; a repeated message fails the test at once, since every
    // later run would copy more of it.
    const auto readChats = [&] {
        const auto read = testing::runCommand("python3 '" + reader.string() + "' '" + (vault / "Chats").string() + "'");
        EXPECT_TRUE(read.succeeded);
        auto found = nlohmann::json::parse(read.succeeded ? read.output : "{}");
        EXPECT_TRUE(found["duplicates"].empty()) << found["duplicates"].dump(1);
        return found;
    };

    const auto seed = static_cast<unsigned>(std::random_device()());
    std::cout << "seed " << seed << "\n";
    std::mt19937 random(seed);
    std::set<std::string> acknowledged;
    // Two hundred runs, and more while fewer than two hundred questions were acknowledged: on a
    // loaded machine a probe gets less far before its kill.
    for (int run = 0; run < 200 || (acknowledged.size() <= 200 && run < 600); ++run) {
        const std::string probeSeed = std::to_string(random());
        // Most runs are killed in a turn; some while the process starts or loads its chats.
        const bool inATurn = random() % 8 != 0;
        const auto delay = std::chrono::microseconds(random() % 60'000);
        const auto probe = testing::runAndKill(
            {TOVU_CHAT_CONTROLLER_PROBE, vault.string(), settings.string(), std::to_string(run), probeSeed}, inATurn,
            delay);
        EXPECT_TRUE(probe.killed) << "run " << run << " ended by itself";
        acknowledged.insert(probe.lines.begin(), probe.lines.end());
        if (run % 25 == 24 && fs::exists(vault / "Chats")) {
            ASSERT_TRUE(readChats()["duplicates"].empty()) << "after run " << run;
        }
    }

    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(vault / "Chats")) {
        if (entry.path().extension() != ".jsonl") continue;
        ++files;
        EXPECT_TRUE(ChatArchive(vault).readAt(entry.path())) << entry.path() << " no longer loads";
    }
    EXPECT_EQ(ChatArchive(vault).list().size(), files);

    const auto found = readChats();
    ASSERT_TRUE(found.contains("asked"));
    const auto asked = found["asked"].get<std::vector<std::string>>();
    const auto answered = found["answered"].get<std::vector<std::string>>();
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), asked.size()) << "a question shown twice";
    const std::set<std::string> askedSet(asked.begin(), asked.end()), answeredSet(answered.begin(), answered.end());
    EXPECT_GT(acknowledged.size(), 200u);
    for (const auto& name : acknowledged) {
        EXPECT_TRUE(askedSet.count(name)) << name << " was lost";
        EXPECT_TRUE(answeredSet.count("a" + name.substr(1))) << "the reply to " << name << " was lost";
    }
    // At most the record being written when a run was killed is torn.
    EXPECT_LE(found["torn"].get<int>(), 200);
    std::cout << acknowledged.size() << " turns ended, " << asked.size() << " questions in " << files << " chat files, "
              << found["torn"].get<int>() << " torn lines\n";
}

}  // namespace
}  // namespace tovu
