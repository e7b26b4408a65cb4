#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One loosely typed value that a provider hands over.
struct ItemPayload {
    enum class Kind { url, text, attributedText, bytes, dictionary, file };
    Kind kind = Kind::text;
    std::string value;          // the address, the text, the bytes or the file's path
    nlohmann::json dictionary;  // for `dictionary`

    static ItemPayload url(std::string text) { return {Kind::url, std::move(text), {}}; }
    static ItemPayload text(std::string text) { return {Kind::text, std::move(text), {}}; }
    static ItemPayload attributedText(std::string text) { return {Kind::attributedText, std::move(text), {}}; }
    static ItemPayload bytes(std::string bytes) { return {Kind::bytes, std::move(bytes), {}}; }
    static ItemPayload dictionaryValue(nlohmann::json value) { return {Kind::dictionary, {}, std::move(value)}; }
    static ItemPayload file(const std::filesystem::path& path) { return {Kind::file, path.string(), {}}; }
};

// What another program shares: one attachment of a shared item, offering its content under one
// or more type identifiers. Every load may fail and answers on a background thread, as the
// platform's providers do; a handed-over file exists only until its answer returns.
class ItemProvider {
public:
    struct Answer {
        std::optional<ItemPayload> payload;
        std::optional<std::string> error;  // the provider's failure, when it gives one
    };
    using Loader = std::function<Answer()>;

    // Offers content under a type; the loader runs when the content is asked for.
    void registerItem(std::string typeIdentifier, Loader loader);
    // A file the provider made for the answer and removes after it (the platform's way with
    // file representations).
    void registerTemporaryFile(std::string typeIdentifier, std::filesystem::path file);

    // Offers nothing from now on: the loaders go, and with them what they hold (a shared text of
    // megabytes). Loads under way end as they would. For a reader that has read what it needs,
    // whose closures may hold the provider for a while after.
    void forgetItems();

    std::optional<std::string> suggestedName;

    const std::vector<std::string>& registeredTypeIdentifiers() const { return types_; }
    // Whether a registered type is the type or conforms to it.
    bool hasItemConformingTo(std::string_view typeIdentifier) const;
    bool canLoadURL() const;
    bool canLoadString() const;

    // The payload of the first registered type that conforms to the asked one.
    void loadItem(std::string_view typeIdentifier, std::function<void(Answer)> completion) const;
    // An address object: an address, or a text or bytes that read as one.
    void loadURL(std::function<void(std::optional<std::string> url)> completion) const;
    // A string object: a text, an attributed text's characters, or UTF-8 bytes.
    void loadString(std::function<void(std::optional<std::string> text)> completion) const;
    // A file of the type: handed over as a path that exists while the completion runs.
    void loadFileRepresentation(
        std::string_view typeIdentifier,
        std::function<void(std::optional<std::filesystem::path> file, std::optional<std::string> error)> completion)
        const;

    // Providers of the common kinds, for programs that read their shared items from a command line.
    static std::shared_ptr<ItemProvider> withURL(std::string url);
    static std::shared_ptr<ItemProvider> withText(std::string text);
    // A file: under the file-address type, then under its content type.
    static std::shared_ptr<ItemProvider> withFile(const std::filesystem::path& file, std::string typeIdentifier);

private:
    struct Representation {
        std::string typeIdentifier;
        // Shared with the loads in flight, which may outlive the provider: a loader holds what it
        // hands over (a shared text of megabytes), which a copy per load would duplicate.
        std::shared_ptr<const Loader> loader;
        bool temporaryFile = false;
    };
    const Representation* representation(std::string_view conformingTo) const;
    std::vector<std::string> types_;
    std::vector<Representation> representations_;
};

// One shared item: its attachments and its optional title and content text (plain strings of
// the attributed texts).
struct ExtensionItem {
    std::vector<std::shared_ptr<ItemProvider>> attachments;
    std::optional<std::string> attributedTitle;
    std::optional<std::string> attributedContentText;
};

}  // namespace tovu
