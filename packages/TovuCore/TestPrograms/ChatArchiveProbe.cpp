// Appends records to one chat file as a separate process, so that tests can kill it with SIGKILL
// at any moment and look at what the file holds.
//     ChatArchiveProbe <vault> <relative path> <first number> <seed>
// Learns the chat from its file, then appends shown messages "<number>:" followed by filler of a
// random length (mostly under 2 KiB, one in sixteen up to 64 KiB, which a kill is likelier to tear), numbers counting
// up from <first number>. After each append returns it writes the number and a line feed to standard output. Runs until
// it is killed.
//     ChatArchiveProbe <vault> --begin
// Begins new chats one after another instead, writing each one's file name and a line feed once its
// begin returned.
#include "TovuCore/AgentChat/ChatArchive.h"

#include <unistd.h>

#include <iostream>
#include <random>
#include <string>

int main(int argc, char** argv) {
    using namespace tovu;
    if (argc == 3 && std::string(argv[2]) == "--begin") {
        ChatArchive archive(argv[1]);
        for (;;) {
            const ChatHeader header{1, platform::Uuid::random(), "Chat", "gpt-5", Date::now(), "", ChatScope::vault()};
            const auto name = archive.begin(header).filename().string() + "\n";
            if (::write(STDOUT_FILENO, name.data(), name.size()) != static_cast<ssize_t>(name.size())) return 1;
        }
    }
    if (argc != 5) {
        std::cerr << "usage: ChatArchiveProbe <vault> <relative path> <first number> <seed>\n"
                     "       ChatArchiveProbe <vault> --begin\n";
        return 2;
    }
    ChatArchive archive(argv[1]);
    const auto chat = archive.readRelativePath(argv[2]);
    if (!chat) {
        std::cerr << "no chat at " << argv[2] << "\n";
        return 1;
    }
    std::mt19937 random(static_cast<unsigned>(std::stoul(argv[4])));
    for (unsigned long number = std::stoul(argv[3]);; ++number) {
        ChatShownMessage message;
        message.id = platform::Uuid::random();
        message.text = std::to_string(number) + ":" +
                       std::string(random() % 16 == 0 ? random() % (64 * 1024) : random() % 2048, 'x');
        message.writtenAt = Date::now();
        archive.append(ChatRecord{message}, chat->id(), [&] { return chat->header; });
        const auto ack = std::to_string(number) + "\n";
        if (::write(STDOUT_FILENO, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) return 1;
    }
}
