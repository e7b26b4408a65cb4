/*
 * Checks SharePackage::rewritingEmbeds, which swaps the targets of embeds in a line of note text
 * for whatever a resolver callback answers. A table of hand-written lines fixes the grammar, and a
 * slow reference built on two regular expressions is compared with the scanner on random lines.
 * Megabyte-long lines of repeated openings then bound the running time. The resolvers in the table
 * and random tests also record every target they are asked about, so the order and the decoded
 * form of the questions are checked along with the text that comes back.
 */
#include "TovuCore/SharePublishing/SharePackage.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

namespace tovu {
namespace {

struct Case {
    const char* what;
    std::string line;
    std::string rewritten;
    // Targets in the order the resolver must hear them: all wiki embeds of the line first, then
    // the images. So "![a](first.heic) ![[second.heic]]" asks for second.heic before first.heic.
    // Targets that get no answer are listed too, as doc.pdf is.
    std::vector<std::string> asked;
};

// Answers "<name>.jpg" for pictures named "*.heic" (keeping the folder), "my photo.jpg" for
// "my photo.heic", and nothing for the rest.
std::optional<std::string> toJpeg(const std::string& target) {
    if (!target.ends_with(".heic")) return std::nullopt;
    // The 5 is the length of ".heic": "dir/photo.heic" has 14 characters, so the first 9,
    // "dir/photo", are kept.
    return target.substr(0, target.size() - 5) + ".jpg";
}

TEST(EmbedRewriting, ReplacesOnlyTheTargetOfEachEmbed) {
    // An empty asked list means the resolver must not be called at all, which is how plain links
    // and web addresses are told apart from embeds that were asked about and left alone.
    const Case cases[] = {
        {"no embed", "plain [[link]] and [a](b.heic)", "plain [[link]] and [a](b.heic)", {}},
        {"wiki size part", "![[photo.heic|300]]", "![[photo.jpg|300]]", {"photo.heic"}},
        {"wiki heading part", "![[photo.heic#top]]", "![[photo.jpg#top]]", {"photo.heic"}},
        {"wiki spaces around", "![[ photo.heic |300]]", "![[photo.jpg|300]]", {"photo.heic"}},
        {"wiki in inline code", "`![[photo.heic]]` and ![[b.heic]]", "`![[photo.heic]]` and ![[b.jpg]]", {"b.heic"}},
        {"double-tick code", "``a ` ![[x.heic]]`` ![[y.heic]]", "``a ` ![[x.heic]]`` ![[y.jpg]]", {"y.heic"}},
        {"lone backtick", "` ![[photo.heic]]", "` ![[photo.jpg]]", {"photo.heic"}},
        {"angle brackets", "![a](<my pics/p.heic>)", "![a](<my pics/p.jpg>)", {"my pics/p.heic"}},
        {"web addresses", "![a](HTTPS://x/p.heic) ![b](http:p.heic)", "![a](HTTPS://x/p.heic) ![b](http:p.heic)", {}},
        {"escapes", "![a](my%20photo.heic)", "![a](my%20photo.jpg)", {"my photo.heic"}},
        {"no escapes", "![a](dir/photo.heic)", "![a](dir/photo.jpg)", {"dir/photo.heic"}},
        {"bad escape stands", "![a](100%.heic)", "![a](100%.jpg)", {"100%.heic"}},
        {"fragment and title", R"(![a](p.heic#x "A title"))", R"(![a](p.jpg#x "A title"))", {"p.heic"}},
        {"image in code", "`![a](p.heic)` ![b](q.heic)", "`![a](p.heic)` ![b](q.jpg)", {"q.heic"}},
        {"wiki before image",
         "![a](first.heic) ![[second.heic]]",
         "![a](first.jpg) ![[second.jpg]]",
         {"second.heic", "first.heic"}},
        {"unanswered",
         "![[doc.pdf]] ![x](a.heic) ![[b.heic]]",
         "![[doc.pdf]] ![x](a.jpg) ![[b.jpg]]",
         {"doc.pdf", "b.heic", "a.heic"}},
        {"several of every length",
         "![[a.heic]]![[long name here.heic|2]] ![i](z.heic)",
         "![[a.jpg]]![[long name here.jpg|2]] ![i](z.jpg)",
         {"a.heic", "long name here.heic", "z.heic"}},
        {"accents",
         "![[caf\xc3\xa9.heic]] ![c](caf%C3%A9.heic)",
         "![[caf\xc3\xa9.jpg]] ![c](caf%C3%A9.jpg)",
         {"caf\xc3\xa9.heic", "caf\xc3\xa9.heic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> asked;
        const auto rewritten = SharePackage::rewritingEmbeds(c.line, [&](const std::string& target) {
            asked.push_back(target);
            return toJpeg(target);
        });
        EXPECT_EQ(rewritten, c.rewritten);
        EXPECT_EQ(asked, c.asked);
    }
}

// The answer is escaped only when decoding changed the target. "my%20photo.heic" decodes to other
// text, so the space, # and ? of the answer become %20, %23 and %3F while the slash stays.
// "plain.heic" decodes to itself, so the same answer goes in as it is.
TEST(EmbedRewriting, AnEncodedTargetIsAnsweredEncodedForAPath) {
    const auto rewritten =
        SharePackage::rewritingEmbeds("![a](my%20photo.heic) ![b](plain.heic)",
                                      [](const std::string&) { return std::optional<std::string>("pics/a b#?.jpg"); });
    EXPECT_EQ(rewritten, "![a](pics/a%20b%23%3F.jpg) ![b](pics/a b#?.jpg)");
}

// The rule as its two patterns state it, run by ICU: the reference the scanner must agree with.
// Slow on hostile lines, which is why the product does not use it; fine on short random ones.
std::string rewrittenByPatterns(std::string_view line, const SharePackage::EmbedResolver& resolver) {
    // Both patterns are static, so they are compiled once and not for each of the thousands of
    // random lines. The inner text needs at least one character, so "![[]]" is no embed.
    static const platform::Regex wiki(R"(!\[\[([^\[\]\n]+?)\]\])");
    // Group 1 is the destination, still with its angle brackets if it has them. Without brackets
    // it ends at the first white space or closing parenthesis, and a title counts only after white
    // space.
    static const platform::Regex image(R"(!\[[^\]\n]*\]\(\s*(<[^>\n]+>|[^)\s]+)(?:\s+"[^"\n]*")?\s*\))");
    // Both patterns begin with "![", so a line without it cannot match and comes back unchanged.
    if (line.find("![") == std::string_view::npos) return std::string(line);
    // Code spans as byte offsets, from the first opening tick to just past the last closing one.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t at = 0;;) {
        const std::size_t open = line.find('`', at);
        if (open == std::string_view::npos) break;
        std::size_t run = open;
        while (run < line.size() && line[run] == '`') ++run;
        const std::string fence(run - open, '`');
        // A run of ticks is closed by the next place where as many ticks stand together. In "``a `
        // ![[x.heic]]``" the run at 0 is two ticks long, the single tick at 4 is passed over, and
        // the close at 17 gives the span 0 to 19.
        const std::size_t close = line.find(fence, run);
        // An unclosed run opens no span and also ends the search, so ticks further on are not
        // paired. That is why the embed after a lone backtick is still rewritten.
        if (close == std::string_view::npos) break;
        spans.push_back({open, close + fence.size()});
        at = close + fence.size();
    }
    // Any overlap with a code span rules a match out, even if the match only begins or ends inside
    // it.
    const auto inCode = [&](const platform::TextRange& range) {
        return std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
            return range.length > 0 && span.second > span.first && range.location < span.second &&
                   span.first < range.end();
        });
    };
    struct Replacement {
        std::size_t location, length;
        std::string text;
    };
    // Edits are collected with offsets into the untouched line and applied at the end, so both
    // passes can work on the original text.
    std::vector<Replacement> replacements;
    for (const auto& match : wiki.allMatches(line)) {
        if (inCode(match.range())) continue;
        const auto inner = *match.groups[1];
        const std::string_view text = line.substr(inner.location, inner.length);
        // For "photo.heic|300" the cut is 10. With neither | nor # the search gives npos, which
        // min turns into the whole length.
        const std::size_t cut = std::min(text.find_first_of("|#"), text.size());
        std::string_view target = text.substr(0, cut);
        target.remove_prefix(std::min(target.find_first_not_of(" \t"), target.size()));
        // For a target of nothing but blanks the search gives npos, and npos + 1 wraps to 0, so
        // the result is empty and the resolver is asked about an empty string.
        target = target.substr(0, target.find_last_not_of(" \t") + 1);
        // The edit covers everything before the cut, blanks included, so " photo.heic |300"
        // becomes "photo.jpg|300" with the size part untouched.
        if (auto answer = resolver(std::string(target))) replacements.push_back({inner.location, cut, *answer});
    }
    for (const auto& match : image.allMatches(line)) {
        if (inCode(match.range())) continue;
        auto destination = *match.groups[1];
        // Moves past the "<" and drops both brackets from the length: "<p.heic>" at offset 5 with
        // length 8 becomes offset 6 with length 6.
        if (line[destination.location] == '<') {
            destination.location += 1;
            destination.length = destination.length >= 2 ? destination.length - 2 : 0;
        }
        const std::string_view text = line.substr(destination.location, destination.length);
        std::string lowered(text.substr(0, 6));
        for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lowered.starts_with("http:") || lowered.starts_with("https:")) continue;
        const std::string_view target = text.substr(0, std::min(text.find('#'), text.size()));
        // Text that cannot be decoded is asked about as written, so "100%.heic" reaches the
        // resolver unchanged.
        const std::string decoded = platform::removingPercentEncoding(target).value_or(std::string(target));
        auto answer = resolver(decoded);
        if (!answer) continue;
        // The length is that of the target as it stands in the line, not of the decoded text,
        // which can be shorter: "my%20photo.heic" takes up 15 bytes but decodes to 13.
        replacements.push_back({destination.location, target.size(),
                                decoded != target ? platform::addingPathPercentEncoding(*answer) : *answer});
    }
    // Edits run from the end of the line to its start. An answer of another length then shifts
    // only text already dealt with, and the offsets still to come stay valid.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.location > b.location; });
    std::string rewritten(line);
    for (const auto& r : replacements) rewritten.replace(r.location, r.length, r.text);
    return rewritten;
}

