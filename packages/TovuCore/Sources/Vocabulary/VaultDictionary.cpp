/*
 * Loads, edits and saves a vault's vocabulary as one JSON document. Spellings pass through clean
 * before setTerm stores them, and are compared by their folded form, so the cleaning rules and the
 * folding together decide what counts as the same word. Loading turns an unusable document into an
 * empty dictionary, while saving checks the old file with the same decoder before replacing it.
 * The store holds just the vault's root path; its lock covers the whole file read or write, and
 * the dictionary itself passes through by value.
 */
#include "TovuCore/Vocabulary/VaultDictionary.h"

#include "TovuCore/Recording/TranscriptCharacters.h"
#include "TovuCore/Recording/VaultStateFile.h"
#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Collation.h"
#include "TovuPlatform/text/Graphemes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

namespace tovu {

namespace {

// Both load and save read with these limits, so a file too big or too deep for load is also
// unreadable to save, which then sets it aside instead of overwriting it.
constexpr platform::JsonLimits dictionaryLimits{.maxBytes = 16 * 1024 * 1024, .maxDepth = 16};
constexpr std::size_t maximumCleanLength = 80;

std::string folded(std::string_view text) { return platform::caseAndDiacriticFolded(text); }

bool isEdgePunctuation(char32_t scalar) {
    switch (scalar) {
        case U'"':
        case U'\u201C':
        case U'\u201D':
        case U'\'':
        case U'\u2018':
        case U'\u2019':
        case U'*':
        case U'_':
        case U'`':
        case U',':
        case U';':
        case U':':
            return true;
        default:
            return false;
    }
}

std::string_view trimmingEdgePunctuation(std::string_view text) {
    // Every character of the set is one byte in ASCII or three in UTF-8.
    auto scalarAt = [&](std::size_t offset, std::size_t& length) -> char32_t {
        const auto byte = static_cast<unsigned char>(text[offset]);
        // The lead byte's high bits give the sequence length: 0xE2, which starts the curly quotes,
        // shifts to 0xE and gives 3.
        length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : 4;
        // A sequence cut off by the end of the text becomes the replacement character, which is
        // not edge punctuation, so trimming stops there and substr is not asked for a partial
        // character.
        if (offset + length > text.size()) return U'\uFFFD';
        return TranscriptCharacters::firstScalar(text.substr(offset, length));
    };
    std::size_t length = 0;
    while (!text.empty() && isEdgePunctuation(scalarAt(0, length))) text.remove_prefix(length);
    while (!text.empty()) {
        // Steps back over continuation bytes (binary 10xxxxxx) to the lead byte. A closing curly
        // quote, E2 80 9D, is found from 9D in two steps and then removed as a whole.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!isEdgePunctuation(scalarAt(start, length))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// The variants cleaned, without any whose folded form is empty, is `excluded` or came earlier.
std::vector<std::string> cleanVariants(const std::vector<std::string>& variants, const std::string& excluded) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& variant : variants) {
        std::string cleaned = VaultDictionary::clean(variant);
        if (cleaned.empty()) continue;
        std::string key = folded(cleaned);
        // The insert fails for a key already seen, so the first spelling wins: "Colour" followed
        // by "colour" keeps "Colour".
        if (key.empty() || key == excluded || !seen.insert(key).second) continue;
        kept.push_back(std::move(cleaned));
    }
    return kept;
}

// Accepts a document whole or not at all: one term of the wrong shape rejects every term. Missing
// keys and wrong value types surface as exceptions from at and get, and the catch turns them into
// nullopt.
std::optional<VaultDictionary> decoded(const nlohmann::json& document) {
    try {
        if (!document.is_object()) return std::nullopt;
        const auto& version = document.at("version");
        if (!version.is_number_integer() || version.get<std::int64_t>() != VaultDictionary::currentVersion)
            return std::nullopt;
        const auto& terms = document.at("terms");
        if (!terms.is_array()) return std::nullopt;
        VaultDictionary dictionary;
        for (const auto& term : terms) {
            if (!term.is_object()) return std::nullopt;
            // Strings are taken as stored, without clean or a check for duplicates; setTerm is
            // where those rules are applied.
            dictionary.terms.push_back(
                {term.at("canonical").get<std::string>(), term.at("variants").get<std::vector<std::string>>()});
        }
        return dictionary;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string VaultDictionary::Term::id() const { return folded(canonical); }

std::filesystem::path VaultDictionary::url(const std::filesystem::path& vault) {
    return platform::standardizedPath(vault) / ".tovu" / fileName;
}

VaultDictionary VaultDictionary::load(const std::filesystem::path& file) {
    const auto reading = VaultStateFile::read(file, dictionaryLimits);
    // A missing file and an unreadable one look the same to the caller. Save tells them apart by
    // asking for exists separately.
    if (!reading.document) return empty();
    return decoded(*reading.document).value_or(empty());
}

VaultDictionary VaultDictionary::loadFromVault(const std::filesystem::path& vault) { return load(url(vault)); }

void VaultDictionary::save(const std::filesystem::path& vault) const {
    // Checked before createDirectories, so that no folder is made for a vault that is not there.
    if (!VaultAvailability::check(vault).isAvailable()) {
        throw platform::FileError(platform::FileErrorCode::noSuchFile, vault, ENOENT,
                                  std::system_category().message(ENOENT));
    }
    const auto file = url(vault);
    platform::createDirectories(file.parent_path());
    // Starting from an explicit array makes a dictionary without terms write an empty list;
    // decoded would reject a null there.
    nlohmann::json termObjects = nlohmann::json::array();
    for (const auto& term : terms) termObjects.push_back({{"canonical", term.canonical}, {"variants", term.variants}});
    // The text is complete before the old file is touched. The JSON library throws on invalid
    // UTF-8 here, and in that case the file on disk stays as it was.
    const std::string bytes = nlohmann::json{{"version", version}, {"terms", std::move(termObjects)}}.dump(2);
    const auto existing = VaultStateFile::read(file, dictionaryLimits);
    // Load shows such a file as empty, so saving over it would destroy content the user never saw.
    // A file that decodes is simply replaced.
    if (existing.exists && !(existing.document && decoded(*existing.document))) VaultStateFile::setAside(file);
    platform::writeFileAtomically(file, bytes);
}

const VaultDictionary::Term* VaultDictionary::term(std::string_view id) const {
    for (const auto& term : terms) {
        // The id must already be folded, since it is compared as given. The pointer leads into
        // terms and does not survive a later setTerm, addWord or removeTerm that changes the
        // vector.
        if (term.id() == id) return &term;
    }
    return nullptr;
}

std::string VaultDictionary::clean(std::string_view text) {
    const auto trimmed =
        trimmingEdgePunctuation(platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines));
    const auto characters = TranscriptCharacters::characters(trimmed);
    // The limit counts characters after trimming, not bytes. Longer text is refused as a whole,
    // not shortened.
    if (characters.size() > maximumCleanLength) return {};
    const bool hasLetter = std::any_of(characters.begin(), characters.end(), [](std::string_view character) {
        return TranscriptCharacters::isLetter(TranscriptCharacters::firstScalar(character));
    });
    return hasLetter ? std::string(trimmed) : std::string();
}

void VaultDictionary::setTerm(std::string_view canonical, const std::vector<std::string>& variants) {
    std::string cleaned = clean(canonical);
    if (cleaned.empty()) return;
    const std::string key = folded(cleaned);
    std::vector<std::string> kept = cleanVariants(variants, key);
    // Holds every folded spelling the new term claims. Setting "Kubernetes" with the variant
    // "cooper netties" also removes a term "Cooper Netties", and that spelling from other terms'
    // variants, so one spelling does not lead to two terms.
    std::set<std::string> taken{key};
    for (const auto& variant : kept) taken.insert(folded(variant));

    // A replaced term goes together with its old variants; they are not merged into the new one.
    std::erase_if(terms, [&](const Term& term) { return taken.contains(term.id()); });
    for (auto& term : terms) {
        std::erase_if(term.variants, [&](const std::string& variant) { return taken.contains(folded(variant)); });
    }
    terms.push_back({std::move(cleaned), std::move(kept)});
    std::stable_sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) {
        return platform::localizedCaseInsensitiveCompare(a.canonical, b.canonical) < 0;
    });
}

void VaultDictionary::addWord(std::string_view word) {
    // Folded just as setTerm does it. The early return matters because setTerm with an empty list
    // would replace the existing term and lose its variants. A word that cleans to nothing is
    // turned away by setTerm at the latest.
    const std::string key = folded(clean(word));
    if (std::any_of(terms.begin(), terms.end(), [&](const Term& term) { return term.id() == key; })) return;
    setTerm(word, {});
}

void VaultDictionary::removeTerm(std::string_view id) {
    std::erase_if(terms, [&](const Term& term) { return term.id() == id; });
}

std::vector<std::string> VaultDictionary::parseVariants(std::string_view text) {
    std::vector<std::string> result;
    // The ranges cover line feed to carriage return, next line, and the line and paragraph
    // separators. "a, b;c" gives "a", " b" and "c"; the leading space is left for clean.
    for (const auto piece : TranscriptCharacters::pieces(text, [](char32_t scalar) {
             return scalar == U',' || scalar == U';' || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 ||
                    scalar == 0x2028 || scalar == 0x2029;
         })) {
        result.emplace_back(piece);
    }
    return result;
}

namespace {

void removeRetiredVocabularyIndex(const std::filesystem::path& root) {
    std::error_code ignored;
    // The error code overload keeps a missing file or a failed removal from stopping the store
    // from opening.
    std::filesystem::remove(root / ".tovu" / "vocabulary-index-v1.json", ignored);
}

}  // namespace

VaultDictionaryStore::VaultDictionaryStore(const std::filesystem::path& rootURL)
    : root_(platform::standardizedPath(rootURL)) {
    root_.withLock([](const auto& root) { removeRetiredVocabularyIndex(root); });
}

std::filesystem::path VaultDictionaryStore::rootURL() {
    return root_.withLock([](const auto& root) { return root; });
}

void VaultDictionaryStore::open(const std::filesystem::path& rootURL) {
    // The path changes under the same lock that covers loading and saving, so a running read or
    // write finishes on the old vault and the next one uses the new vault.
    root_.withLock([&](auto& root) {
        root = platform::standardizedPath(rootURL);
        removeRetiredVocabularyIndex(root);
    });
}

VaultDictionary VaultDictionaryStore::dictionary() {
    return root_.withLock([](const auto& root) { return VaultDictionary::loadFromVault(root); });
}

void VaultDictionaryStore::storeDictionary(const VaultDictionary& dictionary) {
    root_.withLock([&](const auto& root) { dictionary.save(root); });
}

}  // namespace tovu
