/*
 * Lets one agent conversation work over several vaults by sending each tool call to the toolbox of
 * the vault its path names. A path starts with a vault's label; routing takes the label off,
 * rewrites the call's JSON arguments and runs the member's toolbox with the label as a prefix for
 * its output. Calls that name no vault are spread over the members and their answers merged, or go
 * to the home vault. The conversation context collects the vaults whose text was read, and a write
 * that could carry such text into another vault is put to the user first. Refusals are thrown and
 * become "tool_error: " text in run.
 */
#include "TovuCore/AgentChat/MultiVaultAgentWorkspace.h"

#include "TovuCore/AgentChat/MultiVaultPaths.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/AgentTools/AgentToolArguments.h"
#include "TovuCore/Search/MultiVaultSearch.h"
#include "TovuCore/Search/SearchQuery.h"

#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/Collation.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <set>

namespace tovu {

namespace {

constexpr std::string_view toolErrorPrefix = "tool_error: ";
constexpr std::string_view standardDeclined =
    "tool_error: the user declined this change, so nothing was written. Tell them it was not made, and do not try it "
    "another way unless they ask.";
// The size limit handed to the source's file store when a file goes from one vault to another:
// 20,971,520 bytes.
constexpr std::int64_t transferLimitBytes = 20 * 1024 * 1024;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += separator;
        text += parts[index];
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Gives a JSON object in every case where it returns, so callers can look up keys without checking
// the type first. Arguments such as "[1]" or broken JSON give an empty object, and the tool then
// sees its keys as missing.
nlohmann::json argumentsOf(const AgentToolCall& call) {
    try {
        auto parsed = platform::parseJson(call.arguments);
        if (parsed.is_object()) return parsed;
    } catch (const platform::JsonError& error) {
        // Arguments too large to read would be refused by the tool as well: say so, not where.
        if (error.code() == platform::JsonErrorCode::tooLarge) throw AgentToolError::tooLargeArguments(call.name);
    } catch (const std::exception&) {
        // Arguments that are no JSON object count as none.
    }
    return nlohmann::json::object();
}

// A value of another type counts as absent: {"path": 5} is treated like a call without a path.
std::optional<std::string> stringArgument(const nlohmann::json& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// A number held as floating point counts as absent, so the caller's default takes its place.
std::optional<std::int64_t> integerArgument(const nlohmann::json& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes text.size() so that text ending in a line feed gets one last, empty
    // piece, which is dropped like other empty lines. "a\n\nb\n" gives "a" and "b"; empty text
    // gives none.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const auto line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Counts results in a toolbox's output, where a result line starts with the vault's prefix and
// other lines do not count. With the prefix "Work/", the text "Work/a.md\n  more\nWork/b.md"
// counts 2. The shared limits of the searches over several vaults are charged by this number.
std::int64_t linesBeginningWith(const std::string& text, const std::string& prefix) {
    std::int64_t count = 0;
    for (const auto& line : nonEmptyLines(text)) count += startsWith(line, prefix) ? 1 : 0;
    return count;
}

std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string revisionText(const std::optional<VaultFileRevision>& revision) {
    return revision ? revision->rawValue : "unknown";
}

// The first vault whose id is the home vault's, else the first.
std::size_t homeIndexOf(const std::vector<AgentVaultTag>& vaults, const std::optional<std::string>& homeVaultID) {
    if (homeVaultID) {
        for (std::size_t index = 0; index < vaults.size(); ++index) {
            if (vaults[index].id == *homeVaultID) return index;
        }
    }
    // Also the answer for an empty list, so the index may be used only once the list is known to
    // hold a vault. promptSection and run both return early when there is none.
    return 0;
}

std::vector<AgentVaultTag> tagsOf(const std::vector<MultiVaultAgentWorkspace::Member>& members) {
    std::vector<AgentVaultTag> tags;
    for (const auto& member : members) tags.push_back(member.vault);
    return tags;
}

}  // namespace

// The labels, the home index and the prompt section are computed from members_ and not from the
// moved-from parameter. Members are initialised in the order the class declares them, so members_
// must stay declared ahead of those three.
MultiVaultAgentWorkspace::MultiVaultAgentWorkspace(std::vector<Member> members,
                                                   const std::optional<std::string>& homeVaultID,
                                                   std::optional<std::int64_t> outputCap,
                                                   const std::optional<std::string>& crossVaultInstructions)
    : members_(std::move(members)),
      labels_([this] {
          std::vector<std::string> names;
          for (const auto& member : members_) names.push_back(member.vault.name);
          return labels(names);
      }()),
      homeIndex_(homeIndexOf(tagsOf(members_), homeVaultID)),
      outputCap_(outputCap),
      promptSection_(promptSection(tagsOf(members_), homeVaultID, crossVaultInstructions)) {
    // One pool fewer than there are vaults: three vaults give two pools, and one vault or none
    // gives no pool. rankedNotes hands them to concurrentPerform when it searches every vault.
    for (std::size_t index = 1; index < members_.size(); ++index) {
        searchThreads_.push_back(std::make_shared<platform::ThreadPool>(1));
    }
}

std::vector<std::string> MultiVaultAgentWorkspace::labels(const std::vector<std::string>& vaultNames) {
    return MultiVaultPaths::labels(vaultNames);
}

std::optional<std::string> MultiVaultAgentWorkspace::promptSection(
    const std::vector<AgentVaultTag>& vaults, const std::optional<std::string>& homeVaultID,
    const std::optional<std::string>& crossVaultInstructions) {
    if (vaults.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& vault : vaults) names.push_back(vault.name);
    // The home index is found in vaults but used on the labels, so this relies on labels returning
    // one entry per name in the same order. The same pairing holds between labels_ and members_
    // throughout the class.
    const auto labelled = labels(names);
    return MultiVaultPaths::prompt(labelled, labelled[homeIndexOf(vaults, homeVaultID)], crossVaultInstructions);
}

std::vector<AgentToolDefinition> MultiVaultAgentWorkspace::definitions() {
    if (members_.empty()) return {};
    return AgentToolbox::definitions();
}

// Copies the call and replaces only its arguments, usually because the vault label was taken off a
// path or a limit was lowered. The callers write the class name before it because their own
// parameter named call hides this method.
AgentToolCall MultiVaultAgentWorkspace::call(const AgentToolCall& call, const nlohmann::json& arguments) {
    AgentToolCall rewritten = call;
    try {
        rewritten.arguments = arguments.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written; the old arguments still say what the model meant.
    }
    return rewritten;
}

AgentToolOutput MultiVaultAgentWorkspace::run(const AgentToolCall& call, const platform::Uuid& turnID,
                                              AgentConversationContext& context,
                                              const platform::CancellationToken& cancellation) {
    if (members_.empty()) return {"tool_error: no vault is available", {}};
    // Must come before route, which dereferences the result of agentToolName without checking it.
    // The check for members above it likewise lets route index members_ with homeIndex_.
    if (!agentToolName(call.name)) return {"tool_error: there is no tool called " + call.name, {}};
    try {
        // The cap is applied to the finished text of a routed call, after results of several
        // vaults have been joined and after route has noted which vaults were read.
        return AgentToolOutputCap::apply(route(call, turnID, context, cancellation), call.name, outputCap_);
    } catch (const Refusal& refusal) {
        // A Refusal already holds a full sentence for the model and gets just the prefix. Other
        // exceptions also get the tool's name and "did not work: ", since their text may make no
        // sense alone.
        return {std::string(toolErrorPrefix) + refusal.what(), {}};
    } catch (const std::exception& error) {
        return {std::string(toolErrorPrefix) + call.name + " did not work: " + error.what(), {}};
    }
}

AgentToolOutput MultiVaultAgentWorkspace::route(const AgentToolCall& call, const platform::Uuid& turnID,
                                                AgentConversationContext& context,
                                                const platform::CancellationToken& cancellation) {
    const auto tool = *agentToolName(call.name);
    const auto arguments = argumentsOf(call);
    const auto path = stringArgument(arguments, "path");
    // A path that isPresentPath rejects is handled like a missing one: list_directory then names
    // the vaults, and the text and glob searches go over all of them instead of being refused for
    // want of a label.
    const bool hasPath = path && MultiVaultPaths::isPresentPath(*path);
    const auto text = [](std::string content) { return AgentToolOutput{std::move(content), {}}; };
    using Name = AgentToolName;
    switch (tool) {
        case Name::searchNotes:
        case Name::legacySearch:
            return text(searchNotes(arguments, context.noteOnScreen(), cancellation));
        case Name::listDirectory:
            // Here the cap is passed down to the toolbox too; the other delegated tools leave it
            // to run.
            if (hasPath) return delegate(call, {"path"}, turnID, cancellation, outputCap_);
            {
                std::vector<std::string> names;
                for (const auto& member : members_) names.push_back(member.vault.name);
                return text(MultiVaultPaths::vaultList(labels_, names));
            }
        case Name::readVersion: {
            auto output = delegate(call, {"path"}, turnID, cancellation);
            // A failed read brought no text into the chat, so the vault is not marked. The path
            // can be located again because delegate rewrites its own parsed copy of the arguments
            // and leaves this one with its label.
            if (!startsWith(output.content, "tool_error:")) {
                if (const auto routed = locate(path.value_or(""))) {
                    context.addVaultRead(members_[routed->member].vault.id);
                }
            }
            return output;
        }
        // These run without asking the user, even when other vaults have been read: none of them
        // carries note text into a vault. applyFileChanges draws the same line for its delete and
        // create_directory entries.
        case Name::fileInfo:
        case Name::listVersions:
        case Name::createDirectory:
        case Name::deleteFile:
            return delegate(call, {"path"}, turnID, cancellation);
        case Name::searchText: {
            const auto paths = arguments.find("paths");
            // The list is used only if it is a non-empty array holding nothing but strings, which
            // lets searchNamedFiles convert each element without checking. It takes precedence
            // over "path"; a list that fails the test is passed over, and the search falls back to
            // "path" or to every vault.
            const bool named = paths != arguments.end() && paths->is_array() && !paths->empty() &&
                               std::all_of(paths->begin(), paths->end(),
                                           [](const nlohmann::json& value) { return value.is_string(); });
            std::string found;
            if (named) {
                found = searchNamedFiles(call, arguments, turnID, cancellation);
            } else if (hasPath) {
                found = delegate(call, {"path"}, turnID, cancellation).content;
            } else {
                found = everyVault(call, turnID, cancellation);
            }
            // The vaults are taken from the output and not from the arguments, because a search
            // over all of them may find text in just some. Later writes into a different vault
            // then need approval.
            for (const auto member : vaultsShownIn(found)) context.addVaultRead(members_[member].vault.id);
            return text(std::move(found));
        }
        case Name::globFiles:
            if (hasPath) return delegate(call, {"path"}, turnID, cancellation);
            return text(everyVault(call, turnID, cancellation));
        case Name::readFile:
        case Name::readAttachment:
            return read(call, "path", turnID, context, cancellation);
        case Name::legacyReadNote:
            return read(call, "note", turnID, context, cancellation);
        case Name::listRecentNotes:
            return text(recentNotes(arguments));
        case Name::restoreVersion:
        case Name::editFile:
        case Name::writeFile:
            // Comes before delegate so that a declined change throws while nothing has been
            // written. A path without a known label is refused even earlier, by locateRequired,
            // before the user is asked.
            confirmWrite(locateRequired(path), call, context, cancellation);
            return delegate(call, {"path"}, turnID, cancellation);
        case Name::createNote:
            return createNote(call, arguments, turnID, context, cancellation);
        case Name::appendToNote:
            return appendToNote(call, arguments, turnID, context, cancellation);
        case Name::copyFile:
        case Name::moveFile:
            return copyOrMove(call, arguments, turnID, context, cancellation);
        case Name::applyFileChanges:
            return applyFileChanges(call, arguments, turnID, context, cancellation);
        default:
            // The remaining tools go to the home vault with the call unchanged and an empty
            // prefix, so their output carries no vault label.
            requireAvailable(homeIndex_);
            return members_[homeIndex_].parts.toolbox->run(call, turnID, "", std::nullopt, cancellation);
    }
}

// Gives the reason a vault cannot be used, or nothing when it can; a member without a check counts
// as available. The check runs anew on each call, so two calls in a row may differ, and code that
// needs one consistent answer has to keep the first.
std::optional<std::string> MultiVaultAgentWorkspace::unavailable(std::size_t member) const {
    const auto& check = members_[member].unavailable;
    return check ? check() : std::nullopt;
}

void MultiVaultAgentWorkspace::requireAvailable(std::size_t member) const {
    if (auto reason = unavailable(member)) throw Refusal(*reason);
}

AgentToolOutput MultiVaultAgentWorkspace::runIn(const Routed& routed, const AgentToolCall& call,
                                                const platform::Uuid& turnID,
                                                const platform::CancellationToken& cancellation,
                                                std::optional<std::int64_t> outputCap) const {
    // Availability is checked right before the toolbox runs, so read, delegate and the write
    // methods need no check of their own for the vault they end up in. For the label "Work" the
    // toolbox gets the prefix "Work/".
    requireAvailable(routed.member);
    return members_[routed.member].parts.toolbox->run(call, turnID, routed.label + "/", std::nullopt, cancellation,
                                                      outputCap);
}

// Runs a tool in the one vault that all its path arguments name. With the keys "source" and
// "destination", the values "Work/a.md" and "Work/old/a.md" become "a.md" and "old/a.md", and the
// toolbox of "Work" runs with the prefix "Work/". An absent key is skipped, but at least one must
// be there.
AgentToolOutput MultiVaultAgentWorkspace::delegate(const AgentToolCall& call, const std::vector<std::string>& pathKeys,
                                                   const platform::Uuid& turnID,
                                                   const platform::CancellationToken& cancellation,
                                                   std::optional<std::int64_t> outputCap) {
    auto arguments = argumentsOf(call);
    std::optional<Routed> chosen;
    for (const auto& key : pathKeys) {
        const auto value = stringArgument(arguments, key.c_str());
        if (!value) continue;
        const auto routed = locate(*value);
        if (!routed) throw Refusal(MultiVaultPaths::noVaultMessage(labels_, *value));
        // Vaults are compared by id, so what counts is that both paths belong to the same vault
        // and not how the label was written.
        if (chosen && members_[chosen->member].vault.id != members_[routed->member].vault.id) {
            throw Refusal(call.name + " works within one vault; " + *value + " is in another");
        }
        arguments[key] = routed->path;
        chosen = routed;
    }
    if (!chosen) throw Refusal(call.name + " needs a path that starts with a vault name: " + joined(labels_, ", "));
    return runIn(*chosen, MultiVaultAgentWorkspace::call(call, arguments), turnID, cancellation, outputCap);
}

// Works from the text and the labels alone. A result says which vault is meant, not that the vault
// is available; runIn or requireAvailable settles that later.
std::optional<MultiVaultAgentWorkspace::Routed> MultiVaultAgentWorkspace::locate(std::string_view text) const {
    const auto located = MultiVaultPaths::locate(text, labels_);
    if (!located) return std::nullopt;
    return Routed{located->vault, labels_[located->vault], located->path};
}

MultiVaultAgentWorkspace::Routed MultiVaultAgentWorkspace::locateRequired(
    const std::optional<std::string>& text) const {
    if (text) {
        if (auto routed = locate(*text)) return *routed;
    }
    // With no text to quote, "Note.md" stands in so that the message still has a path to build on.
    throw Refusal(MultiVaultPaths::noVaultMessage(labels_, text ? *text : "Note.md"));
}

// Reads through a labelled path when there is one, else by looking for the reference in every
// vault. The argument is rewritten to the path found, so the toolbox opens exactly the note that
// was settled on, and the vault is marked as read only after the output turns out not to be an
// error.
AgentToolOutput MultiVaultAgentWorkspace::read(const AgentToolCall& call, const std::string& key,
                                               const platform::Uuid& turnID, AgentConversationContext& context,
                                               const platform::CancellationToken& cancellation) {
    auto arguments = argumentsOf(call);
    const auto reference = stringArgument(arguments, key.c_str()).value_or("");
    auto routed = locate(reference);
    // resolveAcrossVaults throws when it cannot settle on one note, so routed holds a value from
    // here on.
    if (!routed) routed = resolveAcrossVaults(reference);
    arguments[key] = routed->path;
    auto output = runIn(*routed, MultiVaultAgentWorkspace::call(call, arguments), turnID, cancellation);
    if (!startsWith(output.content, "tool_error:")) context.addVaultRead(members_[routed->member].vault.id);
    return output;
}

// Accepts a reference only if exactly one vault answers to it. If "Plan" is found as Plan.md in
// both "Work" and "Home", the refusal lists "Work/Plan.md, Home/Plan.md", which the model can pass
// back as they are. A vault that is unavailable is skipped, so it neither supplies a note nor
// makes the reference ambiguous.
MultiVaultAgentWorkspace::Routed MultiVaultAgentWorkspace::resolveAcrossVaults(const std::string& reference) const {
    std::vector<Routed> finds;
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if (unavailable(index)) continue;
        try {
            if (const auto note = members_[index].parts.toolbox->resolveLoosely(reference)) {
                finds.push_back(Routed{index, labels_[index], note->relativePath});
            }
        } catch (const std::exception&) {
            // A vault that cannot answer does not have the note.
        }
    }
    if (finds.empty()) {
        throw Refusal("no vault has a note called " + reference + "; paths start with a vault name — one of " +
                      joined(labels_, ", "));
    }
    if (finds.size() > 1) {
        std::vector<std::string> shown;
        for (const auto& find : finds) shown.push_back(find.label + "/" + find.path);
        throw Refusal("more than one vault has " + reference + ": " + joined(shown, ", ") + ". Name the one you mean");
    }
    return finds.front();
}

std::vector<std::size_t> MultiVaultAgentWorkspace::vaultsShownIn(const std::string& output) const {
    std::vector<std::size_t> shown;
    if (startsWith(output, "tool_error:")) return shown;
    for (std::size_t index = 0; index < labels_.size(); ++index) {
        // The slash keeps one label from matching another that begins with it: a line starting
        // "Work 2/" does not count for "Work". Error output was excluded above because it may
        // quote paths without showing any note text.
        if (linesBeginningWith(output, labels_[index] + "/") > 0) shown.push_back(index);
    }
    return shown;
}

// Each toolbox knows just its own vault, so the vault's tag is put on here; without it, notes of
// the same path in two vaults could not be told apart.
std::vector<AgentCitation> MultiVaultAgentWorkspace::citations(const platform::Uuid& turnID) {
    std::vector<AgentCitation> all;
    for (const auto& member : members_) {
        for (auto citation : member.parts.toolbox->citations(turnID)) {
            citation.vault = member.vault;
            all.push_back(std::move(citation));
        }
    }
    // A stable sort leaves equal titles in the order of the members.
    std::stable_sort(all.begin(), all.end(), [](const AgentCitation& a, const AgentCitation& b) {
        return platform::localizedCaseInsensitiveCompare(a.title, b.title) < 0;
    });
    return all;
}

std::vector<AgentNotePreview> MultiVaultAgentWorkspace::notePreviews(const platform::Uuid& turnID) {
    std::vector<AgentNotePreview> all;
    for (const auto& member : members_) {
        for (auto preview : member.parts.toolbox->notePreviews(turnID)) {
            preview.vault = member.vault;
            all.push_back(std::move(preview));
        }
    }
    return all;
}

// A member without a journal counts as unchanged. The answer rests on actions that can still be
// undone, so it agrees with what undoableChanges would list.
bool MultiVaultAgentWorkspace::changedTheVault(const platform::Uuid& turnID) {
    return std::any_of(members_.begin(), members_.end(), [&](const Member& member) {
        return member.parts.journal && !member.parts.journal->undoableActions(turnID).empty();
    });
}

void MultiVaultAgentWorkspace::recoverInterruptedChanges() {
    for (const auto& member : members_) {
        // A recovery that could not settle everything has logged what stayed; the next process tries again.
        if (member.parts.writer) (void)member.parts.writer->recoverPreparedActions();
    }
}

// Collects the turn's changes from all journals, newest first, with labelled paths: "a.md" in
// "Work" is returned as "Work/a.md". Those paths are for the caller; undoTurn works from the
// turn's id and never sees them.
std::vector<AgentAction> MultiVaultAgentWorkspace::undoableChanges(const platform::Uuid& turnID) {
    std::vector<AgentAction> all;
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if (!members_[index].parts.journal) continue;
        for (auto action : members_[index].parts.journal->undoableActions(turnID)) {
            action.relativePath = labels_[index] + "/" + action.relativePath;
            if (action.destinationPath) action.destinationPath = labels_[index] + "/" + *action.destinationPath;
            all.push_back(std::move(action));
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const AgentAction& a, const AgentAction& b) { return a.performedAt > b.performedAt; });
    return all;
}

// Every writer is asked, because one turn can touch several vaults: a move between two passes the
// same turn id to both writers. Each vault is undone separately, and the outcomes are returned in
// member order.
std::vector<AgentVaultWriter::UndoOutcome> MultiVaultAgentWorkspace::undoTurn(const platform::Uuid& turnID) {
    std::vector<AgentVaultWriter::UndoOutcome> outcomes;
    for (const auto& member : members_) {
        if (!member.parts.writer) continue;
        auto undone = member.parts.writer->undoTurn(turnID);
        outcomes.insert(outcomes.end(), std::make_move_iterator(undone.begin()), std::make_move_iterator(undone.end()));
    }
    return outcomes;
}

// Rebuilds the set of vaults read from a stored conversation, so that a continued chat still asks
// before carrying text across. A read call counts by its arguments alone, whether or not its
// result was an error; this can lead to one question more, not one fewer.
void MultiVaultAgentWorkspace::restore(AgentConversationContext& context, const std::vector<AgentMessage>& messages) {
    // Allocated once and never freed, so no destructor runs on it at process exit.
    static const std::set<std::string, std::less<>>& readTools =
        *new std::set<std::string, std::less<>>{"read_file", "read_attachment", "read_note", "read_version"};
    for (const auto& message : messages) {
        if (const auto* assistant = std::get_if<AgentMessage::Assistant>(&message.value)) {
            for (const auto& toolCall : assistant->toolCalls) {
                if (!readTools.contains(toolCall.name)) continue;
                const auto arguments = argumentsOf(toolCall);
                // Both keys are tried because route reads "note" for the older reading tool and
                // "path" for the others.
                auto value = stringArgument(arguments, "path");
                if (!value) value = stringArgument(arguments, "note");
                if (!value) continue;
                if (const auto routed = locate(*value)) context.addVaultRead(members_[routed->member].vault.id);
            }
        } else if (const auto* result = std::get_if<AgentMessage::ToolResult>(&message.value)) {
            // Text search brings lines of notes: the vaults its output shows were read.
            if (result->name != "search_text") continue;
            for (const auto member : vaultsShownIn(result->content)) context.addVaultRead(members_[member].vault.id);
        }
    }
}

// Search and listing over every vault.

std::string MultiVaultAgentWorkspace::searchNotes(const nlohmann::json& arguments,
                                                  const std::optional<std::string>& noteOnScreen,
                                                  const platform::CancellationToken& cancellation) {
    const auto queryText = stringArgument(arguments, "query");
    if (!queryText) throw AgentToolError::unreadableArguments("search_notes");
    // Keeps the limit within 0 and 25, with 8 when none is given: 100 becomes 25 and -3 becomes 0.
    const auto limit =
        std::max<std::int64_t>(std::min<std::int64_t>(integerArgument(arguments, "limit").value_or(8), 25), 0);
    // A query past the bound is refused (it throws) before the vault's name is taken out of it.
    if (queryText->size() > AgentToolbox::maximumSearchQueryBytes) (void)AgentToolbox::searchNotesQuery(*queryText);
    // A vault named in the query becomes scoped.vault and narrows the search to that vault;
    // scoped.text is the query that is actually searched. Messages still quote the text the model
    // sent.
    const auto scoped = MultiVaultPaths::scopingPathFilter(*queryText, labels_);
    const auto query = AgentToolbox::searchNotesQuery(scoped.text);
    std::optional<std::pair<std::size_t, std::string>> onScreen;
    if (noteOnScreen) {
        // A note on screen whose path names none of these vaults is dropped, and the search runs
        // as if nothing were open.
        if (const auto routed = locate(*noteOnScreen)) onScreen = std::make_pair(routed->member, routed->path);
    }
    auto ranked = rankedNotes(query, scoped.text, limit, scoped.vault, onScreen, cancellation);
    bool relaxed = false;
    // The looser query runs only if no vault found anything at all. One strict hit in a single
    // vault is enough to keep the strict results for all, so strict and loose hits are never mixed
    // in one answer.
    const bool nothing = std::all_of(ranked.found.begin(), ranked.found.end(),
                                     [](const AgentToolbox::RankedNotes& notes) { return notes.isEmpty(); });
    if (nothing) {
        if (const auto loose = query.relaxed()) {
            ranked = rankedNotes(*loose, scoped.text, limit, scoped.vault, onScreen, cancellation);
            relaxed = true;
        }
    }
    std::vector<std::pair<std::string, std::string>> vaults;
    for (const auto& member : members_) vaults.emplace_back(member.vault.id, member.vault.name);
    std::vector<VaultSearchHit> hits;
    using List = std::vector<SearchHit> AgentToolbox::RankedNotes::*;
    // The kinds of hit are merged across vaults one after the other, so a title match in any vault
    // comes ahead of an ordinary match in every other. If the merges give 3 titled, 1 on-screen
    // and 8 active hits under a limit of 8, the cut below keeps the first two groups whole and 4
    // of the active ones.
    for (const List list : {&AgentToolbox::RankedNotes::titled, &AgentToolbox::RankedNotes::onScreen,
                            &AgentToolbox::RankedNotes::active, &AgentToolbox::RankedNotes::archived}) {
        std::vector<std::vector<SearchHit>> lists;
        // lists and vaults are matched by position, which holds because rankedNotes returns an
        // entry for every member, even those it did not search.
        for (const auto& found : ranked.found) lists.push_back(found.*list);
        auto merged = MultiVaultSearch::merge(lists, vaults, limit);
        hits.insert(hits.end(), std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
    }
    if (static_cast<std::int64_t>(hits.size()) > limit) hits.resize(static_cast<std::size_t>(limit));
    std::vector<std::string> lines;
    for (const auto& hit : hits) {
        const auto member = std::find_if(members_.begin(), members_.end(),
                                         [&](const Member& candidate) { return candidate.vault.id == hit.vaultID; });
        if (member == members_.end()) continue;
        const auto index = static_cast<std::size_t>(member - members_.begin());
        auto line = labels_[index] + "/" + hit.hit.relativePath + " — " + hit.hit.title;
        // The path alone is not enough, as another vault may have a note of the same path; the
        // vault has to match too.
        if (onScreen && onScreen->first == index && onScreen->second == hit.hit.relativePath)
            line += " (open on screen)";
        line += "\n  " + hit.hit.snippet;
        lines.push_back(std::move(line));
    }
    std::string text;
    if (!lines.empty()) {
        text = relaxed ? "No note contains every word of \"" + shownPathInMessage(*queryText) +
                             "\"; these contain some of them:\n"
                       : "";
        text += joined(lines, "\n");
    } else {
        text = "No notes matched \"" + shownPathInMessage(*queryText) + "\" " +
               (scoped.vault ? "in " + labels_[*scoped.vault] : std::string("in any vault")) + ".";
        // When nothing matched, each vault that was searched may add what it knows of the
        // properties in the query, giving the model something to correct it by.
        for (std::size_t index = 0; index < members_.size(); ++index) {
            if ((scoped.vault && *scoped.vault != index) || unavailable(index)) continue;
            if (const auto vocabulary = members_[index].parts.toolbox->propertyVocabulary(query)) {
                text += "\nIn " + labels_[index] + ", " + *vocabulary;
            }
        }
    }
    if (!ranked.unindexed.empty()) {
        text += "\n\n[" + joined(ranked.unindexed, ", ") + " has no search index yet; use search_text there]";
    }
    for (const auto& reason : ranked.unavailable) text += "\n\n[not searched: " + reason + "]";
    // Notices about the index are added whether or not there were hits, since they bear on how
    // complete the answer is. Vaults outside the scope and unavailable ones are left out.
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if ((scoped.vault && *scoped.vault != index) || unavailable(index)) continue;
        if (const auto notice = members_[index].parts.toolbox->searchIndexNotice()) {
            text += "\n\n[" + labels_[index] + ": " + *notice + "]";
        }
    }
    return text;
}

MultiVaultAgentWorkspace::Ranked MultiVaultAgentWorkspace::rankedNotes(
    const SearchQuery& query, const std::string& wanted, std::int64_t limit, std::optional<std::size_t> only,
    const std::optional<std::pair<std::size_t, std::string>>& onScreen,
    const platform::CancellationToken& cancellation) const {
    // One slot per vault, sized before the search starts. Each worker writes just the slot of its
    // own index and only reads absent, so the parallel search needs no lock.
    std::vector<std::optional<AgentToolbox::RankedNotes>> slots(members_.size());
    std::vector<std::optional<std::string>> absent(members_.size());
    // Availability is asked once, before any search, so the search and the report below work from
    // the same answer even if a vault goes away in between.
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if (!only || *only == index) absent[index] = unavailable(index);
    }
    // A query limited to one vault has nothing to fall back on when that vault is unavailable, so
    // it is refused. A search of every vault goes on and reports the missing ones.
    if (only && absent[*only]) throw Refusal(*absent[*only]);
    const auto searchMember = [&](std::size_t index) {
        if ((only && *only != index) || absent[index]) return;
        std::optional<std::string> path;
        // The open note's path is passed only to the vault it lies in; elsewhere the same path
        // would mean a different note.
        if (onScreen && onScreen->first == index) path = onScreen->second;
        try {
            slots[index] = members_[index].parts.toolbox->rankedNotes(query, wanted, limit, path, cancellation);
        } catch (const std::exception&) {
            // A vault whose search fails gives nothing, as one without an index does.
        }
    };
    if (only) {
        searchMember(*only);
    } else {
        platform::concurrentPerform(members_.size(), searchMember, searchThreads_);
    }
    // A cancelled search is no vault's failure: it ends here, not with what the others found.
    cancellation.throwIfCancelled();
    // found keeps one entry per member, empty where there was no result, so that its positions
    // match members_. With three vaults and only set to 1, it still has three entries, and the two
    // left out are not reported as unindexed.
    Ranked ranked;
    for (std::size_t index = 0; index < members_.size(); ++index) {
        ranked.found.push_back(slots[index].value_or(AgentToolbox::RankedNotes{}));
        if (absent[index]) {
            ranked.unavailable.push_back(*absent[index]);
        } else if ((!only || *only == index) && !slots[index]) {
            ranked.unindexed.push_back(labels_[index]);
        }
    }
    return ranked;
}

