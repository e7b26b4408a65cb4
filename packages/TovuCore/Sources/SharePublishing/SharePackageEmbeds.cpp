#include "TovuCore/SharePublishing/SharePackage.h"

#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Regex.h"

#include <algorithm>
#include <vector>

namespace tovu {

namespace {

struct Replacement {
    std::size_t location;
    std::size_t length;
    std::string text;
};

struct Span {
    std::size_t location;
    std::size_t end;
};

const platform::Regex& wikiEmbed() {
    static const platform::Regex& pattern = *new platform::Regex(R"(!\[\[([^\[\]\n]+?)\]\])");
    return pattern;
}

const platform::Regex& markdownImage() {
    static const platform::Regex& pattern =
        *new platform::Regex(R"(!\[[^\]\n]*\]\(\s*(<[^>\n]+>|[^)\s]+)(?:\s+"[^"\n]*")?\s*\))");
    return pattern;
}

std::vector<Span> codeSpans(std::string_view line) {
    std::vector<Span> spans;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t open = line.find('`', at);
        if (open == std::string_view::npos) break;
        std::size_t run = open;
        while (run < line.size() && line[run] == '`') ++run;
        const std::string fence(run - open, '`');
        const std::size_t close = line.find(fence, run);
        if (close == std::string_view::npos) break;
        spans.push_back({open, close + fence.size()});
        at = close + fence.size();
    }
    return spans;
}

bool overlapsCode(const platform::TextRange& range, const std::vector<Span>& spans) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
        return range.length > 0 && span.end > span.location && range.location < span.end && span.location < range.end();
    });
}

std::vector<platform::RegexMatch> matches(const platform::Regex& pattern, std::string_view line) {
    try {
        return pattern.allMatches(line);
    } catch (const platform::RegexError&) {
        return {};
    }
}

std::size_t trimmedStart(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? text.size() : first;
}

std::string_view trimmed(std::string_view text) {
    text.remove_prefix(trimmedStart(text));
    const auto last = text.find_last_not_of(" \t");
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

bool startsWithWebScheme(std::string_view text) {
    std::string lowered(text.substr(0, 6));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lowered.starts_with("http:") || lowered.starts_with("https:");
}

}  // namespace

std::string SharePackage::rewritingEmbeds(std::string_view line, const EmbedResolver& resolver) {
    if (line.find("![") == std::string_view::npos) return std::string(line);
    const std::vector<Span> spans = codeSpans(line);
    std::vector<Replacement> replacements;

    for (const auto& match : matches(wikiEmbed(), line)) {
        if (overlapsCode(match.range(), spans)) continue;
        const platform::TextRange inner = *match.groups[1];
        const std::string_view innerText = line.substr(inner.location, inner.length);
        const std::size_t cut = std::min(innerText.find_first_of("|#"), innerText.size());
        const std::string target(trimmed(innerText.substr(0, cut)));
        if (auto answer = resolver(target)) replacements.push_back({inner.location, cut, std::move(*answer)});
    }

    for (const auto& match : matches(markdownImage(), line)) {
        if (overlapsCode(match.range(), spans)) continue;
        platform::TextRange destination = *match.groups[1];
        if (line[destination.location] == '<') {
            destination.location += 1;
            destination.length -= 2;
        }
        const std::string_view text = line.substr(destination.location, destination.length);
        if (startsWithWebScheme(text)) continue;
        const std::string_view target = text.substr(0, std::min(text.find('#'), text.size()));
        const std::string decoded = platform::removingPercentEncoding(target).value_or(std::string(target));
        auto answer = resolver(decoded);
        if (!answer) continue;
        std::string written = decoded != target ? platform::addingPathPercentEncoding(*answer) : std::move(*answer);
        replacements.push_back({destination.location, target.size(), std::move(written)});
    }

    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.location > b.location; });
    std::string rewritten(line);
    for (const auto& replacement : replacements) {
        rewritten.replace(replacement.location, replacement.length, replacement.text);
    }
    return rewritten;
}

}  // namespace tovu
