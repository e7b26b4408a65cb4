/*
 * Checks a tally of how many notes refer to each recording, first through a short scripted history
 * and then through 100,000 random updates set against a plain recount. apply() takes entries to
 * put in, note ids to take out and a completeness flag, and answers whether anything changed. An
 * entry replaces what its note held before, and counts are looked up by the folded key of a path,
 * so different spellings of one path must meet under one key.
 */
#include "TovuCore/Search/NoteRecordingEdges.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tovu {
namespace {

using Kind = RecordingReference::Kind;
using platform::Uuid;

NoteIndex::Entry entry(Uuid id, std::vector<RecordingReference> recordings) {
    NoteIndex::Entry made;
    made.id = id;
    made.recordings = std::move(recordings);
    return made;
}

TEST(NoteRecordingEdges, CountsNotesThatReferToARecordingAsSourceOrTake) {
    NoteRecordingEdges edges;
    EXPECT_FALSE(edges.isComplete());
    EXPECT_TRUE(edges.apply({}, {}, true));
    EXPECT_TRUE(edges.isComplete());
    EXPECT_FALSE(edges.apply({}, {}, true));

    const auto a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const auto first = entry(a, {{"Recordings/X", Kind::take}});
    EXPECT_TRUE(edges.apply({first}, {}, false));
    EXPECT_FALSE(edges.apply({first}, {}, false));
    EXPECT_TRUE(edges.isRepresented("recordings/x"));
    EXPECT_FALSE(edges.isRepresented("Recordings/X"));  // keys, not paths

    EXPECT_TRUE(edges.apply({entry(b, {{"recordings/x/", Kind::source}, {"Recordings/X", Kind::take}})}, {}, false));
    EXPECT_EQ(edges.count("recordings/x"), 2);  // a note referring twice counts once
    // A mention is not an edge: the entry changes nothing, so apply() answers false and the note
    // gets no place in byNote().
    EXPECT_FALSE(edges.apply({entry(c, {{"Recordings/Y", Kind::mention}})}, {}, false));
    EXPECT_FALSE(edges.byNote().contains(c));
    EXPECT_FALSE(edges.isRepresented("recordings/y"));

    EXPECT_TRUE(edges.apply({}, {a}, false));
    EXPECT_EQ(edges.count("recordings/x"), 1);
    EXPECT_TRUE(edges.references(a).empty());
    EXPECT_EQ(edges.references(b).size(), 2u);
    EXPECT_TRUE(edges.isComplete());
    edges.reset();
    EXPECT_FALSE(edges.isComplete());
    EXPECT_FALSE(edges.isRepresented("recordings/x"));
}

TEST(NoteRecordingEdges, ManyRandomAppliesAgreeWithARecount) {
    std::mt19937 random(17);
    std::vector<Uuid> notes(200);
    for (auto& note : notes) note = Uuid::random();
    // "R/a" and "r/A/" fold to the one key r/a, so a random note can name the same recording under
    // two spellings.
    const std::vector<std::string> paths{"R/a", "r/A/", "R/b", "R/c", " R/d", "R/e", "R/f", "R/g"};
    std::uniform_int_distribution<std::size_t> pickNote(0, notes.size() - 1), pickPath(0, paths.size() - 1),
        count(0, 4);
    std::uniform_int_distribution<int> pickKind(0, 2), action(0, 9);
    NoteRecordingEdges edges;
    std::map<Uuid, std::vector<RecordingReference>> truth;
    for (int step = 0; step < 100000; ++step) {
        if (action(random) == 0) {
            const auto note = notes[pickNote(random)];
            edges.apply({}, {note}, false);
            truth.erase(note);
            continue;
        }
        std::vector<RecordingReference> references;
        for (auto n = count(random); n > 0; --n)
            references.push_back({paths[pickPath(random)], static_cast<Kind>(pickKind(random))});
        const auto note = notes[pickNote(random)];
        edges.apply({entry(note, references)}, {}, false);
        // Mirrors the rule that mentions are dropped. When nothing else is left, the update acts
        // as a removal and clears what the note held before.
        std::erase_if(references, [](const RecordingReference& reference) { return reference.kind == Kind::mention; });
        if (references.empty())
            truth.erase(note);
        else
            truth[note] = references;
    }
    std::map<std::string, int> recount;
    for (const auto& [note, references] : truth) {
        // The set makes a note that names r/a under two spellings add one, not two.
        std::set<std::string> keys;
        for (const auto& reference : references) keys.insert(RecordingReference::key(reference.path));
        for (const auto& key : keys) ++recount[key];
        EXPECT_EQ(edges.references(note), references);
    }
    EXPECT_EQ(edges.byNote().size(), truth.size());
    // r/h is not among the paths, so both sides must give 0 for it; recount[] makes that 0 on
    // lookup.
    for (const char* key : {"r/a", "r/b", "r/c", "r/d", "r/e", "r/f", "r/g", "r/h"})
        EXPECT_EQ(edges.count(key), recount[key]) << key;
}

}  // namespace
}  // namespace tovu
