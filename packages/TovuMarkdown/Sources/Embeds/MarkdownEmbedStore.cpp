/*
 * Answers which file an embed target stands for and how tall its block is, asking the owner's
 * hooks and remembering what they say about files. The checks for missing notes and attachment
 * links end in url(), so they share its memory, failures included. The recording mark is set when
 * a target first resolves and is dropped together with that entry; heights are kept apart and
 * outlast forget().
 */
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"

#include "TovuMarkdown/Model/MarkdownLinkDestination.h"

#include <cmath>

namespace tovu {
std::optional<std::filesystem::path> MarkdownEmbedStore::url(const std::string& target) {
    const auto kind = MarkdownEmbedKinds::of(target);
    if (kind == MarkdownEmbedKind::note) return resolveNote ? resolveNote(target) : std::nullopt;
    // A remembered failure is an entry that holds no path, so it returns here too and the hook is
    // not asked again.
    if (const auto known = resolved_.find(target); known != resolved_.end()) return known->second;
    if (!resolve) return std::nullopt;
    auto result = resolve(target);
    resolved_[target] = result;
    if (result && kind == MarkdownEmbedKind::audio && recognizesRecording && recognizesRecording(*result)) {
        recordingSources_.insert(target);
    }
    return result;
}

bool MarkdownEmbedStore::isMissingNote(const std::string& target) {
    if (target.starts_with('#')) return false;
    if (!resolveNote || !knowsEveryNote || !knowsEveryNote()) return false;
    if (resolveNote(target)) return false;
    // Without a file name the target can just be a note, so "Plan" is missing at this point, while
    // "plan.pdf" is still tried as a file.
    const auto file = fileName(target);
    if (!file) return true;
    if (!resolve) return false;
    return !url(*file);
}

std::optional<std::filesystem::path> MarkdownEmbedStore::attachmentURL(const std::string& link) {
    const auto file = fileName(link);
    if (!file || !resolve) return std::nullopt;
    // A note wins over a file: the note hook gets the whole link, url() the file name taken from
    // it.
    if (resolveNote && resolveNote(link)) return std::nullopt;
    return url(*file);
}

std::optional<std::string> MarkdownEmbedStore::fileName(std::string_view link) {
    return MarkdownLinkDestination::fileName(link);
}

double MarkdownEmbedStore::defaultHeight(MarkdownEmbedKind kind) {
    switch (kind) {
        case MarkdownEmbedKind::image:
            return 72;
        case MarkdownEmbedKind::audio:
            return 74;
        case MarkdownEmbedKind::video:
            return 200;
        case MarkdownEmbedKind::pdf:
            return 260;
        case MarkdownEmbedKind::file:
            return 44;
        case MarkdownEmbedKind::note:
            return 52;
    }
    return 44;
}

double MarkdownEmbedStore::height(const std::string& target, MarkdownEmbedKind kind) const {
    if (const auto kept = heights_.find(target); kept != heights_.end()) return kept->second;
    if (recordingSources_.contains(target)) return recordingHeight;
    return defaultHeight(kind);
}

bool MarkdownEmbedStore::setHeight(double height, const std::string& target) {
    if (!std::isfinite(height)) return false;
    const double rounded = std::max(std::round(height), 24.0);
    const auto kept = heights_.find(target);
    // Kept heights are at least 24, so -1 makes a first height count as a change. With 72 kept,
    // 72.4 rounds to 72 and changes nothing, while 72.6 becomes 73 and is reported.
    const double old = kept == heights_.end() ? -1 : kept->second;
    if (std::abs(rounded - old) <= 0.5) return false;
    heights_[target] = rounded;
    if (onHeightChange) onHeightChange(target);
    return true;
}

void MarkdownEmbedStore::forget(const std::string& target) {
    resolved_.erase(target);
    // If the mark stayed, a target that next resolves to an ordinary audio file would still get
    // recordingHeight.
    recordingSources_.erase(target);
}

std::set<std::string> MarkdownEmbedStore::forgetUnresolved() {
    std::set<std::string> targets;
    for (auto it = resolved_.begin(); it != resolved_.end();) {
        if (it->second) {
            ++it;
            continue;
        }
        targets.insert(it->first);
        it = resolved_.erase(it);
    }
    return targets;
}

void MarkdownEmbedStore::reset() {
    heights_.clear();
    resolved_.clear();
    recordingSources_.clear();
}

}  // namespace tovu