TEST(EmbedRewriting, FindsWhatThePatternsFindOnRandomLines) {
    // Pieces that steer every branch of the grammar: brackets, angle brackets, titles, code
    // ticks, escapes, web schemes, and white space of the Unicode kind as well as ASCII.
    const std::vector<std::string> pieces = {"!",
                                             "[",
                                             "]",
                                             "(",
                                             ")",
                                             "<",
                                             ">",
                                             "\"",
                                             "`",
                                             "``",
                                             "#",
                                             "|",
                                             " ",
                                             "\t",
                                             "a",
                                             "b.png",
                                             "%20",
                                             "%",
                                             "http:",
                                             "HTTPS:",
                                             "/",
                                             "\xc2\xa0",
                                             "\xe3\x80\x80",
                                             "\xe2\x80\x8b",
                                             "![",
                                             "![[",
                                             "]]",
                                             "](",
                                             "\xc3\xa9"};
    // The seed is fixed, so every run builds the same lines from one standard library and a
    // failure can be repeated.
    std::mt19937 random(20261229);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(1, 24);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        for (std::size_t k = length(random); k > 0; --k) line += pieces[piece(random)];
        const auto resolveInto = [](std::vector<std::string>& asked) {
            return [&asked](const std::string& target) -> std::optional<std::string> {
                asked.push_back(target);
                // Targets of odd length get no answer, so answered and unanswered embeds mix
                // within a line.
                if (target.size() % 2 == 1) return std::nullopt;
                // The number of the question goes into the answer, so a change in the asking order
                // shows up in the text. The space shows whether the answer was escaped: the first
                // one reads "R1 x" when put in as it is.
                return "R" + std::to_string(asked.size()) + " x";
            };
        };
        std::vector<std::string> scannerAsked, patternsAsked;
        const std::string scanned = SharePackage::rewritingEmbeds(line, resolveInto(scannerAsked));
        const std::string expected = rewrittenByPatterns(line, resolveInto(patternsAsked));
        // ASSERT ends the test at the first line where the two disagree and prints it.
        ASSERT_EQ(scanned, expected) << "line: " << line;
        ASSERT_EQ(scannerAsked, patternsAsked) << "line: " << line;
    }
}

