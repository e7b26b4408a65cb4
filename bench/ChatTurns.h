#pragma once

#include "TovuCore/Agent/ChatArchive.h"
#include "TovuCore/Agent/ChatRecords.h"
#include "TovuCore/Notes/NoteFile.h"

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// What the chat benchmarks share: the cores they pin to, and chat files' contents at real sizes
// (prose, headers, whole turns, whole files).
namespace tovu::bench {

// The cores both sides of a comparison run on; the machine is shared, so not all of them.
constexpr int firstCore = 8;
constexpr int coreCount = 4;

inline void pinToBenchCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core = firstCore; core < firstCore + coreCount; ++core) CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

inline const std::string words[] = {"plan",   "meeting", "garden", "notes", "review", "budget", "travel",  "draft",
                                    "recipe", "project", "ideas",  "call",  "weekly", "book",   "reading", "house"};

inline std::string prose(std::mt19937& random, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += words[random() % std::size(words)];
        text += random() % 12 == 0 ? ".\n" : " ";
    }
    return text;
}

inline ChatHeader header(std::mt19937& random, Date createdAt) {
    return ChatHeader{1,         platform::Uuid::random(), prose(random, 30), "gpt-5",
                      createdAt, prose(random, 2000),      ChatScope::vault()};
}

// A turn's records as the chat controller writes them: the question shown and sent, a tool call
// with an 8 KB result, the reply, its timing.
inline std::vector<ChatRecord> turn(std::mt19937& random, Date at) {
    ChatShownMessage question;
    question.id = platform::Uuid::random();
    question.text = prose(random, 200);
    question.writtenAt = at;
    auto reply = question;
    reply.id = platform::Uuid::random();
    reply.role = ChatShownMessage::Role::assistant;
    reply.text = prose(random, 1500);
    reply.toolsUsed = {"search_notes", "read_file"};
    reply.citations = {AgentCitation{NoteFile::identifier("Plan.md"), "Work/Plan.md", "Plan", true, std::nullopt}};
    AgentTurnTiming timing;
    timing.turnID = platform::Uuid::random();
    timing.startedAt = at;
    timing.seconds = 4.2;
    timing.modelCalls = {
        AgentTurnTiming::ModelCall{at, 2.1, "gpt-5", "gpt-5", AgentTokenUsage{9000, 4000, 300, 120}, 1, std::nullopt}};
    timing.tools = {AgentTurnTiming::ToolRun{"read_file", at, 0.02, 8000, false}};
    return {
        ChatRecord{question},
        ChatRecord{AgentMessage{AgentMessage::User{question.text}}},
        ChatRecord{AgentMessage{AgentMessage::Assistant{
            std::nullopt, {AgentToolCall{"call_1", "read_file", "{\"path\":\"Work/Plan.md\"}"}}}}},
        ChatRecord{AgentMessage{AgentMessage::ToolResult{"call_1", "read_file", prose(random, 8000), {}}}},
        ChatRecord{AgentMessage{AgentMessage::Assistant{reply.text, {}}}},
        ChatRecord{reply},
        ChatRecord{timing},
    };
}

// `count` chat files of about `bytes` each in the archive's chats folder under `root`, an hour
// apart from 1.7e9, each a header and whole turns; the same for the same seed.
inline void writeChats(const std::filesystem::path& root, int count, std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    ChatArchive archive(root);
    const Date start = Date::fromUnix(1.7e9);
    std::filesystem::create_directories(archive.folderURL());
    for (int chat = 0; chat < count; ++chat) {
        const auto made = header(random, start.addingSeconds(chat * 3600.0));
        std::string text = chatRecordLine(ChatRecord{made});
        Date at = made.createdAt;
        while (text.size() < bytes) {
            for (const auto& record : turn(random, at)) text += chatRecordLine(record);
            at = at.addingSeconds(60);
        }
        std::ofstream(archive.folderURL() / (ChatArchive::timestamp(made.createdAt) + ".jsonl"), std::ios::binary)
            << text;
    }
}

}  // namespace tovu::bench