// Runs one search in vault after vault under a single shared limit. With a limit of 5, a first
// vault showing 3 results leaves 2 for the second; if that uses both, the third is named as not
// searched. Earlier members therefore get first call on the limit.
std::string MultiVaultAgentWorkspace::everyVault(const AgentToolCall& call, const platform::Uuid& turnID,
                                                 const platform::CancellationToken& cancellation) {
    auto arguments = argumentsOf(call);
    // A path that is blank, or of the wrong type, may still be in the arguments; left there, it
    // would go to every toolbox.
    arguments.erase("path");
    std::int64_t budget = integerArgument(arguments, "limit").value_or(call.name == "glob_files" ? 200 : 100);
    if (budget < 1) return "No vault was searched: the limit is below 1.";
    std::vector<std::string> results;
    std::vector<std::string> empty;
    std::vector<std::string> notSearched;
    std::vector<std::string> absent;
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if (auto reason = unavailable(index)) {
            absent.push_back("[not searched: " + *reason + "]");
            continue;
        }
        if (budget < 1) {
            notSearched.push_back(labels_[index]);
            continue;
        }
        arguments["limit"] = budget;
        const auto prefix = labels_[index] + "/";
        const auto output =
            members_[index]
                .parts.toolbox
                ->run(MultiVaultAgentWorkspace::call(call, arguments), turnID, prefix, std::nullopt, cancellation)
                .content;
        // Output that begins with the prefix holds results. Anything else is a message, such as
        // one saying that nothing matched, and costs nothing of the budget.
        if (startsWith(output, prefix)) {
            results.push_back(output);
            budget -= linesBeginningWith(output, prefix);
        } else {
            empty.push_back(labels_[index] + ": " + output);
        }
    }
    // The messages of the vaults are shown only if none had a result; otherwise they would clutter
    // the hits. notSearched must be empty here, because the budget starts at 1 or more and falls
    // only when a result is added.
    if (results.empty()) {
        empty.insert(empty.end(), absent.begin(), absent.end());
        return joined(empty, "\n");
    }
    auto text = joined(results, "\n");
    if (!notSearched.empty()) {
        text += "\n\n[limit reached; not searched: " + joined(notSearched, ", ") + " — pass path to search one]";
    }
    for (const auto& line : absent) text += "\n\n" + line;
    return text;
}

