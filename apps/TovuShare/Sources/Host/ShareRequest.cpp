/*
 * Turns the command line, and the JSON request file it may name, into the items to share and the
 * options of the run. The argument loop gathers links, texts and files into one item; a request
 * file adds an item for each entry of its list, behind that one. Both routes make file attachments
 * through the same helper, so a file meets the same checks either way. Input refused here is
 * thrown as ShareRequestError, whose sentence the program prints before it exits with
 * badArguments.
 */
#include "TovuShare/Host/ShareRequest.h"

#include "TovuPlatform/types/UniformType.h"
#include "TovuShareCapture/Capture/SharedCapture.h"
#include "TovuShareCapture/Items/SharedItemReader.h"

#include <QByteArray>

#include <system_error>

namespace tovu {

namespace {

// A link to a regular file passes, since the check follows links; a folder or a missing file is
// refused. The type comes from the name alone, and an extension without a known type falls back to
// plain data.
std::shared_ptr<ItemProvider> fileProvider(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        throw ShareRequestError("The shared file " + file.string() + " does not exist or is not a regular file.");
    }
    auto extension = file.extension().string();
    // The path keeps the dot in its extension and the type lookup is given none: "scan.tar.gz"
    // yields ".gz" and then "gz".
    if (!extension.empty()) extension.erase(0, 1);
    const auto type = platform::UniformType::forFilenameExtension(extension);
    return ItemProvider::withFile(std::filesystem::absolute(file),
                                  std::string((type ? *type : platform::UniformType::data()).identifier()));
}

// For keys an attachment cannot do without: a number or null under the key is refused just like a
// missing key. The last parameter only names the attachment's kind in the message.
std::string field(const nlohmann::json& object, const char* key, const char* what) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        throw ShareRequestError(std::string("The request's ") + what + " attachment has no text \"" + key + "\".");
    }
    return found->get<std::string>();
}

// The optional keys "name", "head" and "title" are skipped when they hold something other than
// text, while a required key stops the whole request.
std::shared_ptr<ItemProvider> attachment(const nlohmann::json& entry, const std::filesystem::path& base) {
    if (!entry.is_object()) throw ShareRequestError("The request lists an attachment that is not an object.");
    const auto type = entry.value("type", std::string());
    if (type == "url") return ItemProvider::withURL(field(entry, "url", "url"));
    if (type == "text") return ItemProvider::withText(field(entry, "text", "text"));
    if (type == "file") {
        std::filesystem::path path = field(entry, "path", "file");
        // With the request in /tmp/share/request.json, the path "img/a.png" means
        // /tmp/share/img/a.png, wherever the program was started.
        return fileProvider(path.is_absolute() ? path : base / path);
    }
    if (type == "data") {
        const auto identifier = field(entry, "typeIdentifier", "data");
        const auto encoded = field(entry, "base64", "data");
        // Without the abort option Qt skips invalid characters and decodes the rest, so damaged
        // input would be shared as wrong bytes instead of being refused.
        const auto decoded =
            QByteArray::fromBase64Encoding(QByteArray::fromStdString(encoded), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw ShareRequestError("The request's data attachment is not valid base64.");
        auto provider = std::make_shared<ItemProvider>();
        if (const auto name = entry.find("name"); name != entry.end() && name->is_string())
            provider->suggestedName = name->get<std::string>();
        // The closure owns its copy of the bytes, because the provider outlives the decoded result
        // of this call.
        provider->registerItem(identifier, [bytes = (*decoded).toStdString()] {
            return ItemProvider::Answer{ItemPayload::bytes(bytes), std::nullopt};
        });
        return provider;
    }
    if (type == "page") {
        // The page's values sit one level down, under the preprocessing key, and are offered as a
        // property list.
        nlohmann::json results = {{"url", field(entry, "url", "page")}};
        if (const auto head = entry.find("head"); head != entry.end() && head->is_string()) results["head"] = *head;
        if (const auto title = entry.find("title"); title != entry.end() && title->is_string())
            results["title"] = *title;
        nlohmann::json dictionary = {{std::string(SharedItemReader::preprocessingResultsKey), results}};
        auto provider = std::make_shared<ItemProvider>();
        provider->registerItem(std::string(platform::UniformType::propertyList().identifier()), [dictionary] {
            return ItemProvider::Answer{ItemPayload::dictionaryValue(dictionary), std::nullopt};
        });
        return provider;
    }
    throw ShareRequestError("The request lists an attachment of the unknown type \"" + type + "\".");
}

}  // namespace

