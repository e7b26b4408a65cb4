// The tools that read the vault: lines of a file, file facts, listings, text search and ranked
// note search.
#include "TovuCore/AgentTools/AgentToolbox.h"

#include "TovuCore/AgentTools/AgentToolArguments.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Normalization.h"

#include <algorithm>
#include <limits>
#include <set>

namespace tovu {

using namespace AgentToolArguments;

namespace {

int clampedToInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (const auto& piece : pieces) {
        if (!text.empty()) text += separator;
        text += piece;
    }
    return text;
}

std::string trimmedLowercased(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return platform::lowercased(text.substr(first, last - first + 1));
}

}  // namespace

std::string AgentToolbox::readFile(const std::string& path, std::int64_t startLine, std::int64_t lineCount,
                                   const platform::Uuid& turnID) {
    const auto read = writer_->fileStore().readText(path, clampedToInt(startLine), clampedToInt(lineCount));
    citeFileIfNote(read.path, true, turnID);
    std::string text = "path: " + shown(read.path, turnID) + "\nexpected_revision: " + read.revision.rawValue +
                       "\nlines: " + std::to_string(read.startLine) + "-" + std::to_string(read.endLine) + " of " +
                       std::to_string(read.totalLines) + "\n\n" + read.content;
    if (read.isTruncated) {
        text += "\n\n[truncated; call read_file with start_line " + std::to_string(read.endLine + 1) + " to continue]";
    }
    return text;
}

std::string AgentToolbox::runReadFile(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<ReadArguments>(call);
    const auto startLine = arguments.start_line.value_or(1);
    const auto lineCount = arguments.line_count.value_or(400);
    try {
        return readFile(arguments.path, startLine, lineCount, turnID);
    } catch (const std::exception&) {
        // A title or a path without ".md" still finds its note; otherwise the read's own error.
        const auto note = resolveLoosely(arguments.path);
        if (!note) throw;
        return readFile(note->relativePath, startLine, lineCount, turnID);
    }
}

std::string AgentToolbox::runLegacyReadNote(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<LegacyNoteArguments>(call);
    const auto note = resolve(arguments.note);
    if (!note) return "tool_error: there is no note called " + shownPathInMessage(arguments.note);
    return readFile(note->relativePath, 1, 400, turnID);
}

