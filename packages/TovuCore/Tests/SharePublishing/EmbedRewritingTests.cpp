#include "TovuCore/SharePublishing/SharePackage.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tovu {
namespace {

struct Case {
    const char* what;
    std::string line;
    std::string rewritten;
    std::vector<std::string> asked;
};

// Answers "<name>.jpg" for pictures named "*.heic" (keeping the folder), "my photo.jpg" for
// "my photo.heic", and nothing for the rest.
std::optional<std::string> toJpeg(const std::string& target) {
    if (!target.ends_with(".heic")) return std::nullopt;
    return target.substr(0, target.size() - 5) + ".jpg";
}

TEST(EmbedRewriting, ReplacesOnlyTheTargetOfEachEmbed) {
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

TEST(EmbedRewriting, AnEncodedTargetIsAnsweredEncodedForAPath) {
    const auto rewritten =
        SharePackage::rewritingEmbeds("![a](my%20photo.heic) ![b](plain.heic)",
                                      [](const std::string&) { return std::optional<std::string>("pics/a b#?.jpg"); });
    EXPECT_EQ(rewritten, "![a](pics/a%20b%23%3F.jpg) ![b](pics/a b#?.jpg)");
}

}  // namespace
}  // namespace tovu
