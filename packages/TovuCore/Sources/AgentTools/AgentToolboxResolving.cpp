// Turning the ways models name a note into one existing note.
#include "TovuCore/AgentTools/AgentToolbox.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/WikilinkCandidates.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <sys/stat.h>

#include <algorithm>

namespace tovu {

namespace {

namespace fs = std::filesystem;

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A reference compared with every name, title and path of a vault: its canonical and lower-cased
// forms are made once, so each comparison costs the other text's length, not the reference's, and
// a long reference is not normalised again for every note. ASCII texts, nearly every path, are
// compared without ICU.
class Reference {
public:
    explicit Reference(std::string_view text)
        : text_(text),
          ascii_(isASCII(text)),
          canonical_(ascii_ ? std::string(text) : platform::nfc(text)),
          folded_(ascii_ ? platform::lowercasedASCII(text) : platform::nfc(platform::lowercased(text))) {}

    bool ascii() const { return ascii_; }
    std::size_t size() const { return text_.size(); }

    // Canonically equivalent.
    bool equals(std::string_view other) const {
        if (ascii_ && isASCII(other)) return other == text_;
        return platform::nfc(other) == canonical_;
    }

    // Equal under full lower-casing and canonical equivalence.
    bool equalsWithoutCase(std::string_view other) const {
        if (ascii_ && isASCII(other)) {
            return other.size() == text_.size() &&
                   std::equal(other.begin(), other.end(), text_.begin(), [](char x, char y) {
                       const auto lower = [](char c) {
                           return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                       };
                       return lower(x) == lower(y);
                   });
        }
        return platform::nfc(platform::lowercased(other)) == folded_;
    }

private:
    std::string_view text_;
    bool ascii_;
    std::string canonical_;
    std::string folded_;
};

std::string_view fileStem(std::string_view path) {
    const auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return std::string(text.substr(first, last - first + 1));
}

// The percent-decoded value of the first "file" query item of an "obsidian" link.
std::optional<std::string> obsidianFile(const std::string& text) {
    const auto url = platform::URL::parse(text);
    if (!url || text.compare(0, 9, "obsidian:") != 0) return std::nullopt;
    const auto question = text.find('?');
    if (question == std::string::npos) return std::nullopt;
    auto query = std::string_view(text).substr(question + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto item = query.substr(0, amp);
        const auto equals = item.find('=');
        if (item.substr(0, equals) == "file") {
            if (equals == std::string_view::npos) return std::nullopt;
            return platform::removingPercentEncoding(item.substr(equals + 1));
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<NoteFile> AgentToolbox::existingNote(const std::string& exactPath) const {
    if (!isNote(exactPath)) return std::nullopt;
    for (const auto piece : vault_paths::components(exactPath)) {
        if (piece.front() == '.') return std::nullopt;
    }
    const auto url = noteStore_.rootURL() / exactPath;
    auto checked = url;
    auto checkedPath = exactPath;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(url, error))) {
        // A note held only in the cloud is known by its placeholder beside it.
        const auto name = url.filename().string();
        checked = url.parent_path() / platform::cloudPlaceholderName(name);
        const auto slash = exactPath.rfind('/');
        checkedPath = (slash == std::string::npos ? std::string() : exactPath.substr(0, slash + 1)) +
                      platform::cloudPlaceholderName(name);
    }
    const auto root = fs::canonical(noteStore_.rootURL(), error);
    if (error) return std::nullopt;
    const auto status = fs::symlink_status(checked, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    const auto canonical = fs::canonical(checked, error);
    // Refuses doubled slashes, links on the way and names that only match without letter case.
    if (error || canonical.string() != root.string() + "/" + checkedPath) return std::nullopt;
    try {
        return noteStore_.noteAt(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<NoteFile> AgentToolbox::newestExistingNote(const std::vector<std::string>& paths) const {
    std::optional<NoteFile> newest;
    for (const auto& path : paths) {
        auto note = existingNote(path);
        if (!note) continue;
        if (!newest || newest->modifiedAt < note->modifiedAt) newest = std::move(note);
    }
    return newest;
}

std::shared_ptr<const SearchIndex> AgentToolbox::linkIndex() const {
    if (searchIndex_) return searchIndex_;
    return WikilinkCandidates::existingIndex(noteStore_.rootURL());
}

std::optional<NoteFile> AgentToolbox::resolve(const std::string& text) {
    if (auto note = existingNote(text)) return note;
    const Reference reference(text);
    if (const auto index = linkIndex()) {
        std::vector<std::string> byName;
        std::vector<std::string> byPath;
        index->visitIndexedPaths([&](std::string_view path) {
            const auto stem = fileStem(path);
            // An ASCII text equals another without letter case only at the same length, and
            // nearly every path is ASCII: most paths are passed over here without a copy.
            const bool asciiPath = reference.ascii() && isASCII(path);
            if ((!asciiPath || stem.size() == reference.size()) && reference.equalsWithoutCase(stem))
                byName.emplace_back(path);
            if ((!asciiPath || path.size() == reference.size()) && reference.equalsWithoutCase(path))
                byPath.emplace_back(path);
        });
        // The index lists its paths in no set order; sorted, equal dates choose alike every time.
        std::sort(byName.begin(), byName.end());
        std::sort(byPath.begin(), byPath.end());
        if (auto note = newestExistingNote(byName)) return note;
        if (auto note = newestExistingNote(byPath)) return note;
    }
    const auto notes = listEveryNote();
    for (const auto& note : notes) {
        if (reference.equals(note.relativePath)) return note;
    }
    for (const auto& note : notes) {
        if (reference.equalsWithoutCase(note.title)) return note;
    }
    for (const auto& note : notes) {
        if (reference.equalsWithoutCase(note.relativePath)) return note;
    }
    return std::nullopt;
}

std::optional<NoteFile> AgentToolbox::resolveLoosely(const std::string& reference) {
    auto text = trimmed(reference);
    if (const auto file = obsidianFile(text)) text = *file;
    if (text.size() >= 4 && text.starts_with("[[") && text.ends_with("]]")) {
        text = text.substr(2, text.size() - 4);
        if (const auto bar = text.find('|'); bar != std::string::npos) text.resize(bar);
        if (const auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    }
    if (text.starts_with("./") || text.starts_with("/")) {
        // Dots and slashes that follow go too; "../" is left alone.
        text.erase(0, text.find_first_not_of("./"));
    }
    if (text.empty()) return std::nullopt;
    if (auto note = existingNote(text + ".md")) return note;
    return resolve(text);
}

}  // namespace tovu
