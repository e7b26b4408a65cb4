#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockIndex.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"

#include <gtest/gtest.h>

#include <random>

namespace tovu {
namespace {

std::shared_ptr<MarkdownTableBlockAttachment> table(const std::u16string& source) {
    auto tables = MarkdownTableGrid::tables(source);
    return std::make_shared<MarkdownTableBlockAttachment>(std::move(tables.at(0).grid), source);
}

// Random batches of edits of a folded note: text typed and deleted across blocks, blocks pasted,
// the key set and cleared over stretches (so that runs split, grow and join neighbours with the
// same table), stray U+FFFC. After each batch the kept index equals a fresh reading of the
// storage, and the segments read through it equal those of the storage's attributed string.
TEST(MarkdownTableBlockIndex, aKeptIndexFollowsRandomEditsAsAFreshReadingSeesThem) {
    const auto key = MarkdownAttributeKeys::markdownTableBlock();
    std::vector<std::shared_ptr<MarkdownTableBlockAttachment>> tables{table(u"| a |\n|---|\n| 1 |\n"),
                                                                      table(u"| b | c |\n|---|---|\n| 2 | 3 |\n")};
    ui::TextStorage storage(u"intro\n\n| x |\n|---|\n| y |\n\nmiddle\n\n| p | q |\n|---|---|\n| r | s |\n\nend\n");
    MarkdownTableBlocks::install(storage);
    MarkdownTableBlockIndex::keep(storage);
    MarkdownTableBlockIndex::keep(storage);  // a second call keeps the first index

    const std::u16string typed[] = {u"a", u"word ", u"\n", u"\n\n", u"\uFFFC", u"x\uFFFCy", u"\u2003", u"| z |"};
    std::mt19937 random(4848);
    const auto position = [&] { return static_cast<std::int64_t>(random() % (storage.length() + 1)); };
    const auto stretch = [&] {
        const std::int64_t from = position();
        return ui::Utf16Range{from, std::min<std::int64_t>(storage.length() - from, random() % 12)};
    };
    for (int batch = 0; batch < 1500; ++batch) {
        const bool batched = random() % 3 == 0;
        if (batched) storage.beginEditing();
        for (int edit = 0, edits = batched ? 1 + static_cast<int>(random() % 4) : 1; edit < edits; ++edit) {
            switch (random() % 8) {
                case 0:
                case 1:
                    storage.replaceCharacters({position(), 0}, typed[random() % std::size(typed)]);
                    break;
                case 2:
                    storage.replaceCharacters(stretch(), std::u16string_view());
                    break;
                case 3: {
                    if (random() % 4 == 0) tables.push_back(table(u"| n |\n|---|\n| m |\n"));
                    const auto& block = tables[random() % tables.size()];
                    storage.replaceCharacters(stretch(), MarkdownTableBlocks::attributedBlock(block));
                    break;
                }
                case 4:
                    storage.addAttribute(key, tables[random() % tables.size()], stretch());
                    break;
                case 5:
                    storage.removeAttribute(key, stretch());
                    break;
                case 6:
                    // A value of the key that is no table breaks runs but is no block.
                    storage.addAttribute(key, ui::AttributeValue(std::string("not a table")), stretch());
                    break;
                default:
                    storage.setAttributes({}, stretch());
                    break;
            }
            if (batched) {
                EXPECT_EQ(MarkdownTableBlockIndex::kept(storage), nullptr);
            }
        }
        if (batched) storage.endEditing();
        const auto* kept = MarkdownTableBlockIndex::kept(storage);
        ASSERT_NE(kept, nullptr);
        ASSERT_EQ(*kept, MarkdownTableBlockIndex::in(storage)) << "batch " << batch;
        ASSERT_EQ(MarkdownTableBlocks::sourceSegments(storage),
                  MarkdownTableBlocks::sourceSegments(storage.attributedString()))
            << "batch " << batch;
    }
    EXPECT_FALSE(MarkdownTableBlockIndex::in(storage).tables().empty());
}

// An index made inside a batch does not count the batch's edits twice, and a storage that is
// gone takes its index along.
TEST(MarkdownTableBlockIndex, anIndexKeptInsideABatchAndAfterItsStorageIsGone) {
    {
        ui::TextStorage storage(u"a\n\n| t |\n|---|\n| 1 |\n");
        MarkdownTableBlocks::install(storage);
        storage.beginEditing();
        storage.replaceCharacters({0, 0}, u"longer ");
        MarkdownTableBlockIndex::keep(storage);
        storage.replaceCharacters({0, 0}, u"\uFFFC");
        storage.endEditing();
        const auto* kept = MarkdownTableBlockIndex::kept(storage);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(*kept, MarkdownTableBlockIndex::in(storage));
        ASSERT_EQ(kept->tables().size(), 1u);
        EXPECT_EQ(kept->tables()[0].range, (ui::Utf16Range{11, 2}));
        EXPECT_EQ(kept->objectReplacements(), std::vector<std::int64_t>{0});
    }
    for (int round = 0; round < 20; ++round) {
        ui::TextStorage fresh(u"plain");
        EXPECT_EQ(MarkdownTableBlockIndex::kept(fresh), nullptr);
    }
}

}  // namespace
}  // namespace tovu
