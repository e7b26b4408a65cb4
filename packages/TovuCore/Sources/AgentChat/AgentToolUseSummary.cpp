#include "TovuCore/AgentChat/AgentToolUseSummary.h"

#include <cctype>
#include <map>
#include <string_view>

namespace tovu {

std::string AgentToolUseSummary::displayName(const std::string& toolName) {
    static const std::map<std::string_view, std::string_view>& labels =
        *new std::map<std::string_view, std::string_view>{
            {"web_search", "Searched the web"},
            {"search_notes", "Searched notes"},
            {"search", "Searched notes"},
            {"search_text", "Searched text"},
            {"glob_files", "Found files"},
            {"list_directory", "Listed a folder"},
            {"file_info", "Checked file details"},
            {"read_file", "Read a file"},
            {"read_note", "Read a file"},
            {"read_attachment", "Viewed an attachment"},
            {"list_recent_notes", "Listed recent notes"},
            {"list_versions", "Listed versions"},
            {"read_version", "Read a version"},
            {"restore_version", "Restored a version"},
            {"enrich_rich_link", "Built a rich link"},
            {"find_place", "Found a place"},
            {"read_web_page", "Read a web page"},
            {"create_note", "Created a note"},
            {"append_to_note", "Added to a note"},
            {"edit_file", "Edited a file"},
            {"write_file", "Wrote a file"},
            {"create_directory", "Created a folder"},
            {"copy_file", "Copied a file"},
            {"move_file", "Moved a file"},
            {"delete_file", "Deleted a file"},
            {"apply_file_changes", "Changed files"},
        };
    if (const auto found = labels.find(toolName); found != labels.end()) return std::string(found->second);
    // Word by word: the first letter of each word upper case, the rest lower case.
    std::string label;
    bool wordStart = true;
    for (const char c : toolName) {
        const char character = c == '_' ? ' ' : c;
        const auto byte = static_cast<unsigned char>(character);
        if (character == ' ') {
            label += ' ';
            wordStart = true;
        } else {
            label += static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
            wordStart = false;
        }
    }
    return label;
}

std::vector<AgentToolUseSummary> AgentToolUseSummary::grouped(const std::vector<std::string>& toolNames) {
    std::vector<AgentToolUseSummary> summaries;
    std::map<std::string, std::size_t> indexByLabel;
    for (const auto& tool : toolNames) {
        auto label = displayName(tool);
        const auto [found, inserted] = indexByLabel.try_emplace(label, summaries.size());
        if (inserted) summaries.push_back(AgentToolUseSummary{std::move(label), 0});
        ++summaries[found->second].count;
    }
    return summaries;
}

}  // namespace tovu
