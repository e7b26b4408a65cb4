/*
 * Assembles the prompt text sent along with a recording's transcript. The kind picks one of two
 * base texts: a meeting gets the summary rules followed by a passage about the owner, and any
 * other kind gets the cleanup rules, which do not depend on the owner's name. When a note is being
 * updated, the merge block that matches the chosen base is appended last. The pieces are joined by
 * plain concatenation, so the line breaks at their edges are part of how they fit together.
 */
#include "TovuCore/Recording/MemoSummaryPrompt.h"

#include "TovuPlatform/text/CharacterClasses.h"

namespace tovu::MemoSummaryPrompt {

// Ends without a line break, so instructions() puts a blank line after it before the owner
// passage. The level-three rule matches a summary that sits under a level-two heading; if the
// place where the summary is written changes its heading level, this text has to change with it.
const std::string_view bodyInstructions =
    "You summarize transcripts from audio recordings.\n"
    "Return only the summary as a Markdown fragment.\n"
    "Do not include an introduction, disclaimer, or follow-up question.\n"
    "Do not wrap the response in a fenced code block.\n"
    "Never start the response with triple backticks.\n"
    "Use only the Markdown formatting allowed by the options below.\n"
    "Do not use a top-level title.\n"
    "Keep the summary clear, concise, and faithful to the transcript.\n"
    "Organize the summary into logical sections using Markdown headings.\n"
    "Use bullet points for scan-friendly details.\n"
    "Include action items when tasks, decisions, or follow-ups are discussed.\n"
    "\n"
    "Begin every heading at level three (###) and go deeper from there. The summary is placed under a level-two "
    "heading of its own, so a level-two heading here would read as a section beside it rather than part of it. Never "
    "write a level-one heading: the note's title is its file name.";

// Starts with a line feed because it is appended straight to text that ends in mid-line; without
// it the first sentence would run on from the owner passage. The wording refers to a note "given
// below the transcript", so the message that goes with this prompt must hold the transcript first
// and the existing note after it.
const std::string_view mergeInstructions =
    "\n"
    "You are updating a note that was written from this recording, given below the transcript. Return the complete "
    "new note and nothing else \u2014 no preamble, no explanation, no code fence.\n"
    "\n"
    "Rules for the new note:\n"
    "\n"
    "- Open with the summary.\n"
    "- Keep every line the reader wrote themselves \u2014 their notes, questions, corrections, links to other notes, "
    "and anything that was never said in the recording \u2014 word for word, in a sensible place. When their writing "
    "contradicts the recording, keep both and let theirs stand last.\n"
    "- Replace any earlier summary of this recording rather than leaving a second one. There may be more than one; "
    "the note ends with exactly one.\n"
    "- Drop any heading that only labels the note as this recording's summary or transcript. The note's title already "
    "says what it is, and the reader did not write that line. Headings they wrote stay.\n"
    "- Remove any copy of the transcript. The transcript is kept with the recording, and a copy here is only a stale "
    "second one.\n"
    "- Leave the reader's own headings, structure, and ordering alone below the summary. Do not give the note a "
    "title.";

// Asks for the speaker's own words in their own order, where bodyInstructions asks for a condensed
// text with headings. The two are alternatives and are never joined in one prompt.
const std::string_view cleanupInstructions =
    "Reformat the user's message. Fix grammar, spelling, and punctuation. Remove filler words like \"um\" and "
    "\"uh\". Break long content into paragraphs. Keep the original tone and meaning. Make thoughtful use of markdown "
    "lists and checklists only when it's very clear they should be used.\n"
    "\n"
    "Return only the reformatted text as a Markdown fragment. Do not include an introduction, disclaimer, or "
    "follow-up question. Do not wrap the response in a fenced code block. Never start the response with triple "
    "backticks.\n"
    "\n"
    "Do not summarize, shorten, or reorganize. Every point they made stays, in the order they made it. Keep their "
    "words: first person stays first person, and their vocabulary, their phrasing, and their emphasis are not "
    "improved upon. Do not write a title or a top-level heading \u2014 the note's title is its file name \u2014 and "
    "add no heading they did not speak.";

// The cleanup counterpart of mergeInstructions, with the same leading line feed and the same need
// for the note to follow the transcript. It differs in where the reader's lines go: here they stay
// in the place they were put, while the meeting version allows any sensible place.
const std::string_view cleanupMergeInstructions =
    "\n"
    "A note was already written from this recording, and it is given below the transcript. Return the complete new "
    "note and nothing else \u2014 no preamble, no explanation, no code fence.\n"
    "\n"
    "Keep every line the reader wrote themselves \u2014 their notes, questions, corrections, links to other notes, "
    "and anything that was never spoken in the recording \u2014 word for word, in the place they put it. Replace only "
    "the spoken material with its cleaned-up version, and remove any copy of the raw transcript: the transcript is "
    "kept with the recording, and a copy here is only a stale second one.";

// An absent name and a blank one both come back as none, so later code has one case to test. For
// example, "  Ana\n" gives "Ana" and " \n" gives none.
std::optional<std::string> cleanedOwnerName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    // The trimmed view points into the caller's string, which is why the result is copied into a
    // string of its own on return.
    const std::string_view trimmed = platform::trimming(*name, platform::CharacterClass::whitespaceAndNewlines);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Chooses among four passages, by meeting or not and by name or no name. The name is cleaned here,
// so callers may pass it as the user typed it.
std::string ownerContext(VoiceMemo::Kind kind, const std::optional<std::string>& ownerName) {
    const auto name = cleanedOwnerName(ownerName);
    // Every kind other than meeting takes the voice memo wording.
    if (kind != VoiceMemo::Kind::meeting) {
        if (!name)
            return "This is a voice memo the owner recorded into their own notes. Write for them coming back later.";
        return "This is a voice memo " + *name +
               " recorded into their own notes. Write for them coming back later. Do not refer to them as \"the "
               "user.\"";
    }
    // With no name to look for, the model is told to find the owner by the speaker label Me. The
    // last sentence covers a transcript without that label, so that nobody else's tasks land under
    // the owner's heading.
    if (!name) {
        return "This recording is from the owner's personal notes. The speaker labeled Me is the microphone speaker "
               "\u2014 the person this note is for. Write for them coming back later. Use people's names when known. "
               "Write the narrative in the third person. Never refer to the owner as \"Me\" or \"the user.\" Put the "
               "owner's commitments under a heading they can act on, such as ### Your action items; keep everyone "
               "else's distinct. If no speaker is labeled Me, skip that heading and list each action item under the "
               "person who owns it.";
    }
    // Here the owner is found by name instead of by the label Me, so the text only works when the
    // transcript labels the microphone speaker with this same name. Where it does not, the closing
    // sentence drops the owner's heading and lists tasks by person.
    return "This recording is from " + *name + "'s personal notes. In the transcript, " + *name +
           " is the microphone speaker \u2014 the person this note is for. Write for them coming back later. Use "
           "people's names when known. Write the narrative in the third person. Never refer to the owner as \"Me\" or "
           "\"the user.\" Put " +
           *name +
           "'s commitments under a heading they can act on, such as ### Your action items; keep everyone "
           "else's distinct. If " +
           *name +
           " does not appear as a speaker, skip that heading and list each action item under the person who "
           "owns it.";
}

std::string instructions(VoiceMemo::Kind kind, const std::optional<std::string>& ownerName, bool merging) {
    if (kind == VoiceMemo::Kind::meeting) {
        // The order is base rules, blank line, owner passage, then the merge block, which relies
        // on its own leading line feed for separation.
        std::string text = std::string(bodyInstructions) + "\n\n" + ownerContext(kind, ownerName);
        if (merging) text += mergeInstructions;
        return text;
    }
    // Reached for voice memos and for the remaining kinds alike; ownerName has no effect on this
    // path.
    std::string text(cleanupInstructions);
    if (merging) text += cleanupMergeInstructions;
    return text;
}

}  // namespace tovu::MemoSummaryPrompt
