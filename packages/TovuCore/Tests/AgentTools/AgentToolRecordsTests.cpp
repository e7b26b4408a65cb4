// The records a tool hands back and a chat file keeps: attachments, outputs, citations, note
// previews, vault tags and web citations, in their JSON forms.
#include "TovuCore/AgentTools/AgentCitation.h"
#include "TovuCore/AgentTools/AgentToolOutput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using nlohmann::json;

// Set up before the tests run, and written in upper case because the JSON and the identifiers
// below are expected in that form.
const platform::Uuid noteID = *platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

TEST(AgentAttachmentRecord, ReadsBackAsItsCopyWithoutBytes) {
    // The count of 4 is the length of the bytes given. It is stored separately, so it remains when
    // the bytes are dropped.
    const AgentAttachment attachment{"Attachments/scan.pdf", AgentAttachment::Kind::file, "application/pdf", 4,
                                     std::string("%PDF")};
    const nlohmann::ordered_json written = attachment;
    EXPECT_EQ(written.dump(),
              R"({"path":"Attachments/scan.pdf","kind":"file","mimeType":"application/pdf","byteCount":4})");
    const auto read = written.get<AgentAttachment>();
    // Equality includes the bytes, so what was read equals only the copy without them and differs
    // from the original on the next line.
    EXPECT_EQ(read, attachment.withoutData());
    EXPECT_NE(read, attachment);
    EXPECT_EQ(attachment.withoutData().byteCount, 4);
    EXPECT_EQ(attachment.filename(), "scan.pdf");
    // A path without a slash is its own file name.
    EXPECT_EQ((AgentAttachment{"scan.pdf", AgentAttachment::Kind::file, "application/pdf", 4, std::nullopt}.filename()),
              "scan.pdf");

    const AgentToolOutput one{"attached", {attachment}};
    auto otherBytes = attachment;
    // Path, kind and length stay equal and one byte differs, which shows that comparing outputs
    // goes down to the contents of their attachments.
    otherBytes.data = "%PDX";
    EXPECT_NE(one, (AgentToolOutput{"attached", {otherBytes}}));
}

TEST(AgentAttachmentRecord, RefusesIncompleteOrMistypedJSON) {
    // Each text has a single flaw: no count, an unknown kind, a count written as 3.0, as text or
    // one above INT64_MAX, and a null path.
    const char* refused[] = {
        R"({"path":"a.png","kind":"image","mimeType":"image/png"})",
        R"({"path":"a.png","kind":"video","mimeType":"image/png","byteCount":3})",
        R"({"path":"a.png","kind":"image","mimeType":"image/png","byteCount":3.0})",
        R"({"path":"a.png","kind":"image","mimeType":"image/png","byteCount":"3"})",
        R"({"path":"a.png","kind":"image","mimeType":"image/png","byteCount":9223372036854775808})",
        R"({"path":null,"kind":"image","mimeType":"image/png","byteCount":3})",
    };
    for (const auto* text : refused) EXPECT_ANY_THROW(json::parse(text).get<AgentAttachment>()) << text;
    // A data key in the JSON does not make the record fail; it is passed over and the bytes stay
    // absent.
    const auto read =
        json::parse(R"({"path":"a.png","kind":"image","mimeType":"image/png","byteCount":3,"data":"eA=="})")
            .get<AgentAttachment>();
    EXPECT_FALSE(read.data.has_value()) << "bytes are never read from JSON";
}

TEST(AgentCitationRecords, CitationsKeepTheirFormAndIdentity) {
    const AgentCitation plain{noteID, "Projects/Plan.md", "Plan", true, std::nullopt};
    // A citation without a vault writes no vault key at all, not a null one.
    const nlohmann::ordered_json written = plain;
    EXPECT_EQ(
        written.dump(),
        R"({"noteID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","relativePath":"Projects/Plan.md","title":"Plan","wasRead":true})");
    EXPECT_EQ(written.get<AgentCitation>(), plain);
    // Plain JSON sorts its keys, and these four are already in alphabetical order, so both kinds
    // give the same text.
    EXPECT_EQ(json(written.get<AgentCitation>()).dump(), written.dump());
    EXPECT_EQ(plain.id(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");

    auto tagged = plain;
    tagged.vault = AgentVaultTag{"A", "Home"};
    // The vault's identifier goes before the note's, so the same note identifier in two vaults
    // gives two different citations.
    EXPECT_EQ(tagged.id(), "A|6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(json(tagged).get<AgentCitation>(), tagged);
    EXPECT_NE(tagged, plain);

    auto nullVault = written;
    // Null is read like a missing key, although it is not the form that gets written.
    nullVault["vault"] = nullptr;
    EXPECT_EQ(nullVault.get<AgentCitation>(), plain);
    // Each key is removed from a fresh copy, so exactly one is missing at a time.
    for (const char* key : {"noteID", "relativePath", "title", "wasRead"}) {
        auto missing = written;
        missing.erase(key);
        EXPECT_ANY_THROW(missing.get<AgentCitation>()) << key;
    }
    auto notAUuid = written;
    notAUuid["noteID"] = "plan";
    EXPECT_ANY_THROW(notAUuid.get<AgentCitation>());
}

TEST(AgentCitationRecords, PreviewsDefaultTheirLineChangeAndRefuseOtherChanges) {
    // The three numbers are the lines added, removed and changed, in that order, as the JSON below
    // shows.
    const AgentNotePreview preview{
        noteID, "Plan.md", "Plan", NoteLineChange(3, 1, 0), AgentNotePreview::Change::created, std::nullopt};
    const nlohmann::ordered_json written = preview;
    EXPECT_EQ(
        written.dump(),
        R"({"noteID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","relativePath":"Plan.md","title":"Plan","lineChange":{"added":3,"removed":1,"changed":0},"change":"created"})");
    EXPECT_EQ(written.get<AgentNotePreview>(), preview);
    // Preview and citation of one note share an identifier, whatever the other fields say.
    EXPECT_EQ(preview.id(), (AgentCitation{noteID, "Plan.md", "Plan", false, std::nullopt}.id()));

    auto withoutLines = written;
    // Line counts are optional when reading: without them the change is empty and its summary is
    // empty text, not zeros.
    withoutLines.erase("lineChange");
    const auto read = withoutLines.get<AgentNotePreview>();
    EXPECT_TRUE(read.lineChange.isEmpty());
    EXPECT_EQ(read.changeSummary(), "");

    auto deleted = written;
    // A preview cannot stand for a deletion; reading fails instead of falling back to another
    // change.
    deleted["change"] = "deleted";
    EXPECT_ANY_THROW(deleted.get<AgentNotePreview>());
}

TEST(AgentCitationRecords, WebCitationsNeedAURL) {
    const AgentWebCitation citation{*platform::URL::parse("https://example.com/a?b=1"), "Example"};
    const nlohmann::ordered_json written = citation;
    EXPECT_EQ(written.dump(), R"({"url":"https://example.com/a?b=1","title":"Example"})");
    EXPECT_EQ(written.get<AgentWebCitation>(), citation);
    // The address alone is the identity, so the title plays no part in it.
    EXPECT_EQ(citation.id(), "https://example.com/a?b=1");
    // The address has to parse as a URL, not just be text; the next line shows that the title is
    // required as well.
    EXPECT_ANY_THROW(json::parse(R"({"url":"not a url","title":"x"})").get<AgentWebCitation>());
    EXPECT_ANY_THROW(json::parse(R"({"url":"https://example.com"})").get<AgentWebCitation>());
}

}  // namespace
}  // namespace tovu
