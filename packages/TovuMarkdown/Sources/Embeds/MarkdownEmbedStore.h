#pragma once

#include "TovuMarkdown/Embeds/MarkdownRecordingEmbed.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovu {

// One editor's memory of its embeds: which file each "![[target]]" names (through hooks its owner
// sets), which audio embeds are recordings, and how tall each embed's block is.
//
// Contract:
// - Main thread only, no locks. The hooks may be set or replaced at any time; an unset hook
//   answers none or false.
// - A non-note target is resolved once: the answer, none included, is kept until forget(),
//   forgetUnresolved() or reset(). Without a `resolve` hook nothing is kept, so a hook set later is
//   asked. Note targets are asked of `resolveNote` every time and never kept.
// - `describeRecording` may answer on any thread; the store only holds it.
// - Heights are kept until reset(), so an embed keeps its size across restyles.
class MarkdownEmbedStore {
public:
    using Describer = std::function<void(const std::filesystem::path& recording,
                                         std::function<void(std::optional<MarkdownRecordingEmbed>)> completion)>;

    std::function<std::optional<std::filesystem::path>(const std::string& target)> resolve;
    std::function<void(const std::string& target)> onHeightChange;
    std::function<std::optional<std::filesystem::path>(const std::string& target)> resolveNote;
    std::function<bool()> knowsEveryNote;
    std::function<bool(const std::filesystem::path& file)> recognizesRecording;
    Describer describeRecording;

    std::optional<std::filesystem::path> url(const std::string& target);
    // Whether a link or embed target names a note that does not exist: only when the owner's note
    // list is complete, and for a file name only when the file does not resolve.
    bool isMissingNote(const std::string& target);
    // The file an attachment link names, none when the link names a note or no file.
    std::optional<std::filesystem::path> attachmentURL(const std::string& link);
    // The file name a link destination names: the text before its first "|" or "#", trimmed of
    // spaces and tabs, when its extension is 1 to 8 ASCII letters and digits and not "md".
    static std::optional<std::string> fileName(std::string_view link);

    // Whether a resolved audio target was recognised as a recording.
    bool isRecording(std::string_view target) const { return recordingSources_.contains(target); }

    double height(const std::string& target, MarkdownEmbedKind kind) const;
    // Keeps a block view's height (whole points, at least 24); true when the kept height changed
    // by more than half a point, which `onHeightChange` is told.
    bool setHeight(double height, const std::string& target);

    void forget(const std::string& target);
    // Drops every remembered failure and answers those targets.
    std::set<std::string> forgetUnresolved();
    void reset();

    static double defaultHeight(MarkdownEmbedKind kind);
    static constexpr double recordingHeight = 96;

private:
    std::map<std::string, double, std::less<>> heights_;
    std::set<std::string, std::less<>> recordingSources_;
    std::map<std::string, std::optional<std::filesystem::path>, std::less<>> resolved_;
};

}  // namespace tovu
