/*
 * Builds the word lists and switches that drive the keyword lexer and finds the set for a code
 * block's language. grammars() fills its table on the first call by running Grammar::make for each
 * language, and make() cuts the keyword and type texts into sets with splitWords(). grammar() is
 * the highlighter's way in: it takes the language word, swaps an alias for its target and returns
 * a pointer into the table. Both tables are constant function statics, so lookups need no lock and
 * a returned pointer stays valid until the program's statics are destroyed.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeGrammar.h"

#include "TovuMarkdown/Highlighting/CodeLanguageWord.h"

#include <algorithm>

namespace tovu::MarkdownCodeHighlighter {
namespace {

// Walks the text with two indices: index skips separators, end runs on to the next one. Only
// space, line feed and tab separate words. longest is raised but never reset, so the caller starts
// it at 0 and may pass the same variable for several lists. "if  in" with two spaces gives the
// pieces 0 to 2 and 4 to 6, and longest becomes 2.
std::unordered_set<std::u16string> splitWords(std::u16string_view text, std::size_t& longest) {
    std::unordered_set<std::u16string> words;
    std::size_t index = 0;
    while (index < text.size()) {
        while (index < text.size() && (text[index] == u' ' || text[index] == u'\n' || text[index] == u'\t')) ++index;
        std::size_t end = index;
        while (end < text.size() && text[end] != u' ' && text[end] != u'\n' && text[end] != u'\t') ++end;
        // After trailing separators both indices stand at the end of the text; without this test
        // an empty word would enter the set.
        if (end > index) {
            longest = std::max(longest, end - index);
            words.emplace(text.substr(index, end - index));
        }
        // end is now at a separator or at the end of the text, so each round moves forward and the
        // loop ends.
        index = end;
    }
    return words;
}

}  // namespace

// Copies every view into strings the grammar owns, so the arguments need to live only for the
// call. Words are stored as written: with caseInsensitiveWords set, the caller must give them in
// lower case or they can never match.
Grammar Grammar::make(const std::vector<std::u16string_view>& lineComments,
                      std::optional<std::pair<std::u16string_view, std::u16string_view>> blockComment,
                      std::u16string_view quotes, std::u16string_view keywords, std::u16string_view types,
                      const Switches& switches) {
    Grammar grammar;
    for (const auto marker : lineComments) grammar.lineComments.emplace_back(marker);
    if (blockComment)
        grammar.blockComment.emplace(std::u16string(blockComment->first), std::u16string(blockComment->second));
    grammar.quotes = quotes;
    // One maximum runs over both lists because it limits the lookup in both. In "objc" the longest
    // keyword has 8 units but the type "instancetype" has 12; a limit taken from the keywords
    // alone would hide that type.
    std::size_t longest = 0;
    grammar.keywords = splitWords(keywords, longest);
    grammar.types = splitWords(types, longest);
    grammar.capitalisedIdentifiersAreTypes = switches.capitalisedIdentifiersAreTypes;
    grammar.caseInsensitiveWords = switches.caseInsensitiveWords;
    grammar.identifierExtras = switches.identifierExtras;
    grammar.attributePrefixes = switches.attributePrefixes;
    grammar.multilineQuotes = switches.multilineQuotes;
    grammar.apostropheIdentifiers = switches.apostropheIdentifiers;
    grammar.longestWord = longest;
    return grammar;
}

// The lambda runs once, and threads that call meanwhile wait for it, as the language rules for
// function statics. emplace leaves an existing key alone, so of two entries with the same name the
// first would stay.
const std::unordered_map<std::string, Grammar>& grammars() {
    static const std::unordered_map<std::string, Grammar> table = [] {
        // This local table hides the static of the same name, which is still being initialised
        // while the lambda runs.
        std::unordered_map<std::string, Grammar> table;
        // Views of literals, which last as long as the program; make() copies them into each
        // grammar that takes this pair.
        const std::optional<std::pair<std::u16string_view, std::u16string_view>> cBlock{{u"/*", u"*/"}};
        // The apostrophe is not among the quotes, so it opens no string. "URL" must be listed
        // because it holds no lower-case letter and so fails the capitalised-word rule, while
        // "Int8" would pass it even unlisted. The switches are designated initialisers and have to
        // follow the order of the fields in Switches.
        table.emplace(
            "swift",
            Grammar::make(
                {u"//"}, cBlock, u"\"",
                u"actor any as associatedtype async await borrowing break case catch class consuming "
                u"continue convenience default defer deinit didSet do dynamic each else enum extension "
                u"fallthrough false fileprivate final for func get guard if import in indirect infix init "
                u"inout internal is lazy let macro mutating nil none nonisolated nonmutating open "
                u"operator optional override package postfix precedencegroup prefix private protocol "
                u"public repeat required rethrows return self set some static struct subscript super "
                u"switch throw throws true try typealias unowned var weak where while willSet",
                u"Any AnyObject Array Bool CGFloat Character Data Date Dictionary Double Error Float Int "
                u"Int8 Int16 Int32 Int64 Never Optional Result Self Sendable Set String Substring UInt "
                u"UInt8 UInt16 UInt32 UInt64 URL Void",
                {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"@#", .multilineQuotes = true}));
        // The "@" prefix makes "@interface" or "@property" one keyword token, so such words need
        // no place in the list. Case counts: "YES" is a keyword, "yes" is not. "BOOL" is listed as
        // a type because it has no lower-case letter for the capitalised-word rule.
        table.emplace(
            "objc",
            Grammar::make({u"//"}, cBlock, u"\"'",
                          u"auto break case char const continue default do double else enum extern float for goto "
                          u"if id inline int long nil register restrict return self short signed sizeof static "
                          u"struct super switch typedef union unsigned void volatile while YES NO",
                          u"BOOL CGFloat CGRect CGSize NSInteger NSString NSUInteger instancetype",
                          {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"@#"}));
        // The capitalised-word rule is off, so a name like "Widget" is no type here although it is
        // one under "cpp". The alias "h" leads here too, so headers get this narrower treatment.
        table.emplace(
            "c", Grammar::make({u"//"}, cBlock, u"\"'",
                               u"auto break case char const continue default do double else enum extern float for goto "
                               u"if inline int long register restrict return short signed sizeof static struct switch "
                               u"typedef union unsigned void volatile while",
                               u"bool int8_t int16_t int32_t int64_t size_t ssize_t uint8_t uint16_t uint32_t uint64_t",
                               {.attributePrefixes = u"#"}));
        // "std", "string" and "vector" start in lower case, so only the list makes them types. The
        // underscore counts as a letter, which lets "reinterpret_cast" match as one word of 16
        // units, the longest here.
        table.emplace(
            "cpp",
            Grammar::make({u"//"}, cBlock, u"\"'",
                          u"alignas alignof auto bool break case catch char class const constexpr const_cast "
                          u"continue decltype default delete do double dynamic_cast else enum explicit export "
                          u"extern false float for friend goto if inline int long mutable namespace new noexcept "
                          u"nullptr operator private protected public reinterpret_cast return short signed sizeof "
                          u"static static_assert static_cast struct switch template this throw true try typedef "
                          u"typeid typename union unsigned using virtual void volatile while",
                          u"int8_t int16_t int32_t int64_t size_t std string uint8_t uint16_t uint32_t uint64_t "
                          u"vector",
                          {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"#"}));
        // With "$" as a letter, "$for" is one plain word; without it the word would start after
        // the sign and "for" would be found as a keyword.
        table.emplace(
            "javascript",
            Grammar::make({u"//"}, cBlock, u"\"'`",
                          u"async await break case catch class const continue debugger default delete do else "
                          u"export extends false finally for from function get if import in instanceof let new null "
                          u"of return set static super switch this throw true try typeof undefined var void while "
                          u"with yield",
                          u"Array Boolean Date Error JSON Map Math Number Object Promise RegExp Set String Symbol "
                          u"WeakMap console",
                          {.capitalisedIdentifiersAreTypes = true, .identifierExtras = u"$"}));
        // "number", "string" and "boolean" are keywords here but absent from the "javascript"
        // lists, where they are ordinary names. A word added to one of the two grammars does not
        // reach the other.
        table.emplace(
            "typescript",
            Grammar::make({u"//"}, cBlock, u"\"'`",
                          u"abstract any as async await boolean break case catch class const continue declare "
                          u"default delete do else enum export extends false finally for from function get if "
                          u"implements import in infer instanceof interface is keyof let new null number of private "
                          u"protected public readonly return satisfies set static string super switch this throw "
                          u"true try type typeof undefined unknown var void while yield",
                          u"Array Boolean Date Error JSON Map Number Object Partial Promise Readonly Record RegExp "
                          u"Set String Symbol console",
                          {.capitalisedIdentifiersAreTypes = true, .identifierExtras = u"$"}));
        // A docstring in three quotes stays one string over its line breaks because of
        // multilineQuotes. The "@" prefix joins a decorator's sign to its name, so "@property" is
        // one keyword token.
        table.emplace(
            "python",
            Grammar::make(
                {u"#"}, std::nullopt, u"\"'",
                u"and as assert async await break class continue def del elif else except False finally "
                u"for from global if import in is lambda match None nonlocal not or pass raise return "
                u"self True try while with yield",
                u"bool bytes dict float frozenset int len list object print range set str tuple type",
                {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"@", .multilineQuotes = true}));
        // The keyword "defined?" depends on "?" being a letter: without it the word would end at
        // "defined" and never match. "@" is a letter here, not an attribute prefix, so "@name" is
        // one plain word and not a keyword token.
        table.emplace(
            "ruby",
            Grammar::make({u"#"}, std::nullopt, u"\"'",
                          u"alias and begin break case class def defined? do else elsif end ensure false for if in "
                          u"module next nil not or redo require require_relative rescue retry return self super "
                          u"then true undef unless until when while yield",
                          u"Array Float Hash Integer String Symbol",
                          {.capitalisedIdentifiersAreTypes = true, .identifierExtras = u"@?!"}));
        // The apostrophe opens strings, yet lifetimes use it too. apostropheIdentifiers tells them
        // apart: in "'a'" the closing mark stands two units after the first, so it is a string,
        // while "'a" in "&'a str" is not.
        table.emplace(
            "rust",
            Grammar::make(
                {u"//"}, cBlock, u"\"'",
                u"as async await break const continue crate dyn else enum extern false fn for if impl in "
                u"let loop match mod move mut pub ref return self Self static struct super trait true "
                u"type unsafe use where while",
                u"bool char f32 f64 i8 i16 i32 i64 i128 isize Option Result String Vec str u8 u16 u32 u64 "
                u"u128 usize",
                {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"#", .apostropheIdentifiers = true}));
        // The built-in type names are lower case and must be listed. Other names rely on the
        // capitalised-word rule: "Reader" is a type, but a type parameter "T" is not, since the
        // rule asks for at least two units.
        table.emplace(
            "go",
            Grammar::make({u"//"}, cBlock, u"\"'`",
                          u"break case chan const continue default defer else fallthrough false for func go goto if "
                          u"import interface map nil package range return select struct switch true type var",
                          u"bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune "
                          u"string uint uint8 uint16 uint32 uint64 uintptr",
                          {.capitalisedIdentifiersAreTypes = true}));
        // The "@" prefix takes "@Override" whole as a keyword token, although "Override" alone
        // would fit the capitalised-word rule and be a type.
        table.emplace(
            "java",
            Grammar::make({u"//"}, cBlock, u"\"'",
                          u"abstract assert boolean break byte case catch char class const continue default do "
                          u"double else enum extends final finally float for goto if implements import instanceof "
                          u"int interface long native new null package private protected public record return short "
                          u"static strictfp super switch synchronized this throw throws transient true false try "
                          u"var void volatile while yield",
                          u"Boolean Double Exception Integer List Long Map Object Optional Set String",
                          {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"@"}));
        // multilineQuotes lets a raw string in three quotes run over line breaks, and the "@"
        // prefix joins an annotation to its sign.
        table.emplace(
            "kotlin",
            Grammar::make(
                {u"//"}, cBlock, u"\"'",
                u"abstract actual as break by catch class companion const constructor continue "
                u"crossinline data do else enum expect external false final finally for fun get if import "
                u"in infix init inline interface internal is lateinit null object open operator out "
                u"override package private protected public reified return sealed set super suspend this "
                u"throw true try typealias val var vararg when where while",
                u"Any Boolean Double Float Int List Long Map Nothing Set String Unit",
                {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"@", .multilineQuotes = true}));
        // The built-in type names such as "int" and "string" stand among the keywords, so the type
        // list holds only capitalised names. The "#" prefix makes "#region" one keyword token.
        table.emplace(
            "csharp",
            Grammar::make({u"//"}, cBlock, u"\"'",
                          u"abstract as async await base bool break byte case catch char checked class const "
                          u"continue decimal default delegate do double else enum event explicit extern false "
                          u"finally fixed float for foreach get goto if implicit in int interface internal is lock "
                          u"long namespace new null object operator out override params private protected public "
                          u"readonly record ref return sbyte sealed set short sizeof stackalloc static string "
                          u"struct switch this throw true try typeof uint ulong unchecked unsafe ushort using var "
                          u"virtual void volatile while yield",
                          u"Console Dictionary Exception IEnumerable List Task",
                          {.capitalisedIdentifiersAreTypes = true, .attributePrefixes = u"#"}));
        // An empty type text gives an empty set and leaves the longest word at the 8 units of
        // "function". With all switches off, a capitalised name such as "Makefile" stays plain.
        table.emplace(
            "shell",
            Grammar::make({u"#"}, std::nullopt, u"\"'`",
                          u"alias case cd do done echo elif else esac exit export fi for function if in local read "
                          u"return set shift source then time trap unset until while",
                          u"", {}));
        // "SELECT" is lowered to "select" before the lookup, so every word added here must be
        // lower case. "#" is a second line comment marker because the alias "mysql" shares this
        // grammar and that dialect uses it.
        table.emplace(
            "sql",
            Grammar::make({u"--", u"#"}, cBlock, u"\"'`",
                          u"add all alter and as asc begin between by case cascade cast column commit constraint "
                          u"create cross delete desc distinct drop else end exists foreign from full group having "
                          u"if in index inner insert intersect into is join key left like limit not null offset on "
                          u"or order outer primary references rename replace right rollback select set table then "
                          u"transaction union unique update values view when where with",
                          u"bigint boolean char date decimal float int integer json numeric real serial text "
                          u"timestamp uuid varchar",
                          {.caseInsensitiveWords = true}));
        // Comments are recognised because the aliases "jsonc" and "json5" lead here, and both
        // formats allow them.
        table.emplace("json", Grammar::make({u"//"}, cBlock, u"\"", u"false null true", u"", {}));
        // Case counts, so "true" is a keyword and "True" is not.
        table.emplace("yaml", Grammar::make({u"#"}, std::nullopt, u"\"'", u"false no null off on true yes", u"", {}));
        // multilineQuotes serves the format's strings in three quotes, which may span lines.
        table.emplace("toml",
                      Grammar::make({u"#"}, std::nullopt, u"\"'", u"false true", u"", {.multilineQuotes = true}));
        // With "-" as a letter, "flex-grow" is one word that is not listed; without it, its first
        // part would match the keyword "flex". The "//" marker serves "scss" and "less", which
        // arrive here as aliases.
        table.emplace(
            "css",
            Grammar::make({u"//"}, cBlock, u"\"'",
                          u"absolute auto both center flex grid hidden important inherit initial inline none not "
                          u"only relative solid static unset",
                          u"", {.identifierExtras = u"-", .attributePrefixes = u"@"}));
        return table;
    }();
    return table;
}

