/*
 * Runs the link rewriter over note texts from a table and compares the whole result, so the links
 * that must stay are checked together with those that must change. A case gives the file's old and
 * new path, the note that holds the links and, where it matters, other files of the vault that a
 * link could mean. The loop turns that set into the lookup the rewriter asks, so the test needs no
 * files on disk.
 */
#include "TovuCore/NoteStore/AttachmentEmbedRenamer.h"

#include <gtest/gtest.h>

#include <set>

namespace tovu {
namespace {

// `in` is the path of the note that holds the text. It matters because a relative link, or a bare
// name shared by two files, is resolved from that note's folder.
struct Case {
    std::string from;
    std::string to;
    std::string in;
    std::string before;
    std::string after;
    std::set<std::string> existing = {};
};

// A link keeps its own style. Wiki links and destinations in angle brackets take the new name as
// it is, while a bare destination gets its spaces and brackets escaped, as in
// Plan%20%28June%29.png. The é is written out in Attachments/Café%20plan.png, where the old link
// had no escapes, but becomes %C3%A9 where the old link already had some.
TEST(AttachmentEmbedRenamer, RewritesEveryLinkToARenamedFile) {
    // With Trips/photo.png present, ![[photo.png]] in Trips/Rome.md means the picture beside the
    // note and stays, but in Journal/Day.md it means the one in Attachments and changes. Part of a
    // path must match whole folder names, so [[Old/photo.png|300]] changes and [[ld/photo.png]]
    // does not.
    const Case cases[] = {
        {"Attachments/Scan 1.pdf", "Attachments/Invoice March.pdf", "Journal/Today.md",
         "![[Scan 1.pdf]] [[Attachments/scan 1.pdf#page=2|the scan]] ![scan](../Attachments/Scan%201.pdf) "
         "[s](<Attachments/Scan 1.pdf>) [[Other.pdf]] ![[Scan 1.pdf|300]] [[Scan 1]] Scan 1.pdf",
         "![[Invoice March.pdf]] [[Attachments/Invoice March.pdf#page=2|the scan]] "
         "![scan](../Attachments/Invoice%20March.pdf) "
         "[s](<Attachments/Invoice March.pdf>) [[Other.pdf]] ![[Invoice March.pdf|300]] [[Scan 1]] Scan 1.pdf"},
        {"Attachments/photo.png", "Attachments/Photo.png", "n.md", "![[photo.png]] ![x](Attachments/photo.png)",
         "![[Photo.png]] ![x](Attachments/Photo.png)"},
        {"Attachments/plan.png", "Attachments/Café plan.png", "n.md", R"(![p](Attachments/plan.png "Plan"))",
         R"(![p](Attachments/Café%20plan.png "Plan"))"},
        {"Media Files/plan.png", "Media Files/Café plan.png", "n.md",
         "![p](Media%20Files/plan.png) ![q](<Media Files/plan.png>)",
         "![p](Media%20Files/Caf%C3%A9%20plan.png) ![q](<Media Files/Café plan.png>)"},
        {"Attachments/plan.png", "Attachments/Plan (June).png", "n.md", "![p](Attachments/plan.png) [[plan.png]]",
         "![p](Attachments/Plan%20%28June%29.png) [[Plan (June).png]]"},
        // Another picture of the same name wins where the link can mean it.
        {"Attachments/photo.png",
         "Attachments/colosseum.png",
         "Trips/Rome.md",
         "![[photo.png]] ![[Attachments/photo.png]]",
         "![[photo.png]] ![[Attachments/colosseum.png]]",
         {"Trips/photo.png"}},
        {"Attachments/photo.png",
         "Attachments/colosseum.png",
         "Journal/Day.md",
         "![[photo.png]] ![x](photo.png) ![[Trips/photo.png]]",
         "![[colosseum.png]] ![x](colosseum.png) ![[Trips/photo.png]]",
         {"Trips/photo.png"}},
        {"Archive/Old/photo.png", "Archive/Old/sunset.png", "Misc/x.md",
         "[[photo.png]] [[PHOTO.PNG]] [[ photo.png ]] [[Old/photo.png|300]] [[ld/photo.png]] [x](file:photo.png) "
         "[w](https://example.org/photo.png)",
         "[[sunset.png]] [[sunset.png]] [[ sunset.png ]] [[Old/sunset.png|300]] [[ld/photo.png]] [x](file:photo.png) "
         "[w](https://example.org/photo.png)"},
        {"Attachments/pic.png", "Attachments/cover.png", "Attachments/Notes/n.md",
         "[a](./../pic.png) [b](../pic.png) [d](pic.png) [c](./pic.png)",
         "[a](./../cover.png) [b](../cover.png) [d](cover.png) [c](./pic.png)"},
        {"pic.png", "cover.png", "n.md", "[[./pic.png]] [[/pic.png]]", "[[./cover.png]] [[/cover.png]]"},
        {"Attachments/Plan (June).pdf", "Attachments/Plan (July).pdf", "n.md", "[p](Attachments/Plan%20%28June%29.pdf)",
         "[p](Attachments/Plan%20%28June%29.pdf)"},
        {"Attachments/Plan (June).pdf", "Attachments/Plan (July).pdf", "n.md",
         "[p](Attachments/Plan%20%28June%29.pdf) [q](<Attachments/Plan (June).pdf>)",
         "[p](Attachments/Plan%20%28July%29.pdf) [q](<Attachments/Plan (July).pdf>)"},
    };
    for (const auto& c : cases) {
        // Answers whether some other file is at a path. The new path is left out, so that the
        // renamed file can never compete with itself for a link.
        const auto existing = [&](std::string_view candidate) {
            return candidate != c.to && c.existing.contains(std::string(candidate));
        };
        EXPECT_EQ(AttachmentEmbedRenamer::rewrite(c.before, c.in, c.from, c.to, existing, "Attachments"), c.after)
            << c.from << " in " << c.in;
    }
}

}  // namespace
}  // namespace tovu