// Sorts the named paths by vault and runs one search for each vault that has any, under a limit
// shared in the same way as in everyVault. Sections follow the order of the members, not the order
// in which the paths were named.
std::string MultiVaultAgentWorkspace::searchNamedFiles(const AgentToolCall& call, const nlohmann::json& arguments,
                                                       const platform::Uuid& turnID,
                                                       const platform::CancellationToken& cancellation) {
    std::vector<std::vector<std::string>> perMember(members_.size());
    std::vector<std::string> unplaced;
    for (const auto& value : arguments.at("paths")) {
        const auto path = value.get<std::string>();
        if (const auto routed = locate(path)) {
            perMember[routed->member].push_back(routed->path);
        } else {
            // A path without a known label does not stop the search: the others are still looked
            // through, and the leftovers are listed at the end.
            unplaced.push_back(path);
        }
    }
    std::int64_t budget = integerArgument(arguments, "limit").value_or(100);
    if (budget < 1) return "No vault was searched: the limit is below 1.";
    std::vector<std::string> sections;
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if (perMember[index].empty() || budget < 1) continue;
        if (auto reason = unavailable(index)) {
            sections.push_back("[not searched: " + *reason + "]");
            continue;
        }
        // A fresh copy for each vault, holding only that vault's paths with their labels off.
        // "path" is removed because the list has taken its place.
        auto rewritten = arguments;
        rewritten["paths"] = perMember[index];
        rewritten.erase("path");
        rewritten["limit"] = budget;
        const auto prefix = labels_[index] + "/";
        auto output =
            members_[index]
                .parts.toolbox
                ->run(MultiVaultAgentWorkspace::call(call, rewritten), turnID, prefix, std::nullopt, cancellation)
                .content;
        // Only labelled lines are charged, so a message saying nothing was found leaves the budget
        // as it was for the next vault.
        budget -= linesBeginningWith(output, prefix);
        sections.push_back(std::move(output));
    }
    if (!unplaced.empty()) {
        sections.push_back("[not searched, because they name no vault: " + joined(unplaced, ", ") +
                           "; paths start with one of " + joined(labels_, ", ") + "]");
    }
    return joined(sections, "\n\n");
}