namespace {

// One entry's line, "<shown path> — <kind>, <size> bytes [<capabilities>] …", appended to `text`;
// the path is shown after `shownPrefix`, and the vault's root as that prefix or "/".
void appendInfo(std::string& text, const VaultFileInfo& info, std::string_view shownPrefix,
                const platform::TimeZone& zone) {
    if (!info.path.empty()) {
        text += shownPrefix;
        text += info.path;
    } else {
        text += shownPrefix.empty() ? std::string_view("/") : shownPrefix;
    }
    text += " \xE2\x80\x94 ";
    text += info.kind == VaultFileKind::file        ? "file"
            : info.kind == VaultFileKind::directory ? "directory"
                                                    : "symbolic_link";
    text += ", ";
    text += std::to_string(info.size);
    text += " bytes [";
    std::string_view separator;
    for (const auto& [holds, name] : {std::pair{info.isReadable, "read"}, std::pair{info.isTextEditable, "text-edit"},
                                      std::pair{info.isManageable, "manage"}}) {
        if (!holds) continue;
        text += separator;
        text += name;
        separator = ",";
    }
    text += ']';
    if (info.createdAt) text += " created=" + AgentToolbox::timestamp(*info.createdAt, zone);
    if (info.modifiedAt) text += " modified=" + AgentToolbox::timestamp(*info.modifiedAt, zone);
    if (info.revision) text += " expected_revision=" + info.revision->rawValue;
}

// The entries' lines, one a line.
std::string infoLines(const std::vector<VaultFileInfo>& entries, std::string_view shownPrefix,
                      const platform::TimeZone& zone) {
    std::string text;
    text.reserve(entries.size() * 128);
    for (const auto& entry : entries) {
        if (!text.empty()) text += '\n';
        appendInfo(text, entry, shownPrefix, zone);
    }
    return text;
}

// Characters (grapheme clusters) of a text; ASCII without a carriage return has one a byte.
std::int64_t charactersOf(std::string_view text) {
    const bool plain =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    return static_cast<std::int64_t>(plain ? text.size() : platform::graphemeCount(text));
}

// What ends a listing that does not fit: how much was shown, where the rest begins, and how to see
// it with what the tools take (list_directory takes only a path, glob_files a pattern).
std::string listingCutNotice(std::size_t kept, std::size_t total, std::string_view next, std::string_view folder) {
    const std::string example(platform::graphemePrefix(next, 1));
    std::string text = "\n\n[cut to the first " + std::to_string(kept) + " of " + std::to_string(total) +
                       " entries; list_directory takes only path. The rest, from \"" + shownPathInMessage(next) +
                       "\" on: glob_files with ";
    if (!folder.empty()) text += "path \"" + shownPathInMessage(folder) + "\" and ";
    text += "a pattern for the start of their names, such as \"" + example +
            "*\" (it finds files), or list_directory of a subfolder]";
    return text;
}

// The listing's lines that fit in `cap` characters with the notice after them, or all of them
// when they fit without it. The lines beyond are never made: a folder of thousands of entries
// costs what the cut keeps of it, not what it would be whole.
// No entry's line is shorter: a path, " — ", a kind, a size, " bytes [", "]" and " modified="
// with a moment of 20 characters make at least 50.
constexpr std::int64_t shortestLine = 40;

std::string cutListing(const VaultDirectoryListing& listing, std::string_view shownPrefix,
                       const platform::TimeZone& zone, std::int64_t cap, std::string_view folder) {
    const auto& entries = listing.entries;
    const auto total = listing.total;
    const auto reserve = charactersOf(listingCutNotice(total, total, std::string(100, 'x'), folder));
    std::string text, line;
    // Bytes bound the characters from above: a listing whose bytes fit is never counted, and a
    // larger one only from where its bytes stop fitting.
    std::int64_t characters = 0;
    bool counted = false;
    std::size_t kept = 0, keptBytes = 0, index = 0;
    for (; index < entries.size(); ++index) {
        line.clear();
        appendInfo(line, entries[index], shownPrefix, zone);
        const std::int64_t separator = index == 0 ? 0 : 1;
        if (!counted && characters + static_cast<std::int64_t>(line.size()) + separator > cap - reserve) {
            characters = charactersOf(text);
            counted = true;
        }
        const auto length = (counted ? charactersOf(line) : static_cast<std::int64_t>(line.size())) + separator;
        if (characters + length > cap) break;
        if (index != 0) text += '\n';
        text += line;
        characters += length;
        if (characters <= cap - reserve) {
            kept = index + 1;
            keptBytes = text.size();
        }
    }
    if (index == entries.size() && !listing.next) return text;
    text.resize(keptBytes);
    // The first entry left out: one of those described, or the one after them.
    const auto& next = kept < entries.size() ? entries[kept].path : *listing.next;
    const auto slash = next.rfind('/');
    text += listingCutNotice(kept, total, slash == std::string::npos ? next : next.substr(slash + 1), folder);
    return text;
}

}  // namespace

std::string AgentToolbox::formatInfo(const VaultFileInfo& info, const platform::Uuid& turnID,
                                     const platform::TimeZone& zone) const {
    std::string line;
    appendInfo(line, info, prefix(turnID), zone);
    return line;
}

std::string AgentToolbox::runFileInfo(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<RequiredPathArguments>(call);
    return formatInfo(writer_->fileStore().fileInfo(arguments.path), turnID, timeZone());
}

std::string AgentToolbox::runListDirectory(const AgentToolCall& call, const platform::Uuid& turnID,
                                           std::optional<std::int64_t> outputCap) {
    const auto arguments = decode<PathArguments>(call);
    const auto turnPrefix = prefix(turnID);
    if (!outputCap) {
        const auto entries = writer_->fileStore().listDirectory(arguments.path.value_or(""));
        if (entries.empty()) return "Directory is empty.";
        return infoLines(entries, turnPrefix, timeZone());
    }
    // Described are only as many entries as could fit: more lines than that are longer than the cap.
    const auto listing = writer_->fileStore().listDirectory(
        arguments.path.value_or(""),
        static_cast<std::size_t>(std::max<std::int64_t>(*outputCap, 0) / shortestLine + 1));
    if (listing.total == 0) return "Directory is empty.";
    // The folder as the model named it, after the turn's prefix: what glob_files takes as its path.
    std::string folder = arguments.path.value_or("");
    if (folder == "/") folder.clear();
    folder =
        folder.empty() ? (turnPrefix.empty() ? "" : turnPrefix.substr(0, turnPrefix.size() - 1)) : turnPrefix + folder;
    return cutListing(listing, turnPrefix, timeZone(), *outputCap, folder);
}