std::vector<ExtensionItem> ShareRequest::readRequestFile(const std::filesystem::path& file) {
    std::error_code error;
    // Checked before reading, so an oversized file is never loaded. When the size cannot be found,
    // the read below decides.
    if (const auto size = std::filesystem::file_size(file, error); !error && size > sharedFileReadLimit) {
        throw ShareRequestError("The request file " + file.string() + " is too large: it has " +
                                std::to_string(size / (1024 * 1024)) + " MiB, and at most " +
                                std::to_string(sharedFileReadLimit / (1024 * 1024)) + " MiB are read.");
    }
    const auto json = readSharedJsonFile(file);
    if (!json) throw ShareRequestError("The request file " + file.string() + " cannot be read as JSON.");
    // The end iterator stands for both a root that is no object and a missing key, so one test
    // covers the two.
    const auto items = json->is_object() ? json->find("items") : json->end();
    if (items == json->end() || !items->is_array()) {
        throw ShareRequestError("The request file " + file.string() + " has no list \"items\".");
    }
    const auto base = std::filesystem::absolute(file).parent_path();
    std::vector<ExtensionItem> result;
    for (const auto& entry : *items) {
        if (!entry.is_object()) throw ShareRequestError("The request lists an item that is not an object.");
        ExtensionItem item;
        if (const auto title = entry.find("title"); title != entry.end() && title->is_string())
            item.attributedTitle = title->get<std::string>();
        if (const auto text = entry.find("contentText"); text != entry.end() && text->is_string()) {
            item.attributedContentText = text->get<std::string>();
        }
        // An item may leave its attachments out and carry only a title or text.
        if (const auto attachments = entry.find("attachments"); attachments != entry.end()) {
            if (!attachments->is_array()) throw ShareRequestError("The request lists attachments that are not a list.");
            for (const auto& one : *attachments) item.attachments.push_back(attachment(one, base));
        }
        result.push_back(std::move(item));
    }
    return result;
}

ShareRequest ShareRequest::parse(const std::vector<std::string>& arguments) {
    ShareRequest request;
    ExtensionItem commandLine;
    std::optional<std::filesystem::path> requestFile;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto& argument = arguments[index];
        // Takes the next argument whatever it looks like and moves the index past it: "--text
        // --url" shares the text "--url".
        const auto value = [&]() -> std::string {
            if (index + 1 >= arguments.size()) throw ShareRequestError("The option " + argument + " needs a value.");
            return arguments[++index];
        };
        if (argument == "--url") {
            commandLine.attachments.push_back(ItemProvider::withURL(value()));
        } else if (argument == "--text") {
            commandLine.attachments.push_back(ItemProvider::withText(value()));
        } else if (argument == "--request") {
            if (requestFile) throw ShareRequestError("Only one request file can be given.");
            requestFile = value();
        } else if (argument == "--vault") {
            request.vault = value();
        } else if (argument == "--screenshot") {
            request.screenshot = value();
        } else if (argument == "--save-when-loaded") {
            request.saveWhenLoaded = true;
        } else if (argument.starts_with("--")) {
            throw ShareRequestError("The option " + argument + " is not known.");
        } else {
            // A file whose name begins with two dashes has to be written with a folder, such as
            // ./--notes.txt.
            commandLine.attachments.push_back(fileProvider(argument));
        }
    }
    // Without this test, a run given only a request file would start with an empty item.
    if (!commandLine.attachments.empty()) request.items.push_back(std::move(commandLine));
    // Read after the loop, so its items come last wherever the option stood.
    if (requestFile) {
        auto more = readRequestFile(*requestFile);
        request.items.insert(request.items.end(), std::make_move_iterator(more.begin()),
                             std::make_move_iterator(more.end()));
    }
    if (request.vault) {
        std::error_code error;
        if (!std::filesystem::is_directory(*request.vault, error)) {
            throw ShareRequestError("The vault folder " + request.vault->string() + " does not exist.");
        }
    }
    return request;
}

}  // namespace tovu