// Each target must be a key of grammars(), because grammar() does not look a target up here again.
// These names are separate from the query cache's: "bash" has its own entry there, but here it
// leads to "shell".
const std::unordered_map<std::string, std::string>& aliases() {
    static const std::unordered_map<std::string, std::string> table{
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"mjs", "javascript"},
        {"cjs", "javascript"},
        {"node", "javascript"},
        {"ts", "typescript"},
        {"tsx", "typescript"},
        {"py", "python"},
        {"python3", "python"},
        {"rb", "ruby"},
        {"rs", "rust"},
        {"golang", "go"},
        {"h", "c"},
        {"c++", "cpp"},
        {"cc", "cpp"},
        {"hpp", "cpp"},
        {"cxx", "cpp"},
        {"objective-c", "objc"},
        {"objectivec", "objc"},
        {"m", "objc"},
        {"cs", "csharp"},
        {"c#", "csharp"},
        {"kt", "kotlin"},
        {"kts", "kotlin"},
        {"sh", "shell"},
        {"bash", "shell"},
        {"zsh", "shell"},
        {"console", "shell"},
        {"shell-session", "shell"},
        {"yml", "yaml"},
        {"jsonc", "json"},
        {"json5", "json"},
        {"postgres", "sql"},
        {"postgresql", "sql"},
        {"mysql", "sql"},
        {"sqlite", "sql"},
        {"scss", "css"},
        {"less", "css"},
    };
    return table;
}

// Resolves in a fixed order: language word, alias, table. "ts" becomes "typescript" and is then
// found; "swift" is no alias and goes to the table unchanged. On a null result the highlighter
// keeps just the tree-sitter tokens, if there are any.
const Grammar* grammar(std::optional<std::string_view> language) {
    auto word = codeLanguageWord(language);
    if (!word) return nullptr;
    // Aliases come before the grammar names, so an alias spelled like a grammar would hide that
    // grammar.
    if (const auto alias = aliases().find(*word); alias != aliases().end()) *word = alias->second;
    const auto found = grammars().find(*word);
    // Points into the constant table: the caller does not own the grammar and must not delete it.
    return found == grammars().end() ? nullptr : &found->second;
}

}  // namespace tovu::MarkdownCodeHighlighter