std::string AgentToolbox::runGlobFiles(const AgentToolCall& call, const platform::Uuid& turnID,
                                       const platform::CancellationToken& token) {
    const auto arguments = decode<GlobArguments>(call);
    const auto limit = static_cast<int>(std::clamp<std::int64_t>(arguments.limit.value_or(200), 1, 1000));
    const auto matches = writer_->fileStore().globFiles(arguments.pattern, arguments.path.value_or(""), limit, token);
    if (matches.empty()) return "No file paths matched \"" + shownPathInMessage(arguments.pattern) + "\".";
    auto text = infoLines(matches, prefix(turnID), timeZone());
    if (static_cast<int>(matches.size()) >= limit)
        text += "\n\n[result limit reached; narrow path or pattern to continue]";
    return text;
}

std::string AgentToolbox::runListRecent(const AgentToolCall& call, const platform::Uuid& turnID) {
    std::int64_t limit = 20;
    try {
        limit = decode<LimitArguments>(call).limit.value_or(20);
    } catch (const AgentToolError&) {
        // This tool goes on with its default rather than fail on its arguments.
    }
    limit = std::clamp<std::int64_t>(limit, 1, 100);
    const auto notes = listEveryNote();
    if (notes.empty()) return "This vault has no notes yet.";
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < notes.size() && static_cast<std::int64_t>(index) < limit; ++index) {
        lines.push_back(shown(notes[index].relativePath, turnID) + " \xE2\x80\x94 " + notes[index].title);
    }
    return joined(lines, "\n");
}

std::string AgentToolbox::runSearchText(const AgentToolCall& call, const platform::Uuid& turnID,
                                        const platform::CancellationToken& token) {
    const auto arguments = decode<TextSearchArguments>(call);
    if (arguments.regex.value_or(false) && arguments.query.size() > maximumRegexBytes) {
        throw AgentToolError::beyondBound(
            "search_text", "search_text takes a regular expression of at most " + std::to_string(maximumRegexBytes) +
                               " bytes, and this one has " + std::to_string(arguments.query.size()) +
                               ": use a shorter expression, or search for the exact text with regex false");
    }
    std::optional<std::vector<std::string>> paths = arguments.paths;
    if (paths && paths->empty()) paths.reset();
    const auto result = writer_->fileStore().searchTextResult(
        arguments.query, arguments.path.value_or(""), paths, arguments.glob, arguments.regex.value_or(false),
        arguments.case_sensitive.value_or(false), clampedToInt(arguments.limit.value_or(100)), token);
    const auto turnPrefix = prefix(turnID);
    // Its matches in that file, and in the files after it, are unknown: an answer without them
    // would read as "nothing more matched".
    if (result.gaveUpOn) {
        const auto bound =
            result.gaveUpOnMemory
                ? "more than " + std::to_string(VaultFileStore::searchRegexStackBytes / 1024) + " KiB of memory"
                : "longer than " + std::to_string(VaultFileStore::searchRegexTimeLimit.count()) + " ms";
        throw AgentToolError::beyondBound(
            "search_text", "the regular expression took " + bound + " on \"" +
                               shownPathInMessage(turnPrefix + *result.gaveUpOn) +
                               "\", its bound for one file, so the search stopped there: use a simpler expression "
                               "(nested repeats such as (a+)+ can take time that grows without end), or leave that "
                               "file out with paths or glob");
    }

    std::string cloudNote;
    if (result.cloudOnlyFiles >= 1) {
        cloudNote =
            std::to_string(result.cloudOnlyFiles) + " files not yet downloaded to this device were not searched.";
    }
    std::string unsearchedNote;
    if (!result.missingPaths.empty()) {
        std::vector<std::string> missing;
        for (const auto& path : result.missingPaths) missing.push_back(turnPrefix + path);
        unsearchedNote = "\n\n[not found, so not searched: " + joined(missing, ", ") + "]";
    }
    // A file too large to be searched may hold what was asked for: the answer names it, so that
    // "no match" is never read as "not in that file".
    if (!result.tooLargeFiles.empty()) {
        constexpr std::size_t named = 5;
        std::vector<std::string> large;
        for (std::size_t index = 0; index < std::min(named, result.tooLargeFiles.size()); ++index) {
            large.push_back(shownPathInMessage(turnPrefix + result.tooLargeFiles[index]));
        }
        if (result.tooLargeFiles.size() > named) {
            large.push_back("and " + std::to_string(result.tooLargeFiles.size() - named) + " more");
        }
        unsearchedNote += "\n\n[over " + std::to_string(VaultFileStore::maximumSearchFileBytes / (1024 * 1024)) +
                          " MiB, so not searched: " + joined(large, ", ") + "; read_file reads them a part at a time]";
    }
    if (!result.matches.empty()) {
        std::set<std::string> cited;
        for (const auto& match : result.matches) {
            if (cited.insert(match.path).second) citeFileIfNote(match.path, false, turnID);
        }
        std::vector<std::string> lines;
        for (const auto& match : result.matches) {
            lines.push_back(turnPrefix + match.path + ":" + std::to_string(match.line) + ": " + match.text);
        }
        auto text = joined(lines, "\n");
        if (result.stoppedAtReadBound) {
            text += "\n\n[search stopped after reading " + std::to_string(result.filesSearched) +
                    " files; later files were not searched \xE2\x80\x94 narrow path or glob and continue]";
        } else if (result.isTruncated) {
            text += "\n\n[search truncated; narrow path or glob and continue]";
        }
        if (!cloudNote.empty()) text += "\n\n[" + cloudNote + "]";
        return text + unsearchedNote;
    }

    const auto withCloud = [&](std::string text) {
        if (!cloudNote.empty()) text += " " + cloudNote;
        return text;
    };
    std::string text;
    if (!result.missingPaths.empty()) {
        text =
            "No text matched \"" + shownPathInMessage(arguments.query) + "\" in the files searched." + unsearchedNote;
    } else if (result.stoppedAtReadBound) {
        text = withCloud("No text matched in the first " + std::to_string(result.filesSearched) +
                         " files searched, and later files were not searched; narrow path or glob and continue.");
    } else if (!result.isTruncated) {
        text = "No text matched \"" + shownPathInMessage(arguments.query) + "\".";
        if (!result.skippedFolders.empty()) {
            text += " Not searched: " + joined(result.skippedFolders, ", ") + "; pass one as path to search it.";
        }
        text = withCloud(text);
    } else {
        text = withCloud("No text matched before the bounded search limit; narrow path or glob and continue.");
    }
    if (result.missingPaths.empty() && !result.tooLargeFiles.empty()) text += unsearchedNote;
    return text;
}