TEST(EmbedRewriting, HostileLinesTakeTimeInProportionToTheirLength) {
    // Adds whole pieces until the size is reached, so the text may run over by less than one
    // piece.
    const auto repeated = [](std::string_view piece, std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) text += piece;
        return text;
    };
    constexpr std::size_t megabyte = 1 << 20;
    // Each line repeats an opening that never completes, or keeps the code-span search busy, so
    // work that starts over at every opening would grow with the square of the length. In the last
    // one the first run is 4096 + 3 = 4099 ticks long and nothing closes it, so the images after
    // it are not in code.
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"image starts", repeated("![", megabyte)},
        {"alt texts that all end at one bracket", "![a](" + repeated("![", megabyte) + "b \"unclosed"},
        {"chained openings", repeated("![](", megabyte)},
        {"unclosed titles", repeated("![a](b \"", megabyte)},
        {"angle destinations", repeated("![a](<b", megabyte)},
        {"wiki starts", repeated("![[", megabyte)},
        {"ticks", "`" + repeated("``` ![[a]] ", megabyte)},
        {"long fences", repeated("`", 4096) + repeated("``` ![x](y.png) ", megabyte)},
    };
    for (const auto& [what, line] : lines) {
        SCOPED_TRACE(what);
        const auto started = std::chrono::steady_clock::now();
        std::size_t asked = 0;
        SharePackage::rewritingEmbeds(line, [&](const std::string&) {
            ++asked;
            return std::nullopt;
        });
        // Linear work on a mebibyte is a few milliseconds; the backtracking rule took most of a
        // minute on some of these.
        EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(2)));
    }
    // A picture before the hostile part is still found.
    std::vector<std::string> targets;
    SharePackage::rewritingEmbeds("![x](photo.png) " + repeated("![", 10000), [&](const std::string& target) {
        targets.push_back(target);
        return std::nullopt;
    });
    EXPECT_EQ(targets, std::vector<std::string>{"photo.png"});
}

}  // namespace
}  // namespace tovu
