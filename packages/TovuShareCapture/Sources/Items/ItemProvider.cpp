/*
 * Holds the loaders of one shared attachment in the order they were registered and runs them on
 * the shared thread pool when content is asked for. Lookups go through representation(), which
 * takes the first registered type that fits, so registration order decides which content a caller
 * gets. loadURL and loadString narrow the answer of loadItem by payload kind, while
 * loadFileRepresentation runs the loader itself because a temporary file has to be removed after
 * the completion returns. No lock guards the lists, so registering, looking up and forgetting must
 * not overlap between threads.
 */
#include "TovuShareCapture/Items/ItemProvider.h"

#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/types/UniformType.h"

namespace tovu {
namespace {

using platform::UniformType;

// Equal identifiers match before UniformType is consulted, so a type it does not know can still be
// asked for by its exact name. Otherwise both must be known, and a registered type answers for a
// broader one, not the other way round.
bool conforms(std::string_view registered, std::string_view asked) {
    if (registered == asked) return true;
    const auto type = UniformType::forIdentifier(registered);
    const auto wanted = UniformType::forIdentifier(asked);
    return type && wanted && type->conforms(*wanted);
}

}  // namespace

void ItemProvider::registerItem(std::string typeIdentifier, Loader loader) {
    // Copied here because the next line moves the string away.
    types_.push_back(typeIdentifier);
    representations_.push_back({std::move(typeIdentifier), std::make_shared<const Loader>(std::move(loader)), false});
}

void ItemProvider::registerTemporaryFile(std::string typeIdentifier, std::filesystem::path file) {
    types_.push_back(typeIdentifier);
    representations_.push_back({std::move(typeIdentifier), std::make_shared<const Loader>([file = std::move(file)] {
                                    return Answer{ItemPayload::file(file), std::nullopt};
                                }),
                                true});
}

void ItemProvider::forgetItems() {
    types_.clear();
    representations_.clear();
}

// The pointer leads into representations_, so it is good until the next registration or
// forgetItems(). The loads therefore copy the shared loader out of it before they queue their
// task.
const ItemProvider::Representation* ItemProvider::representation(std::string_view conformingTo) const {
    for (const auto& candidate : representations_) {
        if (conforms(candidate.typeIdentifier, conformingTo)) return &candidate;
    }
    return nullptr;
}

bool ItemProvider::hasItemConformingTo(std::string_view typeIdentifier) const {
    return representation(typeIdentifier) != nullptr;
}

bool ItemProvider::canLoadURL() const { return hasItemConformingTo(UniformType::url().identifier()); }

bool ItemProvider::canLoadString() const { return hasItemConformingTo(UniformType::plainText().identifier()); }

void ItemProvider::loadItem(std::string_view typeIdentifier, std::function<void(Answer)> completion) const {
    const auto* found = representation(typeIdentifier);
    if (!found) {
        platform::ThreadPool::shared().async([completion = std::move(completion)] {
            completion({std::nullopt, "The item is not available."});
        });
        return;
    }
    platform::ThreadPool::shared().async([loader = found->loader, completion = std::move(completion)]() mutable {
        Answer answer;
        try {
            // A loader's exception becomes an answer without payload that carries its message, so
            // the completion still runs.
            answer = (*loader)();
        } catch (const std::exception& error) {
            answer = {std::nullopt, std::string(error.what())};
        }
        // What the loader holds stays with the provider, not with this task: the answer goes on to
        // another thread, and this one may wait a while for a core before it ends.
        loader.reset();
        completion(std::move(answer));
    });
}

// Passes on a payload of kind url and turns the others into none; SharedItemReader::url then asks
// loadItem for the same type and reads text or bytes itself.
void ItemProvider::loadURL(std::function<void(std::optional<std::string>)> completion) const {
    loadItem(UniformType::url().identifier(), [completion = std::move(completion)](Answer answer) {
        if (!answer.payload) return completion(std::nullopt);
        auto& payload = *answer.payload;
        if (payload.kind == ItemPayload::Kind::url) return completion(std::move(payload.value));
        completion(std::nullopt);
    });
}

void ItemProvider::loadString(std::function<void(std::optional<std::string>)> completion) const {
    loadItem(UniformType::plainText().identifier(), [completion = std::move(completion)](Answer answer) {
        if (!answer.payload) return completion(std::nullopt);
        auto& payload = *answer.payload;
        switch (payload.kind) {
            case ItemPayload::Kind::text:
            case ItemPayload::Kind::attributedText:
                return completion(std::move(payload.value));
            case ItemPayload::Kind::bytes:
                // Ill-formed bytes give none, not a repaired string.
                if (!platform::isWellFormedUTF8(payload.value)) return completion(std::nullopt);
                return completion(std::move(payload.value));
            default:
                return completion(std::nullopt);
        }
    });
}

void ItemProvider::loadFileRepresentation(
    std::string_view typeIdentifier,
    std::function<void(std::optional<std::filesystem::path>, std::optional<std::string>)> completion) const {
    const auto* found = representation(typeIdentifier);
    // Unlike in loadItem, no error text comes with a missing type; the caller supplies its own
    // message.
    if (!found) {
        platform::ThreadPool::shared().async(
            [completion = std::move(completion)] { completion(std::nullopt, std::nullopt); });
        return;
    }
    platform::ThreadPool::shared().async(
        [loader = found->loader, temporary = found->temporaryFile, completion = std::move(completion)] {
            Answer answer;
            try {
                answer = (*loader)();
            } catch (const std::exception& error) {
                answer = {std::nullopt, std::string(error.what())};
            }
            // A payload of another kind counts as no file, and the error is then none too unless
            // the loader gave one.
            if (!answer.payload || answer.payload->kind != ItemPayload::Kind::file) {
                completion(std::nullopt, answer.error);
                return;
            }
            const std::filesystem::path file = answer.payload->value;
            completion(file, std::nullopt);
            // Removal follows the completion in the same task, so a receiver that needs the file
            // longer must copy it before it returns. A failed removal is ignored.
            if (temporary) {
                std::error_code ignored;
                std::filesystem::remove_all(file, ignored);
            }
        });
}

std::shared_ptr<ItemProvider> ItemProvider::withURL(std::string url) {
    auto provider = std::make_shared<ItemProvider>();
    provider->registerItem(std::string(UniformType::url().identifier()), [url = std::move(url)] {
        return Answer{ItemPayload::url(url), std::nullopt};
    });
    return provider;
}

std::shared_ptr<ItemProvider> ItemProvider::withText(std::string text) {
    auto provider = std::make_shared<ItemProvider>();
    provider->registerItem(std::string(UniformType::plainText().identifier()), [text = std::move(text)] {
        return Answer{ItemPayload::text(text), std::nullopt};
    });
    return provider;
}

// Both registrations answer with a payload of kind file, so for a file registered as plain text
// canLoadString() is true, yet loadString() gives none.
std::shared_ptr<ItemProvider> ItemProvider::withFile(const std::filesystem::path& file, std::string typeIdentifier) {
    auto provider = std::make_shared<ItemProvider>();
    provider->suggestedName = file.filename().string();
    // A file is offered as a file first, as a file manager shares one, whatever it holds: a text
    // or Markdown file becomes an attachment like any other, not shared text.
    provider->registerItem(std::string(UniformType::fileURL().identifier()), [file] {
        return Answer{ItemPayload::file(file), std::nullopt};
    });
    provider->registerItem(std::move(typeIdentifier), [file] { return Answer{ItemPayload::file(file), std::nullopt}; });
    return provider;
}

}  // namespace tovu
