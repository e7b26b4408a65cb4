#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// What a shared note travels as. This part holds the one rule that finds the picture embeds of a
// Markdown line and lets a caller replace each target: publishing points embeds at the paths its
// pictures travel under, the advance list of what a share leaves out only looks, and the import
// points them at the files it wrote.
//
// Contract of `rewritingEmbeds`:
// - Works on one line; which lines are handed over (none inside fenced code) is the caller's.
// - Wiki embeds "![[target|…]]" come first, then Markdown images "![alt](target#frag "title")",
//   each kind from left to right, all found in the unchanged line; the resolver is called once per
//   embed in that order (callers number pictures by it) and its answer replaces only the target,
//   so "|" and "#" parts, angle brackets and titles stay. Nothing answers leaves the embed alone.
// - Embeds that overlap inline code are skipped, as are images whose destination starts with
//   "http:" or "https:" (any case); neither reaches the resolver. A line without "![" is returned
//   as it is with no call.
// - An image target written with percent escapes reaches the resolver decoded, and the answer is
//   written back encoded for a URL path ("my%20photo.heic" → "my photo.heic" → "my%20photo.jpg").
// - Never fails: a line the patterns cannot be run on comes back unchanged.
struct SharePackage {
    using EmbedResolver = std::function<std::optional<std::string>(const std::string& target)>;

    static std::string rewritingEmbeds(std::string_view line, const EmbedResolver& resolver);
};

}  // namespace tovu