// --- Ranked note search ---

std::optional<AgentToolbox::RankedNotes> AgentToolbox::rankedNotes(
    const SearchQuery& query, const std::string& wanted, std::int64_t limit, const std::optional<std::string>& onScreen,
    const platform::CancellationToken& cancellation) const {
    if (!searchIndex_) return std::nullopt;
    const auto asked = std::max<std::int64_t>(8 * std::max<std::int64_t>(limit, 0), 100);
    // Many more notes are ranked than shown, to find the ones titled as asked and the one on
    // screen; highlights and snippets, which cost more than the ranking, are made for the shown
    // ones only.
    const auto wantedTitle = platform::nfc(trimmedLowercased(wanted));
    const auto archive = layout().archive;
    // The groups in the order they are shown: titled as asked, on screen, active, archived.
    const auto groupOf = [&](const SearchHit& hit) {
        if (platform::nfc(platform::lowercased(hit.title)) == wantedTitle) return 0;
        if (onScreen && platform::nfcEqual(hit.relativePath, *onScreen)) return 1;
        return vault_paths::isStrictlyInside(hit.relativePath, archive) ? 3 : 2;
    };
    // Whatever shows the hits (alone, or merged with other vaults' by rank within each group)
    // shows at most `limit` of them, taken in this group order. Ranked and marked in one read, so
    // a change committed meanwhile by another process cannot leave a shown hit without its snippet.
    std::vector<int> groups;
    const auto hits = searchIndex_->searchMarkingChosen(
        query, asked,
        [&](const std::vector<SearchHit>& ranked) {
            groups.clear();
            for (const auto& hit : ranked) groups.push_back(groupOf(hit));
            std::vector<std::size_t> shown;
            for (int group = 0; group < 4; ++group) {
                for (std::size_t place = 0; place < ranked.size(); ++place) {
                    if (static_cast<std::int64_t>(shown.size()) >= limit) break;
                    if (groups[place] == group) shown.push_back(place);
                }
            }
            return shown;
        },
        cancellation);
    RankedNotes ranked;
    for (std::size_t place = 0; place < hits.size() && place < groups.size(); ++place) {
        auto& group = groups[place] == 0   ? ranked.titled
                      : groups[place] == 1 ? ranked.onScreen
                      : groups[place] == 2 ? ranked.active
                                           : ranked.archived;
        group.push_back(hits[place]);
    }
    return ranked;
}