std::string MultiVaultAgentWorkspace::recentNotes(const nlohmann::json& arguments) {
    // Here a limit below 1 is raised to 1, where the text searches answer that nothing was
    // searched; above 100 it is cut to 100.
    const auto limit = std::clamp<std::int64_t>(integerArgument(arguments, "limit").value_or(20), 1, 100);
    struct Entry {
        std::size_t member;
        NoteFile note;
    };
    std::vector<Entry> entries;
    std::vector<std::string> absent;
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if (auto reason = unavailable(index)) {
            absent.push_back("[not listed: " + *reason + "]");
            continue;
        }
        auto notes = members_[index].parts.toolbox->listEveryNote();
        // At most limit notes of one vault can be in the final list, so the rest are dropped
        // before merging. This keeps the right ones only as long as listEveryNote returns the most
        // recently changed first.
        if (static_cast<std::int64_t>(notes.size()) > limit) notes.erase(notes.begin() + limit, notes.end());
        for (auto& note : notes) entries.push_back(Entry{index, std::move(note)});
    }
    // Newest first over all vaults; notes changed at the same moment stay in member order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return b.note.modifiedAt < a.note.modifiedAt; });
    if (static_cast<std::int64_t>(entries.size()) > limit) entries.erase(entries.begin() + limit, entries.end());
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        lines.push_back(labels_[entry.member] + "/" + entry.note.relativePath + " — " + entry.note.title);
    }
    if (lines.empty() && absent.empty()) return "No vault has notes yet.";
    // Used when at least one vault was unavailable: claiming that no vault has notes would be more
    // than is known.
    if (lines.empty()) lines.push_back("No vault that is there has notes yet.");
    // The leading line feed, together with the joining one, sets each notice apart by a blank
    // line.
    for (auto& line : absent) lines.push_back("\n" + line);
    return joined(lines, "\n");
}

