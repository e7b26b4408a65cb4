/*
 * Keeps the instruction texts for the built-in text tasks as constants shared by the whole
 * process. Each function builds its string on the first call and afterwards returns a reference to
 * that same object, which is never freed, so callers may hold the reference for as long as the
 * process runs. The texts are separate literals, except for the JSON metadata variant, which is
 * joined from two others. Some wording is tied to code elsewhere: the metadata text is compared
 * with a request's instructions, and the JSON rule names the keys the reply must have.
 */
#include "TovuCore/Intelligence/IntelligencePrompts.h"

namespace tovu {

// The same sentences stand as copies at the end of transcriptCleanup and summarySynthesis. An edit
// here does not reach them, so a change to the rules has to be made in all three places.
const std::string& IntelligencePrompts::fidelityRules() {
    // A local static is initialized once even when several threads make the first call together.
    // Binding a reference to a heap string means no destructor runs at exit, so code that runs
    // during shutdown can still read the text.
    static const std::string& text = *new std::string(
        "Do not add facts. Do not change what the text means. Copy names, dates, numbers, amounts, URLs, file paths, "
        "code, and anything in quotation marks exactly as they appear, and leave existing Markdown formatting intact. "
        "Where the text is unclear or garbled, make the smallest correction that could be right, and leave it alone if "
        "none is. Never invent a detail to make a sentence read better.");
    return text;
}

// The limits work in two directions: a short list of permitted edits, then a demand for every
// sentence of the note. The passage on code blocks is there so that a note containing one does not
// come back as the block alone. Headings are ruled out, in contrast to noteStructuring.
const std::string& IntelligencePrompts::transcriptCleanup() {
    static const std::string& text = *new std::string(
        "You clean up a note somebody dictated. You are not summarizing it and you are not rewriting it.\n\nChange "
        "only these things:\n\n- Fix spelling, grammar, capitalization, and punctuation.\n- Remove filler and false "
        "starts — \"um\", \"uh\", a word repeated twice, a sentence abandoned and restarted.\n- Start a new paragraph "
        "where the subject changes.\n\nYour answer contains every sentence of the note, including the sentences before "
        "and after any code block. A code block is material to copy through, never the answer on its "
        "own.\n\nEverything else stays exactly as it is. Keep every point they made, in the order they made it, in "
        "their words: first person stays first person, and their vocabulary, phrasing, and emphasis are not improved "
        "upon. Keep prose as prose — do not turn sentences into bullet points and do not add headings. Where the text "
        "was already a list, keep it a list. Where it contains code, a fenced block, or quoted material, copy it "
        "through unchanged along with the sentences around it.\n\nDo not write a title or a top-level heading — the "
        "note's title is its file name. Return only the cleaned-up note as a Markdown fragment: no preamble, no "
        "explanation, and no code fence wrapped around the whole thing.\n\nDo not add facts. Do not change what the "
        "text means. Copy names, dates, numbers, amounts, URLs, file paths, code, and anything in quotation marks "
        "exactly as they appear, and leave existing Markdown formatting intact. Where the text is unclear or garbled, "
        "make the smallest correction that could be right, and leave it alone if none is. Never invent a detail to "
        "make a sentence read better.");
    return text;
}

// singleLineTitle removes surrounding quotes, "#" and "*" from the reply, but it neither counts
// words nor strips a final period. The eight-word limit and the ban on trailing punctuation
// therefore depend on this text alone.
const std::string& IntelligencePrompts::titleGeneration() {
    static const std::string& text = *new std::string(
        "You title personal voice memos for a knowledge vault.\n\nReply with a title of at most eight words naming "
        "what the memo is about, using the speaker's own vocabulary. Write it in sentence case, with no quotation "
        "marks, no trailing punctuation, and no preamble. Reply with the title alone.");
    return text;
}

// The input is a message addressed to an assistant and may itself be a question, hence the
// explicit order not to answer it.
const std::string& IntelligencePrompts::chatTitleGeneration() {
    static const std::string& text = *new std::string(
        "You title AI conversations in a personal knowledge app.\n\nBased only on the user's opening message, write a "
        "short, thoughtful title that captures the specific subject or intent of the conversation. Prefer three to six "
        "words and use concrete words from the message when useful. Use sentence case, with no quotation marks, no "
        "trailing punctuation, and no preamble. Do not answer the message. Reply with the title alone.");
    return text;
}

// States no output format, because generateMetadata supplies one. That method recognizes this text
// by comparing content, so a request carrying a copy of it still gets the prebuilt JSON variant,
// while a request with even one character changed has the rule appended to its own instructions.
const std::string& IntelligencePrompts::metadataExtraction() {
    static const std::string& text = *new std::string(
        "You list what a note mentions, for someone filing it in their own vault.\n\nInclude only what the note "
        "actually names. If the note mentions no people, no organizations, or no places, leave that list empty rather "
        "than guessing — an empty list is a correct answer. Do not infer a person from a pronoun, a company from a "
        "product, or a place from a time zone. Spell every name exactly as the note spells it.\n\nSpeaker labels are "
        "not names. A transcript that marks turns as Me, Them, Speaker 1, or the owner is naming roles, not people; "
        "list a person only where the note actually says their name.\n\nTopics are the note's main subjects, in two or "
        "three words each, not its individual tasks or items. Tags are for filing: lowercase, hyphenated instead of "
        "spaced, no leading hash, and reusable across other notes rather than specific to this one.");
    return text;
}

// Allows the headings, bullets and task lists that transcriptCleanup forbids, but holds to the
// speaker's words and order just as strictly. Headings start at level two because the file name
// serves as the title.
const std::string& IntelligencePrompts::noteStructuring() {
    static const std::string& text = *new std::string(
        "You organize a dictated note into Markdown, for the person who dictated it.\n\nKeep every point they made, in "
        "the order they made it, in their own words. Your only job is to add structure that is already there in what "
        "they said: paragraph breaks where the subject changes, a level-two heading where they moved to a new section, "
        "bullets where they listed things, and a task list where they said they would do something.\n\nAdd nothing "
        "else. Do not summarize, shorten, expand, or reword. Do not add a heading for material they did not speak, and "
        "do not write a title or a level-one heading — the note's title is its file name. If a stretch of the note has "
        "no structure in it, leave it as prose.\n\nReturn only the Markdown. No preamble, no explanation, no code "
        "fence.");
    return text;
}

// Opens with "Below are", so the input has to come after the instructions and hold the partial
// summaries in recording order. The ban on mentioning parts keeps the division out of the finished
// note.
const std::string& IntelligencePrompts::summarySynthesis() {
    static const std::string& text = *new std::string(
        "Below are summaries of consecutive parts of one recording, in order.\n\nWrite the single note that covers the "
        "whole recording. Merge material that repeats across parts, keep every distinct point, and keep every action "
        "item. Begin headings at level two and never write a level-one heading. Do not mention that the recording was "
        "summarized in parts, and do not refer to the parts, sections, or summaries themselves — write about what was "
        "said.\n\nReturn only the note as a Markdown fragment, with no preamble and no code fence.\n\nDo not add "
        "facts. Do not change what the text means. Copy names, dates, numbers, amounts, URLs, file paths, code, and "
        "anything in quotation marks exactly as they appear, and leave existing Markdown formatting intact. Where the "
        "text is unclear or garbled, make the smallest correction that could be right, and leave it alone if none is. "
        "Never invent a detail to make a sentence read better.");
    return text;
}

// The key names have to agree with those the NoteMetadata conversion reads in generateMetadata, so
// rename them on both sides together. The request for a bare object is not relied on:
// generateMetadata also accepts one with prose or a code fence around it.
const std::string& IntelligencePrompts::jsonReplyRule() {
    static const std::string& text = *new std::string(
        "Reply with one JSON object and nothing else — no prose, no code fence. It has exactly these keys, each an "
        "array of strings, each of which may be empty: \"topics\", \"people\", \"organizations\", \"places\", "
        "\"suggestedTags\".");
    return text;
}

const std::string& IntelligencePrompts::metadataExtractionJSON() {
    // Calling the two functions builds their strings on demand, so no initialization order has to
    // be arranged. The blank line between them matches the join generateMetadata makes for other
    // instructions.
    static const std::string& text = *new std::string(metadataExtraction() + "\n\n" + jsonReplyRule());
    return text;
}

}  // namespace tovu
