/*
 * Checks the path of a request from prompt text to parsed reply, using scripted providers in place
 * of real models. Context budgets estimate tokens and decide whether a request fits, must be split
 * or needs a larger model, and the router uses that verdict with availability and abilities to
 * choose a provider. Replies are then reduced to a title, metadata or unfenced Markdown. Most
 * tests are tables whose rows each pin one rule, and a seeded random test covers chunking of mixed
 * Unicode text.
 */
#include "TovuCore/Intelligence/IntelligencePrompts.h"
#include "TovuCore/Intelligence/IntelligenceRouter.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/text/Graphemes.h"

#include "ScriptedProvider.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

namespace tovu {
namespace {

using Fit = ContextFit;
using platform::graphemeCount;
using testing::ScriptedProvider;

TEST(IntelligenceError, MessagesAndTransience) {
    using E = IntelligenceError;
    struct Row {
        E error;
        const char* message;
        const char* logName;
        bool transient;
    };
    // Empty details have their own wording: "unavailable" falls back to a full sentence, a failed
    // generation drops the colon, and a setup message stays empty. A given detail replaces the
    // whole sentence for "unavailable" but is appended for a failed generation. The last column
    // separates errors that may pass on a retry from those that will not, such as a used-up daily
    // quota.
    const std::vector<Row> rows{
        {E::unavailable(""), "Intelligence is unavailable.", "unavailable", false},
        {E::unavailable("No key."), "No key.", "unavailable", false},
        {E::requiresSetup(""), "", "requiresSetup", false},
        {E::contextTooLarge(5400, 4096), "This is too long for the model (about 5400 tokens, limit 4096).",
         "contextTooLarge", false},
        {E::generationFailed(""), "The request failed.", "generationFailed", true},
        {E::generationFailed("HTTP 500"), "The request failed: HTTP 500", "generationFailed", true},
        {E(E::Case::modelNotReady), "Apple Intelligence is still getting ready. Try again shortly.", "modelNotReady",
         true},
        {E(E::Case::rateLimited), "Too many requests at once. Try again shortly.", "rateLimited", true},
        {E(E::Case::networkUnavailable), "This needs a network connection.", "networkUnavailable", true},
        {E(E::Case::quotaExceeded), "Today's intelligence limit is reached. Try again tomorrow.", "quotaExceeded",
         false},
        {E(E::Case::refused), "The model declined to work on this text.", "refused", false},
        {E(E::Case::emptyResponse), "The model returned nothing usable.", "emptyResponse", false},
    };
    for (const auto& row : rows) {
        // Wrapped in a string because EXPECT_EQ on two char pointers would compare addresses, not
        // text.
        EXPECT_EQ(std::string(row.error.what()), row.message);
        EXPECT_EQ(row.error.logName(), row.logName);
        EXPECT_EQ(row.error.isTransient(), row.transient) << row.logName;
    }
    auto unknown = IntelligenceAvailability::unknown("offline");
    EXPECT_EQ(unknown.explanation(), "Intelligence is unavailable: offline");
    // The error carries the bare reason, while the explanation above puts a prefix in front of it.
    EXPECT_EQ(unknown.error(), E::unavailable("offline"));
    EXPECT_EQ(IntelligenceAvailability::unknown("").explanation(), "Intelligence is unavailable.");
    EXPECT_EQ(IntelligenceAvailability::available().error(), std::nullopt);
    EXPECT_EQ(IntelligenceAvailability::available().explanation(), "Intelligence is ready.");
}

TEST(IntelligenceCapabilities, SupportsTasksByAbility) {
    // Each constant sets one flag. The loop shows that the first flag covers every task except
    // summarize, cleanTranscript included, while the third covers cleanTranscript alone. Cleanup
    // can therefore be granted by either of those two flags.
    const IntelligenceCapabilities cleanupOnly{false, false, true}, summaryOnly{false, true, false},
        textOnly{true, false, false};
    for (auto task : IntelligenceTasks::allCases) {
        EXPECT_EQ(cleanupOnly.supports(task), task == IntelligenceTask::cleanTranscript);
        EXPECT_EQ(summaryOnly.supports(task), task == IntelligenceTask::summarize);
        EXPECT_EQ(textOnly.supports(task), task != IntelligenceTask::summarize);
    }
    EXPECT_FALSE(IntelligenceCapabilities::none().hasAny());
    // Merging keeps a flag that either side has set.
    EXPECT_EQ(cleanupOnly.merging(summaryOnly), (IntelligenceCapabilities{false, true, true}));
}

TEST(IntelligenceProvider, SingleLineTitle) {
    // The title is the first line that is not blank, trimmed and freed of surrounding double
    // quotes, asterisks and hash marks. Straight and curly double quotes both go, but curly single
    // quotes and underscores stay. A reply with only white space gives an empty title instead of
    // an error.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"\n\n  \"Quarterly planning\"\nSecond line", "Quarterly planning"},
        {"**#Budget**", "Budget"},
        {"\n \n\t\n", ""},
        {"\u201CCurly\u201D", "Curly"},
        {"\u2018Single\u2019", "\u2018Single\u2019"},
        {"_Underscored_ ", "_Underscored_"},
        {"\r\nAfter CRLF", "After CRLF"},
    };
    for (const auto& [reply, title] : rows) {
        EXPECT_EQ(singleLineTitle(reply), title) << reply;
    }
}

TEST(IntelligenceProvider, DefaultMetadataExtractionReadsOneStrictObject) {
    struct Row {
        std::string reply;
        std::optional<std::string> failure;
    };
    // Messy values that exercise the clean-up after parsing. " Ana " is trimmed, "ana" is dropped
    // as a repeat that differs only in case, and the empty name disappears. For tags, "#Work"
    // becomes "work" and absorbs the next entry, "Deep  Focus" becomes "deep-focus" with one
    // hyphen for two spaces, and "###" has nothing left to keep.
    const std::string all =
        R"({"topics":[],"people":[" Ana ","ana",""],"organizations":[],"places":[],"suggestedTags":["#Work","work","Deep  Focus","###"]})";
    // Prose and a code fence around the object are tolerated. Having no braces, or a closing brace
    // before the opening one, counts as no JSON at all. Braces in the right order around a missing
    // key or a number where text belongs give the second message, so the two failures can be told
    // apart.
    const std::vector<Row> rows{
        {"Here you go:\n```json\n" + all + "\n```\nDone.", std::nullopt},
        {"no braces at all", "The request failed: The model did not return JSON."},
        {"} before {", "The request failed: The model did not return JSON."},
        {R"({"topics":["x"]})", "The request failed: The model's JSON could not be read."},
        {R"({"topics":[1],"people":[],"organizations":[],"places":[],"suggestedTags":[]})",
         "The request failed: The model's JSON could not be read."},
    };
    for (const auto& row : rows) {
        // A fresh provider for each row keeps requests.front() below tied to that row's call.
        ScriptedProvider provider;
        provider.reply = row.reply;
        const IntelligenceRequest request{IntelligenceTask::extractMetadata, IntelligencePrompts::metadataExtraction(),
                                          "note"};
        if (row.failure) {
            try {
                provider.generateMetadata(request);
                // Reached only if the call returns; without it, a row that should fail but
                // succeeds would pass unnoticed.
                ADD_FAILURE() << "no error for " << row.reply;
            } catch (const IntelligenceError& error) {
                EXPECT_EQ(std::string(error.what()), *row.failure);
            }
            continue;
        }
        auto metadata = provider.generateMetadata(request);
        EXPECT_EQ(metadata.people, (std::vector<std::string>{"Ana"}));
        EXPECT_EQ(metadata.suggestedTags, (std::vector<std::string>{"work", "deep-focus"}));
        // The stock metadata prompt is swapped for its JSON variant before the text request goes
        // out, because the answer has to be parsed from plain text.
        EXPECT_EQ(provider.requests.front().instructions, IntelligencePrompts::metadataExtractionJSON());
    }
    ScriptedProvider custom;
    custom.reply = all;
    custom.generateMetadata({IntelligenceTask::extractMetadata, "Own words.", "n"});
    // Instructions other than the stock prompt are kept, and the JSON rule is added after a blank
    // line.
    EXPECT_EQ(custom.requests.front().instructions, "Own words.\n\n" + IntelligencePrompts::jsonReplyRule());

    std::vector<std::string> deltas;
    custom.reply = "whole reply";
    // The callback gets the entire reply as a single delta, and the same text is also returned.
    EXPECT_EQ(custom.generateText({IntelligenceTask::titleChat, "", ""},
                                  [&](std::string_view delta) { deltas.emplace_back(delta); }),
              "whole reply");
    EXPECT_EQ(deltas, (std::vector<std::string>{"whole reply"}));
}

TEST(IntelligencePrompts, TextsAreExactByDigestAndLength) {
    struct Row {
        // A reference, so the prompt functions must return strings that outlive the table.
        // Returning by value would leave it dangling once the vector is built.
        const std::string& text;
        std::size_t bytes;
        const char* digest;
    };
    const std::vector<Row> rows{
        {IntelligencePrompts::fidelityRules(), 389, "f6298170c4880faf23c67d7b657801cfb985a69bb2a7ded647ca69e2b6bf76c2"},
        {IntelligencePrompts::transcriptCleanup(), 1604,
         "2d820287ac6594ffb3142ab1dc57e10ecb4904cf7cc38fb27eb7b5f53f008e72"},
        {IntelligencePrompts::titleGeneration(), 285,
         "4bc17ddfad9ac4cdb9bb7c957ca0e683e5a8c5ad4fc08f664c2342913810b999"},
        {IntelligencePrompts::chatTitleGeneration(), 416,
         "d0de4ff5ab2cc8e75a385ef7e70f4695616077b139bf91f88201513ca012a5dc"},
        {IntelligencePrompts::metadataExtraction(), 836,
         "55a969411e9800e26b65b78bec58f75c7f30ae1669f78ba0d94e91efd4726172"},
        {IntelligencePrompts::metadataExtractionJSON(), 1055,
         "dcb00c85236ec4d67aaa9758563de032900d33e0b543db994b398f755b6e448c"},
        {IntelligencePrompts::noteStructuring(), 761,
         "05922df5986aeaa27ebf150da010634198c652a16167fef9b2cd198d6ef12026"},
        {IntelligencePrompts::summarySynthesis(), 914,
         "1d46d8f76b975a425fc3502f5e6be3a7330417bd384e598668e3e95c13585c09"},
        {IntelligencePrompts::jsonReplyRule(), 217, "43ccca6af59dcf4c694020d8d9bffd5c8ca1962960af483dc547d7a8758c4a1c"},
    };
    // Any change of wording, even of one space, alters the digest, so a deliberate prompt edit
    // must update the length and digest together. Composed prompts change along with the shared
    // text they contain. The length is in bytes, not characters.
    for (const auto& row : rows) {
        EXPECT_EQ(row.text.size(), row.bytes) << row.text.substr(0, 40);
        EXPECT_EQ(platform::sha256Hex(row.text), row.digest) << row.text.substr(0, 40);
    }
    const auto& rules = IntelligencePrompts::fidelityRules();
    // The fidelity rules must come last, set off by a blank line, in the two prompts that include
    // them. The note structuring prompt must not contain them anywhere.
    EXPECT_TRUE(IntelligencePrompts::transcriptCleanup().ends_with("\n\n" + rules));
    EXPECT_TRUE(IntelligencePrompts::summarySynthesis().ends_with("\n\n" + rules));
    EXPECT_EQ(IntelligencePrompts::noteStructuring().find(rules), std::string::npos);
}

TEST(ContextBudget, EstimatesAndFits) {
    // Three characters count as one token, rounded up: "abcd" is 4 / 3, so 2 tokens. Characters
    // are grapheme clusters, which is why the emoji below costs 1 token although it takes 8 bytes
    // in UTF-8.
    auto three = ContextBudget::make(100, 0, 3.0);
    EXPECT_EQ(three.estimatedTokens(""), 0);
    EXPECT_EQ(three.estimatedTokens("a"), 1);
    EXPECT_EQ(three.estimatedTokens("abcd"), 2);
    EXPECT_EQ(three.estimatedTokens("\U0001F44B\U0001F3FD"), 1) << "an emoji with its skin tone is one character";
    // Out-of-range settings are clamped: a negative reserve becomes 0 and a ratio under 1 becomes
    // 1.0.
    EXPECT_EQ(ContextBudget::make(10, -5, 0.2), ContextBudget::make(10, 0, 1.0));
    EXPECT_EQ(ContextBudget::reservingRoomToAnswer(1023).reservedForOutput, 256);
    EXPECT_EQ(ContextBudget::reservingRoomToAnswer(4096).reservedForOutput, 1024);

    // The reserve for the answer uses up this whole window. The input limit stops at 0 instead of
    // going negative, nothing fits, and chunking returns an empty list because no chunk could hold
    // even one character.
    auto tiny = ContextBudget::reservingRoomToAnswer(100);
    EXPECT_EQ(tiny.inputTokenLimit(), 0);
    EXPECT_EQ(tiny.fit({IntelligenceTask::summarize, "", "x"}), Fit::requiresLargerModel);
    EXPECT_TRUE(tiny.chunks("some text", "").empty());

    auto fallback = ContextBudget::make(32768, 8192, 3.0);  // input limit 24576
    // At 3 characters per token these cost 100 and 30000 tokens, which is over the limit of 24576.
    // Summarize may be split, so it asks for chunks, while structureNote needs a larger model.
    // With 80000 characters of instructions, about 26667 tokens, the instructions alone exceed the
    // limit and splitting the input cannot help.
    const std::string instructions(300, 'i'), input(90000, 'x');
    EXPECT_EQ(fallback.fit({IntelligenceTask::summarize, instructions, input}), Fit::requiresChunking);
    EXPECT_EQ(fallback.fit({IntelligenceTask::structureNote, instructions, input}), Fit::requiresLargerModel);
    EXPECT_EQ(fallback.fit({IntelligenceTask::summarize, std::string(80000, 'i'), "x"}), Fit::requiresLargerModel);
    EXPECT_EQ(fallback.fit({IntelligenceTask::structureNote, instructions, "short"}), Fit::fits);
}

TEST(ContextBudget, ChunksPreferParagraphsThenLinesThenFixedRuns) {
    auto budget = ContextBudget::make(10, 0, 1.0);  // M = 10 characters with no instructions
    struct Row {
        std::string text;
        std::vector<std::string> chunks;
    };
    // Neighbouring pieces are joined while they stay within 10 characters. "one" and "two" with
    // their blank line take 8, and "three four" takes exactly 10, so it starts a new chunk. A
    // paragraph that is too long is split into lines, and those are rejoined with a blank line,
    // which turns "ab\r\ncd" into "ab\n\ncd". A line that is still too long, such as the twelve
    // letters e, is cut into runs of 10 and 2.
    const std::vector<Row> rows{
        {"  short  \n", {"short"}},
        {" \n \r\n ", {}},
        {std::string(25, 'a'), {std::string(10, 'a'), std::string(10, 'a'), std::string(5, 'a')}},
        {"one\n\ntwo\n\nthree four", {"one\n\ntwo", "three four"}},
        {"line one\nline two\n\nx", {"line one", "line two", "x"}},
        {"ab\r\ncd\r\n" + std::string(12, 'e'), {"ab\n\ncd", std::string(10, 'e'), "ee"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(budget.chunks(row.text, ""), row.chunks) << row.text;
    }
}

// Random text of emoji, ZWJ sequences, combining marks, CRLF, blank lines and plain words.
std::string randomText(std::mt19937& random, std::size_t parts) {
    // Several entries are one visible character made of many bytes, so a limit counted in bytes or
    // code points would give different chunks. The space is listed twice to make it twice as
    // likely as any other entry.
    const std::vector<std::string> alphabet{
        "a",
        "word",
        " ",
        " ",
        "\n",
        "\n\n",
        "\r\n",
        "e\u0301",
        "\U0001F469\u200D\U0001F4BB",
        "\U0001F1E9\U0001F1EA",
        "\U0001F44B\U0001F3FD",
        "\u0928\u093F",
        "\t",
        "x\u0301\u0302",
    };
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < parts; ++i) {
        text += alphabet[pick(random)];
    }
    return text;
}

TEST(ContextBudget, RandomTextsGiveOrderedNonEmptyChunksWithinTheLimit) {
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(20261218);
    for (int round = 0; round < 300; ++round) {
        // Limits run from 5 to 44 and start again every 40 rounds, while the text grows from 20 to
        // 917 parts. Small limits thus meet both short and long texts.
        const std::size_t limit = 5 + static_cast<std::size_t>(round % 40);
        auto budget = ContextBudget::make(static_cast<std::int64_t>(limit), 0, 1.0);
        const std::string text = randomText(random, 20 + static_cast<std::size_t>(round) * 3);
        auto chunks = budget.chunks(text, "");
        // Every chunk is non-empty, trimmed and within the limit; together, in order, they hold
        // every non-space character of the text.
        std::string rest;
        for (const auto& chunk : chunks) {
            // This has to be an ASSERT, since front() and back() on an empty string are undefined.
            ASSERT_FALSE(chunk.empty());
            EXPECT_LE(graphemeCount(chunk), limit) << chunk;
            EXPECT_NE(chunk.front(), ' ');
            EXPECT_NE(chunk.back(), '\n');
            rest += chunk;
        }
        // White space is removed from both sides because chunks are trimmed and their separators
        // may change. What remains must match byte for byte, which exposes text that was lost,
        // repeated or reordered.
        auto visible = [](const std::string& s) {
            std::string out;
            for (char c : s) {
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                    out += c;
                }
            }
            return out;
        };
        EXPECT_EQ(visible(rest), visible(text)) << "round " << round;
    }
}

TEST(IntelligenceRouter, SelectionMatrix) {
    using A = IntelligenceAvailability;
    using E = IntelligenceError;
    struct Side {
        A availability = A::available();
        std::optional<Fit> fit;
        bool supports = true;
    };
    struct Row {
        const char* what;
        Side a, b;
        IntelligenceTask task;
        const char* chosen;  // nullptr: fails
        Fit fit;
        bool fallback;
        std::optional<E> failure;
    };
    const auto S = IntelligenceTask::summarize;
    const auto T = IntelligenceTask::generateTitle;
    // A provider that takes the request whole wins, even over an earlier one that would need
    // chunks. If none does, the last provider is used when it can work in chunks; otherwise a
    // second pass returns to the first that can. When nothing is chosen, an available provider
    // makes the error "too large", even if it merely lacks the ability. Only if all are
    // unavailable does the first provider's own reason surface.
    const std::vector<Row> rows{
        {"A fits", {{}, Fit::fits}, {{}, Fit::fits}, T, "a", Fit::fits, false, {}},
        {"only B fits", {{}, Fit::requiresLargerModel}, {{}, Fit::fits}, T, "b", Fit::fits, true, {}},
        {"A needs setup", {A::requiresSetup("Set up"), Fit::fits}, {{}, Fit::fits}, T, "b", Fit::fits, true, {}},
        {"both need chunks: the last",
         {{}, Fit::requiresChunking},
         {{}, Fit::requiresChunking},
         S,
         "b",
         Fit::requiresChunking,
         true,
         {}},
        {"A chunks, B too small: second pass",
         {{}, Fit::requiresChunking},
         {{}, Fit::requiresLargerModel},
         S,
         "a",
         Fit::requiresChunking,
         false,
         {}},
        {"whole beats chunks", {{}, Fit::requiresChunking}, {{}, Fit::fits}, S, "b", Fit::fits, true, {}},
        {"too long for both",
         {A::of(A::Case::modelNotReady), Fit::requiresLargerModel},
         {{}, Fit::requiresLargerModel},
         T,
         nullptr,
         Fit::fits,
         false,
         E::contextTooLarge(4, 900)},
        {"both unavailable",
         {A::of(A::Case::modelNotReady), Fit::fits},
         {A::of(A::Case::unsupportedDevice), Fit::fits},
         T,
         nullptr,
         Fit::fits,
         false,
         E(E::Case::modelNotReady)},
        {"available but unsupported",
         {{}, Fit::fits, false},
         {A::unknown("x"), Fit::fits},
         T,
         nullptr,
         Fit::fits,
         false,
         E::contextTooLarge(4, 900)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto make = [](const char* name, const Side& side) {
            auto provider = std::make_shared<ScriptedProvider>();
            provider->name = name;
            provider->available = side.availability;
            provider->fixedFit = side.fit;
            // One switch sets all three abilities, so a side supports either every task or none.
            provider->abilities = {side.supports, side.supports, side.supports};
            return provider;
        };
        // The order of the list is the order of preference, and choosing "b" therefore counts as a
        // fallback.
        IntelligenceRouter router({make("a", row.a), make("b", row.b)});
        // Both strings have 5 characters, which round up to 2 tokens each; their sum is the 4 in
        // the expected "too large" errors.
        const IntelligenceRequest request{row.task, "instr", "input"};  // 2 + 2 tokens at 3 per token
        // Rows without a chosen provider check only the error; their fit and fallback values are
        // not read.
        if (row.chosen != nullptr) {
            auto selection = router.select(request);
            EXPECT_EQ(selection.provider->id(), row.chosen);
            EXPECT_EQ(selection.fit, row.fit);
            EXPECT_EQ(selection.usedFallback, row.fallback);
        } else {
            try {
                router.select(request);
                ADD_FAILURE() << "no error";
            } catch (const IntelligenceError& error) {
                EXPECT_EQ(error, *row.failure) << error.what();
            }
        }
    }
    // A lone provider is first and last at once, so it is chosen for chunked work without being
    // marked as a fallback.
    auto single = std::make_shared<ScriptedProvider>();
    single->fixedFit = Fit::requiresChunking;
    auto selection = IntelligenceRouter({single}).select({S, "", "x"});
    EXPECT_EQ(selection.fit, Fit::requiresChunking);
    EXPECT_FALSE(selection.usedFallback);
    // The standard router must fail cleanly with the feature's own error type, and its
    // availability and capabilities must agree that it has nothing to offer.
    EXPECT_THROW(IntelligenceRouter::standard().select({T, "", ""}), IntelligenceError);
    EXPECT_EQ(IntelligenceRouter::standard().availability(),
              IntelligenceAvailability::of(IntelligenceAvailability::Case::unsupportedOS));
    EXPECT_EQ(IntelligenceRouter::standard().capabilities(), IntelligenceCapabilities::none());
}

TEST(IntelligenceRouter, RouteAvailabilityAndCapabilities) {
    auto notReady = std::make_shared<ScriptedProvider>();
    notReady->available = IntelligenceAvailability::of(IntelligenceAvailability::Case::modelNotReady);
    auto device = std::make_shared<ScriptedProvider>();
    device->available = IntelligenceAvailability::of(IntelligenceAvailability::Case::unsupportedDevice);
    // With no provider ready, the route reports the reason of the first one in the list.
    EXPECT_EQ(IntelligenceRouter({notReady, device}).availability(), notReady->available);
    auto summaries = std::make_shared<ScriptedProvider>();
    summaries->abilities = {false, true, false};
    auto text = std::make_shared<ScriptedProvider>();
    text->abilities = {true, false, false};
    // Abilities are merged across the route, here text from one provider and summaries from
    // another. The third flag stays false, so the provider that is not ready adds nothing to the
    // result.
    EXPECT_EQ(IntelligenceRouter({notReady, summaries, text}).capabilities(),
              (IntelligenceCapabilities{true, true, false}));
    EXPECT_EQ(IntelligenceRoutes::fromRawValue("privateCloudCompute"), IntelligenceRoute::privateCloudCompute);
    EXPECT_EQ(IntelligenceRoutes::fromRawValue("OpenAI"), std::nullopt);
}

TEST(NoteMetadata, StrictJsonAndFenceUnwrapping) {
    // Reading is strict about the five lists: a missing one or a null throws, while an unknown
    // extra key is ignored.
    auto read = [](const char* text) { return nlohmann::json::parse(text).get<NoteMetadata>(); };
    EXPECT_THROW(read(R"({"topics":[],"people":[],"organizations":[],"suggestedTags":[]})"), nlohmann::json::exception);
    EXPECT_NO_THROW(read(R"({"topics":[],"people":[],"organizations":[],"places":[],"suggestedTags":[],"x":1})"));
    EXPECT_THROW(read(R"({"topics":null,"people":[],"organizations":[],"places":[],"suggestedTags":[]})"),
                 nlohmann::json::exception);
    NoteMetadata tagged;
    tagged.suggestedTags = {"x"};
    EXPECT_FALSE(tagged.isEmpty());
    EXPECT_TRUE(NoteMetadata::empty().isEmpty());
    // The ordered type keeps the keys in the order they are written. A plain nlohmann::json would
    // sort them and put "organizations" first.
    nlohmann::ordered_json ordered = tagged;
    EXPECT_EQ(ordered.dump(), R"({"topics":[],"people":[],"organizations":[],"places":[],"suggestedTags":["x"]})");

    // Only a reply that begins with a fence is unwrapped, and spaces or tabs after the closing
    // fence do not matter. In the second row the fence is never closed, and just the opening line
    // is dropped. Prose after a closed block leaves the reply as it was. When a fence also ends
    // the reply, the outer pair is removed and the inner ones stay, as in the fourth row.
    const std::vector<std::pair<std::string, std::string>> fences{
        {"```markdown\n## Heading\nText\n```", "## Heading\nText"},
        {"```json\n{\"a\":1}\nmore", "{\"a\":1}\nmore"},
        {"```\ncode\n```\nProse after.", "```\ncode\n```\nProse after."},
        {"```\na\n```\nb\n```", "a\n```\nb\n```"},
        {"  one line  ", "one line"},
        {"Text first\n```\nx\n```", "Text first\n```\nx\n```"},
        {"```\nbody\n```   ", "body"},
        {"```\nbody\n```  \t", "body"},
    };
    for (const auto& [reply, unwrapped] : fences) {
        EXPECT_EQ(MarkdownFence::unwrapping(reply), unwrapped) << reply;
    }
}

}  // namespace
}  // namespace tovu