// Writes and transfers.

MultiVaultAgentWorkspace::Refusal MultiVaultAgentWorkspace::declined(const AgentConversationContext& context) const {
    // The text may come from the context or be the standard one, and either may already begin with
    // the prefix. It is taken off because run puts it before every Refusal and would otherwise
    // write it twice.
    const std::string text = context.declinedMessage().value_or(std::string(standardDeclined));
    return Refusal(startsWith(text, toolErrorPrefix) ? text.substr(toolErrorPrefix.size()) : text);
}

// Asks the user before a write that could carry text from one vault into another. It throws when
// the user declines, so a caller that gets control back may go ahead; it must therefore be called
// before the write.
void MultiVaultAgentWorkspace::confirmWrite(const Routed& into, const AgentToolCall& call,
                                            AgentConversationContext& context,
                                            const platform::CancellationToken& cancellation) const {
    // Nobody is asked about a change to a vault that is not there.
    requireAvailable(into.member);
    auto read = context.vaultsRead();
    // Text read in the target vault may go back there without asking. If the chat has read "Work"
    // and "Home", a write into "Work" is asked about because of "Home"; if it has read only
    // "Work", it goes through at once.
    read.erase(members_[into.member].vault.id);
    if (read.empty()) return;
    std::vector<std::string> names;
    for (const auto& member : members_) {
        if (read.contains(member.vault.id)) names.push_back(member.vault.name);
    }
    const auto& name = members_[into.member].vault.name;
    AgentChangeRequest request;
    request.summary = MultiVaultPaths::describe(call.name, into.path) + " in " + name + "?";
    request.reason = "This chat has read notes in " + MultiVaultPaths::list(names) +
                     ", so this may carry their text into " + name + ".";
    if (!context.approve(request, cancellation)) throw declined(context);
}