std::optional<std::string> AgentToolbox::propertyVocabulary(const SearchQuery& query) const {
    if (!searchIndex_) return std::nullopt;
    std::vector<std::string> sentences;
    for (const auto& filter : query.properties) {
        if (filter.match.kind != SearchQuery::PropertyFilter::Match::Kind::equals) continue;
        std::map<std::string, std::int64_t> values;
        try {
            values = searchIndex_->propertyValues(filter.name);
        } catch (const std::exception&) {
            continue;
        }
        if (values.empty()) continue;
        std::vector<std::pair<std::string, std::int64_t>> ordered(values.begin(), values.end());
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        if (ordered.size() > 12) ordered.resize(12);
        std::vector<std::string> pieces;
        for (const auto& [value, count] : ordered) pieces.push_back(value + " (" + std::to_string(count) + ")");
        sentences.push_back(filter.name + " is one of: " + joined(pieces, ", ") + ".");
    }
    if (sentences.empty()) return std::nullopt;
    return joined(sentences, " ");
}

std::optional<std::string> AgentToolbox::searchIndexNotice() const {
    return services_.searchIndexNotice ? services_.searchIndexNotice() : std::nullopt;
}

SearchQuery AgentToolbox::searchNotesQuery(std::string_view text) {
    const auto refused = [](std::size_t bound, std::string_view what, std::size_t count) {
        return AgentToolError::beyondBound(
            "search_notes", "search_notes takes a query of at most " + std::to_string(bound) + " " + std::string(what) +
                                ", and this one has " + std::to_string(count) +
                                ": search for the few words that matter most, or use search_text for an exact passage");
    };
    if (text.size() > maximumSearchQueryBytes) throw refused(maximumSearchQueryBytes, "bytes", text.size());
    // The blank makes the last word a whole word rather than one still being typed.
    auto query = SearchQuery::parse(std::string(text) + " ");
    const std::size_t terms =
        query.text.size() + query.title.size() + query.tags.size() + query.exactTags.size() + query.properties.size();
    if (terms > maximumSearchTerms) throw refused(maximumSearchTerms, "different words, phrases and filters", terms);
    return query;
}

std::string AgentToolbox::runSearchNotes(const AgentToolCall& call, const platform::Uuid& turnID,
                                         const std::optional<std::string>& noteOnScreen,
                                         const platform::CancellationToken& token) {
    const auto notice = searchIndexNotice();
    const auto noted = [&](const std::string& text) { return notice ? text + "\n\n[" + *notice + "]" : text; };
    return noted(searchNotesText(call, turnID, noteOnScreen, token));
}

std::string AgentToolbox::searchNotesText(const AgentToolCall& call, const platform::Uuid& turnID,
                                          const std::optional<std::string>& noteOnScreen,
                                          const platform::CancellationToken& token) {
    const auto arguments = decode<SearchArguments>(call);
    if (!searchIndex_)
        return "tool_error: ranked note search is unavailable for this vault; search_text finds words in the files "
               "themselves";
    // A negative limit shows nothing, as 0 does.
    const auto limit = std::clamp<std::int64_t>(arguments.limit.value_or(8), 0, 25);
    const auto query = searchNotesQuery(arguments.query);
    const auto firstHits = [&](const std::optional<RankedNotes>& ranked) {
        std::vector<SearchHit> hits;
        if (!ranked) return hits;
        for (const auto* group : {&ranked->titled, &ranked->onScreen, &ranked->active, &ranked->archived}) {
            for (const auto& hit : *group) {
                if (static_cast<std::int64_t>(hits.size()) >= limit) return hits;
                hits.push_back(hit);
            }
        }
        return hits;
    };
    const auto hitLines = [&](const std::vector<SearchHit>& hits) {
        std::vector<std::string> lines;
        for (const auto& hit : hits) {
            auto line = shown(hit.relativePath, turnID) + " \xE2\x80\x94 " + hit.title;
            if (noteOnScreen && *noteOnScreen == hit.relativePath) line += " (open on screen)";
            lines.push_back(line + "\n  " + hit.snippet);
        }
        return joined(lines, "\n");
    };

    const auto ranked = rankedNotes(query, arguments.query, limit, noteOnScreen, token);
    if (ranked && ranked->isEmpty()) {
        if (const auto relaxed = query.relaxed()) {
            const auto hits = firstHits(rankedNotes(*relaxed, arguments.query, limit, noteOnScreen, token));
            if (!hits.empty()) {
                citeHits(hits, turnID);
                return "No note contains every word of \"" + shownPathInMessage(arguments.query) +
                       "\"; these contain some of them:\n" + hitLines(hits);
            }
        }
    } else {
        const auto hits = firstHits(ranked);
        if (!hits.empty()) {
            citeHits(hits, turnID);
            return hitLines(hits);
        }
    }
    auto text = "No notes matched \"" + shownPathInMessage(arguments.query) + "\".";
    if (const auto vocabulary = propertyVocabulary(query)) text += " " + *vocabulary;
    return text;
}

}  // namespace tovu
