/*
 * Estimates whether a request fits a model's window and cuts texts that do not. Sizes are counted
 * in grapheme clusters and converted by a fixed ratio of characters per token. The input limit is
 * the basis of both the verdict and the cutting, and the cutting gathers paragraphs, then lines,
 * then bare runs of characters into chunks as full as their order allows.
 */
#include "TovuCore/Intelligence/ContextBudget.h"

#include "TovuCore/Intelligence/TextLines.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <cmath>

namespace tovu {

using platform::CharacterClass;
using platform::graphemeCount;
using platform::trimming;

// The ratio is later a divisor, so it is kept at 1 or above. NaN needs its own test because every
// comparison with it is false.
ContextBudget ContextBudget::make(std::int64_t totalTokens, std::int64_t reservedForOutput, double charactersPerToken) {
    return ContextBudget{totalTokens, std::max<std::int64_t>(reservedForOutput, 0),
                         std::isnan(charactersPerToken) || charactersPerToken < 1.0 ? 1.0 : charactersPerToken};
}

ContextBudget ContextBudget::reservingRoomToAnswer(std::int64_t windowTokens) {
    // A quarter of 1024 is 256, so the two rules meet without a jump. A window of 8192 keeps 2048
    // for the answer and leaves 6144 for input; one of 200 leaves none.
    return make(windowTokens, windowTokens >= 1024 ? windowTokens / 4 : 256, 3.0);
}

std::int64_t ContextBudget::inputTokenLimit() const {
    return std::max<std::int64_t>(totalTokens - reservedForOutput, 0);
}

std::int64_t ContextBudget::estimatedTokens(std::string_view text) const {
    if (text.empty()) {
        return 0;
    }
    // Rounded up, so that ten characters at three per token count as four.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(graphemeCount(text)) / charactersPerToken));
}

ContextFit ContextBudget::fit(const IntelligenceRequest& request) const {
    const std::int64_t instructions = estimatedTokens(request.instructions);
    const std::int64_t input = estimatedTokens(request.input);
    if (instructions + input <= inputTokenLimit()) {
        return ContextFit::fits;
    }
    // Cutting helps only when the instructions leave at least one token for text, and only
    // summarizing is offered it. With a limit of 768 and instructions of 100, an input of 900 is
    // too long but has 668 tokens per chunk.
    if (inputTokenLimit() - instructions >= 1 && request.task == IntelligenceTask::summarize) {
        return ContextFit::requiresChunking;
    }
    return ContextFit::requiresLargerModel;
}

namespace {

// The view points into the text given to chunks, which must outlive the pieces. The count is
// stored so that packing need not measure again.
struct Piece {
    std::string_view text;
    std::size_t characters;
};

// Cuts a text that is longer than `limit` characters into pieces of at most that many.
void addPieces(std::string_view text, std::size_t limit, std::vector<Piece>& pieces) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find("\n\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto paragraph = trimming(text.substr(start, end - start), CharacterClass::whitespaceAndNewlines);
        start = end + 2;
        if (paragraph.empty()) {
            continue;
        }
        const std::size_t paragraphLength = graphemeCount(paragraph);
        if (paragraphLength <= limit) {
            pieces.push_back({paragraph, paragraphLength});
            continue;
        }
        std::size_t lineStart = 0;
        for (;;) {
            std::size_t at = lineStart;
            std::size_t breakLength = 0;
            // Moves byte by byte until a line break starts, and keeps its length so that the next
            // line begins after all of it.
            while (at < paragraph.size() && (breakLength = TextLines::newlineLength(paragraph, at)) == 0) {
                ++at;
            }
            auto line = trimming(paragraph.substr(lineStart, at - lineStart), CharacterClass::whitespace);
            std::size_t lineLength = line.empty() ? 0 : graphemeCount(line);
            // A line of 250 characters with a limit of 100 gives pieces of 100, 100 and 50. The
            // strict comparison leaves a last piece that is never empty.
            while (lineLength > limit) {
                auto run = platform::graphemePrefix(line, limit);
                pieces.push_back({run, limit});
                line.remove_prefix(run.size());
                lineLength -= limit;
            }
            if (!line.empty()) {
                pieces.push_back({line, lineLength});
            }
            if (at >= paragraph.size()) {
                break;
            }
            lineStart = at + breakLength;
        }
    }
}

}  // namespace

std::vector<std::string> ContextBudget::chunks(std::string_view text, std::string_view instructions) const {
    const std::int64_t room = inputTokenLimit() - estimatedTokens(instructions);
    if (room <= 0) {
        return {};
    }
    // Rounded down, so a full chunk is never estimated above the room: 668 tokens at three
    // characters give 2004.
    const auto maximum = static_cast<std::int64_t>(charactersPerToken * static_cast<double>(room));
    if (maximum <= 0) {
        return {};
    }
    const auto limit = static_cast<std::size_t>(maximum);
    std::vector<std::string> result;
    // Counting stops after `limit` characters, so a long text is not counted twice.
    if (platform::graphemePrefix(text, limit).size() == text.size()) {
        auto whole = trimming(text, CharacterClass::whitespaceAndNewlines);
        if (!whole.empty()) {
            result.emplace_back(whole);
        }
        return result;
    }
    std::vector<Piece> pieces;
    addPieces(text, limit, pieces);
    std::string current;
    std::size_t currentLength = 0;
    auto close = [&] {
        auto trimmed = trimming(current, CharacterClass::whitespaceAndNewlines);
        if (!trimmed.empty()) {
            result.emplace_back(trimmed);
        }
        current.clear();
        currentLength = 0;
    };
    for (const auto& piece : pieces) {
        if (current.empty()) {
            current = piece.text;
            currentLength = piece.characters;
        } else if (currentLength + piece.characters + 2 <= limit) {
            current += "\n\n";
            current += piece.text;
            currentLength += piece.characters + 2;
        } else {
            close();
            current = piece.text;
            currentLength = piece.characters;
        }
    }
    // Adds the chunk still open after the last piece.
    close();
    return result;
}

}  // namespace tovu