// Creates the note in the home vault unless the folder names another. A folder that is given but
// starts with no known label is refused, not placed in the home vault, so a mistyped label does
// not put the note in the wrong vault.
AgentToolOutput MultiVaultAgentWorkspace::createNote(const AgentToolCall& call, nlohmann::json arguments,
                                                     const platform::Uuid& turnID, AgentConversationContext& context,
                                                     const platform::CancellationToken& cancellation) {
    const auto folder = stringArgument(arguments, "folder");
    Routed destination{homeIndex_, labels_[homeIndex_], ""};
    if (folder && MultiVaultPaths::isPresentPath(*folder)) destination = locateRequired(folder);
    // The key is set even when the call had none; the toolbox then gets an empty folder for the
    // home vault.
    arguments["folder"] = destination.path;
    confirmWrite(destination, call, context, cancellation);
    return runIn(destination, MultiVaultAgentWorkspace::call(call, arguments), turnID, cancellation);
}

// Finds its note as read does, by labelled path or by a reference that fits one vault only. The
// argument is replaced by the path found before the user is asked, so the question and the write
// concern the same note.
AgentToolOutput MultiVaultAgentWorkspace::appendToNote(const AgentToolCall& call, nlohmann::json arguments,
                                                       const platform::Uuid& turnID, AgentConversationContext& context,
                                                       const platform::CancellationToken& cancellation) {
    const auto note = stringArgument(arguments, "note").value_or("");
    auto destination = locate(note);
    if (!destination) destination = resolveAcrossVaults(note);
    arguments["note"] = destination->path;
    confirmWrite(*destination, call, context, cancellation);
    return runIn(*destination, MultiVaultAgentWorkspace::call(call, arguments), turnID, cancellation);
}

