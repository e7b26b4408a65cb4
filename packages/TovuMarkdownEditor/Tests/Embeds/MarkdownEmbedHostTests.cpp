/*
 * Checks how a host lays cards over the embeds of a styled note and keeps them in step with edits.
 * Text goes into the storage, the styler marks the embeds and makes room for them, the layout
 * manager places the lines, and sync then adds, moves, reuses or removes cards; that order
 * matters, since sync works from the results of the steps before it. Cards are known by their
 * target and a count from 0, such as clip.m4a#1. The store, shared by styler and host, finds files
 * and keeps heights. Two tests also measure how much text a sync reads after edits and compare the
 * outcome with that of a new host.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPlayback.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/audio/AudioMixer.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using ui::Rect;

// A note in a text view styled as the editor styles it, over a folder of attachments, with the
// host laying cards over its embeds.
struct Editor {
    // Members are destroyed from the last to the first, so the host goes before the text view it
    // points to, the styler before the store, and the folder last.
    testing::TemporaryDirectory vault;
    std::shared_ptr<MarkdownEmbedStore> store = std::make_shared<MarkdownEmbedStore>();
    std::unique_ptr<ui::TextView> textView;
    std::unique_ptr<MarkdownStyler> styler;
    MarkdownEmbedHost host;
    std::shared_ptr<platform::AudioMixer> mixer = platform::AudioMixer::make(std::make_unique<platform::NullSink>());

    Editor() {
        // A single letter is enough here, since these files mostly just have to exist to be
        // resolved; tone.m4a below is real sound for the test that plays.
        for (const char* name : {"clip.m4a", "take.m4a", "paper.pdf", "Project.md"})
            testing::writeFile(vault / name, "x");
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=3 -c:a aac '" +
                                    (vault / "tone.m4a").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        // The closures hold `this`, so an Editor must not be copied or moved. A target that is not
        // in the folder gives no path, which is how gone.m4a stays without a card.
        store->resolve = [this](const std::string& target) -> std::optional<fs::path> {
            if (fs::exists(vault / target)) return vault / target;
            return std::nullopt;
        };
        // Notes are embedded by name without an extension, so "Project" is looked up as
        // Project.md.
        store->resolveNote = [this](const std::string& note) -> std::optional<fs::path> {
            if (fs::exists(vault / (note + ".md"))) return vault / (note + ".md");
            return std::nullopt;
        };
        textView =
            std::make_unique<ui::TextView>(Rect{0, 0, 600, 4000}, nullptr, std::make_unique<MarkdownLayoutManager>());
        // The inset of 20 and 10 comes back in the frames expected below, because layout
        // rectangles are relative to the text container and cards to the view.
        textView->setTextContainerInset({20, 10});
        // The styler gets a plain pointer to the store and does not keep it alive.
        styler = std::make_unique<MarkdownStyler>(MarkdownEditorTheme{}, MarkdownStyler::Stores{nullptr, store.get()});
        host.setTextView(textView.get());
        host.store = store;
        host.playerOptions.mixer = mixer;
    }
    // Sets the note, styles it with the caret at `caret` (its end when negative), lays it out and syncs.
    void show(const std::u16string& note, std::int64_t caret = -1) {
        textView->setString(note);
        restyle(caret);
    }
    // Styles, lays out and syncs, in that order: sync needs the embed marks and the final line
    // rectangles. The default caret at the end of the text keeps embeds in earlier paragraphs
    // folded.
    void restyle(std::int64_t caret = -1) {
        ui::TextStorage& storage = textView->textStorage();
        styler->applyFullStyling(storage, caret < 0 ? storage.length() : caret);
        textView->layoutManager().ensureLayoutForContainer();
        host.sync();
    }
    // The keys come in the order of the host's map, by character code, so "Project#0" stands
    // before "clip.m4a#0".
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& [key, view] : host.views()) out.push_back(key);
        return out;
    }
    // Gives null for a key without a card, so tests assert on the result before using it.
    MarkdownEmbedBlockView* view(const std::string& key) const {
        auto found = host.views().find(key);
        return found == host.views().end() ? nullptr : found->second;
    }
};

TEST(MarkdownEmbedHost, CardsFollowTheNthEmbedOfTheirTargetAndLeaveWithIt) {
    Editor e;
    e.show(u"Intro\n\n![[clip.m4a]]\n\nmiddle\n\n![[clip.m4a]]\n\n![[gone.m4a]]\n\n![[Project]]\n\nend");
    EXPECT_EQ(e.keys(), (std::vector<std::string>{"Project#0", "clip.m4a#0", "clip.m4a#1"}))
        << "an embed that does not resolve gets no card";
    MarkdownEmbedBlockView* first = e.view("clip.m4a#0");
    ASSERT_EQ(e.textView->subviews().size(), 3u);
    EXPECT_EQ(first->superview(), e.textView.get());
    EXPECT_FALSE(first->isHidden());
    EXPECT_EQ(e.view("Project#0")->kind(), MarkdownEmbedKind::note);

    // Deleting the first clip: the second is now clip.m4a#0, and the card that was first serves it.
    e.show(u"Intro\n\nmiddle\n\n![[clip.m4a]]\n\n![[gone.m4a]]\n\n![[Project]]\n\nend");
    EXPECT_EQ(e.keys(), (std::vector<std::string>{"Project#0", "clip.m4a#0"}));
    // The same object, not just an equal key: a card is reused when its embed moves up in the
    // count, so its state is not lost by an edit above it.
    EXPECT_EQ(e.view("clip.m4a#0"), first);
    EXPECT_EQ(e.textView->subviews().size(), 2u);

    // Without a store or a text view nothing changes.
    auto store = e.host.store;
    e.host.store = nullptr;
    e.show(u"nothing embedded");
    EXPECT_EQ(e.keys().size(), 2u);
    e.host.store = store;
    e.host.sync();
    EXPECT_TRUE(e.keys().empty());
    EXPECT_TRUE(e.textView->subviews().empty());
}

TEST(MarkdownEmbedHost, FoldedCardsCoverTheLinesRoomRevealedOnesSitBelowTheMarkup) {
    Editor e;
    const std::u16string note = u"Intro\n\n![[paper.pdf]]\n\nend";
    e.show(note);
    MarkdownEmbedBlockView* card = e.view("paper.pdf#0");
    ASSERT_NE(card, nullptr);
    ui::LayoutManager& layout = e.textView->layoutManager();
    const std::int64_t at = static_cast<std::int64_t>(note.find(u"![["));
    const double padding = e.textView->textContainer().lineFragmentPadding();
    const Rect fragment = layout.lineFragmentRect(at);
    // The 12 points are split into 6 above and 6 below the card, which is where the + 6 and - 12
    // in the frame come from.
    EXPECT_NEAR(fragment.height(), MarkdownEmbedStore::defaultHeight(MarkdownEmbedKind::pdf) + 12, 0.5)
        << "the styler's room: the block and 12 points";
    // Container inset plus line position plus padding gives the corner. The width is the smaller
    // of what the container and the line leave after padding on both sides.
    EXPECT_EQ(card->frame(),
              (Rect{20 + fragment.minX() + padding, 10 + fragment.minY() + 6,
                    std::min(e.textView->textContainer().size().width - 2 * padding, fragment.width() - 2 * padding),
                    fragment.height() - 12}));

    // The caret in the embed's paragraph reveals the markup; the card moves below its text.
    e.restyle(at + 3);
    ASSERT_TRUE(e.textView->textStorage().attribute(MarkdownAttributeKeys::markdownEmbedRevealed(), at));
    const Rect revealed = layout.lineFragmentRect(at);
    const Rect used = layout.lineFragmentUsedRect(at);
    EXPECT_EQ(e.view("paper.pdf#0"), card);
    // The used rectangle ends where the markup text ends, so the card starts 6 points under it and
    // takes what remains of the line's height, but at least 1 point.
    EXPECT_DOUBLE_EQ(card->frame().minY(), 10 + used.maxY() + 6);
    EXPECT_DOUBLE_EQ(card->frame().height(), std::max(revealed.maxY() - used.maxY() - 12, 1.0));
}

TEST(MarkdownEmbedHost, APlayingCardStopsWhenItsEmbedGoesAndRecordingsAreTitledByTheirAlias) {
    Editor e;
    // The coordinator is shared by the whole process, so whatever an earlier test left playing is
    // stopped first.
    MarkdownEmbedPlayback::shared().stopAll();
    e.show(u"![[tone.m4a]]\n\nafter");
    MarkdownEmbedBlockView* card = e.view("tone.m4a#0");
    ASSERT_NE(card, nullptr);
    card->togglePlayback();
    ASSERT_TRUE(card->isPlaying());
    ASSERT_EQ(MarkdownEmbedPlayback::shared().current(), card);
    // Borrowed from the card, and like `card` not to be used after the next show, which takes the
    // embed away.
    platform::MediaPlayer* player = card->player();
    EXPECT_TRUE(player->isPlaying());
    e.show(u"after");
    EXPECT_TRUE(e.keys().empty());
    EXPECT_EQ(MarkdownEmbedPlayback::shared().current(), nullptr) << "the coordinator no longer holds it";
    EXPECT_FALSE(MarkdownEmbedPlayback::shared().holdsSession());

    // A recording: its card has the store's describer and the alias as title; when the file stops
    // being a recording, the card is replaced by a plain audio card.
    bool recognises = true;
    e.store->recognizesRecording = [&](const fs::path&) { return recognises; };
    int described = 0;
    e.store->describeRecording = [&](const fs::path&, auto completion) {
        ++described;
        completion(std::nullopt);
    };
    // One file embedded twice makes two cards, #0 and #1, with separate titles. Each asks for a
    // description when it is made, hence 2, and once more on refreshRecordings, hence 4.
    e.show(u"![[take.m4a|Standup]]\n\n![[take.m4a|640]]");
    MarkdownEmbedBlockView* titled = e.view("take.m4a#0");
    ASSERT_NE(titled, nullptr);
    EXPECT_TRUE(titled->recordingDescriber());
    EXPECT_EQ(titled->recordingTitle(), std::optional<std::string>("Standup"));
    EXPECT_EQ(e.view("take.m4a#1")->recordingTitle(), std::nullopt) << "a size is no alias";
    EXPECT_EQ(described, 2);
    e.host.refreshRecordings();
    EXPECT_EQ(described, 4);
    recognises = false;
    // The store is told to forget the target before restyling, so that the changed answer is taken
    // up rather than what it knew before.
    e.store->forget("take.m4a");
    e.restyle();
    ASSERT_NE(e.view("take.m4a#0"), nullptr);
    // A describer is given to a card when it is constructed, so becoming plain audio takes a new
    // card under the same key.
    EXPECT_FALSE(e.view("take.m4a#0")->recordingDescriber());
}

TEST(MarkdownEmbedHost, ACardsWantedHeightIsKeptByTheStore) {
    Editor e;
    std::vector<std::string> changed;
    e.store->onHeightChange = [&](const std::string& target) { changed.push_back(target); };
    e.show(u"![[paper.pdf]]");
    MarkdownEmbedBlockView* card = e.view("paper.pdf#0");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->onPreferredHeightChange);
    // Called by hand in place of the card, so no real PDF has to be read for a height to be
    // reported.
    card->onPreferredHeightChange(333);
    EXPECT_EQ(e.store->height("paper.pdf", MarkdownEmbedKind::pdf), 333);
    EXPECT_EQ(changed, (std::vector<std::string>{"paper.pdf"}));
    // A card outliving its store reports to nobody.
    auto callback = card->onPreferredHeightChange;
    // The host and the Editor share ownership of the store, so both references have to go before
    // it is destroyed. The styler is dropped too, since it has a plain pointer to it. The callback
    // must then find no store and do nothing.
    e.host.store.reset();
    e.store.reset();
    e.styler.reset();
    callback(400);
}

// The keys and frames of a host's cards, to compare a host that kept its embeds with one that
// reads the whole text.
std::vector<std::pair<std::string, Rect>> placement(const MarkdownEmbedHost& host) {
    std::vector<std::pair<std::string, Rect>> out;
    for (const auto& [key, view] : host.views()) out.emplace_back(key, view->frame());
    return out;
}

TEST(MarkdownEmbedHost, AfterAnEditOnlyTheEditedTextIsReadAndTheCardsAreThoseOfAFreshReading) {
    Editor e;
    e.show(u"Intro\n\n![[clip.m4a]]\n\nmiddle\n\n![[clip.m4a]]\n\n![[take.m4a]]\n\n![[paper.pdf]]\n\nend");
    const std::int64_t whole = e.textView->textStorage().length();
    // unitsRead is a running total of UTF-16 units; the first sync has nothing to go by and reads
    // the whole text.
    ASSERT_EQ(e.host.unitsRead(), whole);
    ui::TextStorage& storage = e.textView->textStorage();
    struct Edit {
        const char16_t* find;  // the edit replaces the first occurrence from `skip` on
        std::size_t skip;
        const char16_t* with;
    };
    const Edit edits[] = {
        {u"middle", 0, u"a longer middle"},
        {u"clip.m4a", 10, u"take.m4a"},              // the second clip becomes another take
        {u"![[clip.m4a]]\n\n", 0, u""},              // the first embed goes
        {u"end", 0, u"end\n\n![[paper.pdf]]"},       // a second PDF at the end
        {u"take.m4a]]", 0, u"take.m4a]] and text"},  // an embed no longer alone in its paragraph
    };
    for (const Edit& edit : edits) {
        // A copy, because the storage is changed below while positions found in the old text are
        // still needed.
        const std::u16string text(storage.string());
        const std::size_t at = text.find(edit.find, edit.skip);
        ASSERT_NE(at, std::u16string::npos);
        const ui::Utf16Range range{static_cast<std::int64_t>(at),
                                   static_cast<std::int64_t>(std::u16string_view(edit.find).size())};
        storage.replaceCharacters(range, std::u16string_view(edit.with));
        // The paragraphs touched by the new text, counted from where it was put in; for a deletion
        // the length is 0 and the paragraph at that place is taken.
        const ui::Utf16Range paragraphs =
            storage.paragraphRange({range.location, static_cast<std::int64_t>(std::u16string_view(edit.with).size())});
        // Styles just these paragraphs, as after a keystroke, so the change reported to the host
        // stays small.
        e.styler->applyParagraphStyling(storage, paragraphs, storage.length());
        e.textView->layoutManager().ensureLayoutForContainer();
        const std::int64_t before = e.host.unitsRead();
        e.host.sync();
        EXPECT_LT(e.host.unitsRead() - before, 80) << "one paragraph, not the note";

        // A new host over the same view and store has kept nothing, so it reads everything. Equal
        // keys and frames show that reading just the edit missed no embed and left no card in an
        // old place or under an old number.
        MarkdownEmbedHost fresh;
        fresh.setTextView(e.textView.get());
        fresh.store = e.store;
        fresh.sync();
        EXPECT_EQ(placement(e.host), placement(fresh)) << platform::toUTF8(storage.string());
    }
    // Two embeds of take.m4a are left in the text, but the one followed by other words has no
    // card, so the remaining one is counted as #0.
    EXPECT_EQ(e.keys(), (std::vector<std::string>{"paper.pdf#0", "paper.pdf#1", "take.m4a#0"}));
}

// Edits far apart before one sync (a key at the top of a long note and a styling step far below
// it) are read apart: what lies between them is not read again.
TEST(MarkdownEmbedHost, EditsFarApartAreReadApart) {
    Editor e;
    std::u16string note = u"Intro\n\n![[clip.m4a]]\n\n";
    // A filler paragraph is 47 units with its line ends, so about 9400 units lie between the two
    // edits. Reading one range that spans both would go far past the limit of 80.
    for (int i = 0; i < 200; ++i) note += u"A paragraph of filler between the two embeds.\n\n";
    note += u"![[paper.pdf]]\n\nend";
    e.show(note);
    ui::TextStorage& storage = e.textView->textStorage();
    storage.replaceCharacters({0, 5}, std::u16string_view(u"Opening"));
    // Taken after the first replacement, which made the text 2 units longer; an earlier length
    // would miss the final "end".
    const std::int64_t end = storage.length();
    storage.replaceCharacters({end - 3, 3}, std::u16string_view(u"![[take.m4a]]"));
    e.styler->applyParagraphStyling(storage, storage.paragraphRange({0, 1}), storage.length());
    // The new embed is 13 units long and starts where "end" stood.
    e.styler->applyParagraphStyling(storage, storage.paragraphRange({end - 3, 13}), storage.length());
    e.textView->layoutManager().ensureLayoutForContainer();
    // Both edits are made and styled before this one sync, so the host has to keep two separate
    // ranges and not the span around them.
    const std::int64_t before = e.host.unitsRead();
    e.host.sync();
    EXPECT_LT(e.host.unitsRead() - before, 80) << "two paragraphs, not the " << storage.length() << " units between";
    EXPECT_EQ(e.keys(), (std::vector<std::string>{"clip.m4a#0", "paper.pdf#0", "take.m4a#0"}));
    MarkdownEmbedHost fresh;
    fresh.setTextView(e.textView.get());
    fresh.store = e.store;
    fresh.sync();
    EXPECT_EQ(placement(e.host), placement(fresh));
}

TEST(MarkdownEmbedHost, AnAliasIsWhatFollowsTheBarUnlessItIsASize) {
    // Spaces and tabs around an alias are trimmed, and a blank one counts as none. A number or
    // number x number is a size, but "640x" lacks its second number and so is a title. Without the
    // leading ! or the full closing ]] the text is no embed, and there is no alias.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"![[take.m4a|Standup]]", "Standup"},   {"![[take.m4a| \tDaily standup \t]]", "Daily standup"},
        {"![[take.m4a|640]]", std::nullopt},    {"![[take.m4a|640x480]]", std::nullopt},
        {"![[take.m4a|640x]]", "640x"},         {"![[take.m4a| ]]", std::nullopt},
        {"![[take.m4a]]", std::nullopt},        {"[[take.m4a|Standup]]", std::nullopt},
        {"![[take.m4a|Standup]", std::nullopt}, {"![[|]]", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MarkdownEmbedHost::alias(text), expected) << text;
}

}  // namespace
}  // namespace tovu
