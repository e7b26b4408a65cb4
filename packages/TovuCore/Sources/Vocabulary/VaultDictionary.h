#pragma once

#include "TovuPlatform/base/Locked.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// A vault's own vocabulary, ".tovu/dictionary.json": canonical spellings with the ways speech
// recognition mishears them. Terms and variants are told apart by their folded form (letter case
// and diacritics ignored); stored texts keep the spelling they were given.
struct VaultDictionary {
    struct Term {
        std::string canonical;
        std::vector<std::string> variants;

        // The folded canonical spelling.
        std::string id() const;

        friend bool operator==(const Term&, const Term&) = default;
    };

    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::string_view fileName = "dictionary.json";

    std::int64_t version = currentVersion;
    std::vector<Term> terms;

    VaultDictionary() = default;
    explicit VaultDictionary(std::vector<Term> terms) : terms(std::move(terms)) {}
    static VaultDictionary empty() { return VaultDictionary(); }

    static std::filesystem::path url(const std::filesystem::path& vault);

    // Never fails: a missing file or one that does not read as version 1 (not JSON, too large or
    // deep, a missing key, a wrong type, another version) gives the empty dictionary.
    static VaultDictionary load(const std::filesystem::path& file);
    static VaultDictionary loadFromVault(const std::filesystem::path& vault);

    // Writes the whole dictionary atomically with sorted keys, creating ".tovu". Throws a
    // noSuchFile FileError, writing nothing, when the vault folder is not available. A file there
    // that does not load is first moved aside to a free "dictionary.json.unreadable" name.
    void save(const std::filesystem::path& vault) const;

    // The first term whose folded canonical is `id`.
    const Term* term(std::string_view id) const;

    // Adds the cleaned canonical with its cleaned, de-duplicated variants, replacing any term
    // whose canonical folds like the new canonical or one of its variants, and taking those
    // spellings out of other terms' variants; then sorts the terms. Text that cleans to nothing
    // changes nothing.
    void setTerm(std::string_view canonical, const std::vector<std::string>& variants);

    // Adds the word as a term without variants unless a term's canonical folds like it.
    void addWord(std::string_view word);

    // Removes every term whose folded canonical is `id`.
    void removeTerm(std::string_view id);

    // Cuts typed text at ",", ";" and line breaks, dropping empty pieces; pieces are not trimmed.
    static std::vector<std::string> parseVariants(std::string_view text);

    // Trimmed of white space, then of quotes, "*", "_", "`", ",", ";" and ":"; empty when longer
    // than 80 characters or without a letter.
    static std::string clean(std::string_view text);

    friend bool operator==(const VaultDictionary&, const VaultDictionary&) = default;
};

// One vault's dictionary file behind one lock, so reads and writes of it run one at a time. It
// keeps no dictionary between calls: callers read, edit the value, and store it back (two such
// cycles that interleave overwrite each other). Making or re-pointing a store deletes the vault's
// retired ".tovu/vocabulary-index-v1.json".
class VaultDictionaryStore {
public:
    explicit VaultDictionaryStore(const std::filesystem::path& rootURL);

    std::filesystem::path rootURL();
    void open(const std::filesystem::path& rootURL);
    // Read from the file on every call.
    VaultDictionary dictionary();
    // Throws what VaultDictionary::save throws.
    void storeDictionary(const VaultDictionary& dictionary);

private:
    Locked<std::filesystem::path> root_;
};

}  // namespace tovu