// Within one vault the toolbox does the whole job in a single call. Between vaults no toolbox can
// reach both sides, so the file is carried over by transfer, and the user is asked every time,
// whatever the chat has read before.
AgentToolOutput MultiVaultAgentWorkspace::copyOrMove(const AgentToolCall& call, const nlohmann::json& arguments,
                                                     const platform::Uuid& turnID, AgentConversationContext& context,
                                                     const platform::CancellationToken& cancellation) {
    const auto source = locateRequired(stringArgument(arguments, "source"));
    const auto destination = locateRequired(stringArgument(arguments, "destination"));
    if (members_[source.member].vault.id == members_[destination.member].vault.id) {
        confirmWrite(destination, call, context, cancellation);
        return delegate(call, {"source", "destination"}, turnID, cancellation);
    }
    // Checked before the question, so the user is not asked to approve a transfer that would then
    // fail for want of a revision.
    const auto expected = stringArgument(arguments, "expected_revision");
    if (!expected) throw AgentToolError::unreadableArguments(call.name);
    const bool moving = call.name == "move_file";
    AgentChangeRequest request;
    request.summary = std::string(moving ? "Move" : "Copy") + " “" + lastComponent(source.path) + "” from " +
                      members_[source.member].vault.name + " to " + members_[destination.member].vault.name + "?";
    if (!context.approve(request, cancellation)) throw declined(context);
    return {transfer(source, destination, VaultFileRevision{*expected}, moving, turnID), {}};
}

// Carries one text file between vaults: read the source, check it, write the copy, and only then
// delete the source if it is a move. In this order a failure partway leaves the file in its old
// place or in both, but not in neither.
std::string MultiVaultAgentWorkspace::transfer(const Routed& from, const Routed& to,
                                               const VaultFileRevision& expectedRevision, bool removingSource,
                                               const platform::Uuid& turnID) {
    // Both vaults are checked before the source is read, so a missing destination is reported
    // before any work is done.
    requireAvailable(from.member);
    requireAvailable(to.member);
    const auto& source = members_[from.member].parts;
    const auto& destination = members_[to.member].parts;
    const auto snapshot = source.writer->fileStore().snapshot(from.path, transferLimitBytes, true);
    const auto shownSource = from.label + "/" + from.path;
    // The model decided on the transfer from the revision it had read; if the file has changed
    // since, it must look again before the new content is carried over.
    if (snapshot.revision != expectedRevision) {
        throw Refusal(shownSource + " changed since it was read; read it again and pass the new expected_revision");
    }
    if (!platform::isWellFormedUTF8(snapshot.data)) {
        throw Refusal("only text files can be copied between vaults, and " + shownSource + " is not one");
    }
    const auto written = destination.writer->writeFile(to.path, snapshot.data, std::nullopt, turnID);
    // Uses the path the writer reports, not the one asked for, so the message names the place the
    // file was written to.
    const auto location = to.label + "/" + written.path;
    try {
        destination.toolbox->previewIfNote(written.path, AgentNotePreview::Change::created, written.lineChange, turnID);
    } catch (const std::exception&) {
        // The copy is made; a missing preview only shows less under the reply.
    }
    if (!removingSource) {
        return "Copied " + shownSource + " to " + location + ". New revision: " + revisionText(written.revision) + ".";
    }
    // The copy stands by now, so a failed delete is told as an ordinary result and not thrown. As
    // a "tool_error: " it would suggest that nothing had happened, though the file is in both
    // vaults. The delete is given the revision that was copied.
    try {
        (void)source.writer->deleteFile(from.path, snapshot.revision, turnID);
    } catch (const std::exception& error) {
        return "Copied " + shownSource + " to " + location + ", but it could not be removed from " + from.label + ": " +
               error.what() + ". It is now in both vaults.";
    }
    return "Moved " + shownSource + " to " + location + ". Wikilinks to it in " + from.label +
           " no longer resolve there.";
}

// Checks and rewrites a whole batch of changes before any of it runs, so a batch that names an
// unknown vault or two different ones changes nothing. The entries are edited in place inside
// arguments, which is then sent on as one call.
AgentToolOutput MultiVaultAgentWorkspace::applyFileChanges(const AgentToolCall& call, nlohmann::json arguments,
                                                           const platform::Uuid& turnID,
                                                           AgentConversationContext& context,
                                                           const platform::CancellationToken& cancellation) {
    auto changes = arguments.find("changes");
    if (changes == arguments.end() || !changes->is_array() || changes->empty() ||
        !std::all_of(changes->begin(), changes->end(),
                     [](const nlohmann::json& change) { return change.is_object(); })) {
        throw AgentToolError::unreadableArguments(call.name);
    }
    std::optional<Routed> destination;
    bool carriesText = false;
    for (auto& change : *changes) {
        // A change may have any of these keys. An entry with the source "Work/a.md" and the
        // destination "Work/b.md" goes on with "a.md" and "b.md".
        for (const char* key : {"path", "source", "destination"}) {
            const auto value = stringArgument(change, key);
            if (!value) continue;
            const auto routed = locate(*value);
            if (!routed) throw Refusal(MultiVaultPaths::noVaultMessage(labels_, *value));
            if (destination && members_[destination->member].vault.id != members_[routed->member].vault.id) {
                throw Refusal(
                    "apply_file_changes works within one vault; make one call per vault, and use copy_file or "
                    "move_file to take a file from one vault to another");
            }
            change[key] = routed->path;
            // Ends as the last path located. runIn uses only its vault, but confirmWrite also
            // builds its question from this path.
            destination = routed;
        }
        // An entry counts as carrying text unless its type is known not to, so a missing or
        // unfamiliar type leads to the question. A batch of nothing but "delete" and
        // "create_directory" entries runs without it.
        const auto type = stringArgument(change, "type");
        if (!type || (*type != "delete" && *type != "create_directory")) carriesText = true;
    }
    // Reached without a destination when no entry had a path under any of the three keys, so there
    // is no vault to run in.
    if (!destination) throw AgentToolError::unreadableArguments(call.name);
    // One question covers the whole batch, and declining it stops every change in it.
    if (carriesText) confirmWrite(*destination, call, context, cancellation);
    return runIn(*destination, MultiVaultAgentWorkspace::call(call, arguments), turnID, cancellation);
}

}  // namespace tovu
