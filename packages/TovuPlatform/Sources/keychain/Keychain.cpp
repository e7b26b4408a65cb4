/*
 * Keeps secrets as libsecret items and reports the library's failures as status numbers. Read,
 * add, update and remove share one path: open the service, build the attribute table, search, then
 * act on what was found. The helpers write their outcome through a status reference, and the next
 * step runs only if that outcome allows it. No connection or item outlives a call; the object
 * itself holds just the service name. The smart pointers below release the library's objects on
 * every early return.
 */
#include "TovuPlatform/keychain/Keychain.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

namespace tovu::platform {

std::optional<std::string> keychainStatusMessage(std::int32_t status) {
    switch (status) {
        case KeychainStatus::success:
            return "No error.";
        case KeychainStatus::ioError:
            return "An input/output error occurred.";
        case KeychainStatus::notAvailable:
            return "No keychain is available.";
        case KeychainStatus::duplicateItem:
            return "The specified item already exists in the keychain.";
        case KeychainStatus::itemNotFound:
            return "The specified item could not be found in the keychain.";
        case KeychainStatus::interactionNotAllowed:
            return "User interaction is not allowed.";
        case KeychainStatus::internalComponent:
            return "An internal component failed.";
        // Having no sentence is a normal answer, which lets the error message fall back to the
        // number.
        default:
            return std::nullopt;
    }
}

namespace {

// A known status gives its sentence, so -25300 ends in "could not be found in the keychain."; an
// unlisted one such as -50 gives "Keychain access failed: OSStatus -50".
std::string keychainErrorMessage(std::int32_t status) {
    auto sentence = keychainStatusMessage(status);
    return "Keychain access failed: " + (sentence ? *sentence : fmt::format("OSStatus {}", status));
}

// Drops one reference. A unique_ptr skips its deleter for null, so the result of a failed call can
// be wrapped before it is tested.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Frees the list nodes and drops the reference held on each item, so an item pointer taken from
// the list is valid only while the list lives.
struct ListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ListFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// A GError turned into a status, freeing it.
std::int32_t statusOf(GError* error) {
    // Stays in place for any error domain or code not matched below.
    std::int32_t status = KeychainStatus::internalComponent;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) {
            status = KeychainStatus::interactionNotAllowed;
        } else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
            status = KeychainStatus::itemNotFound;
        } else if (error->code == SECRET_ERROR_ALREADY_EXISTS) {
            status = KeychainStatus::duplicateItem;
        }
    } else if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) {
        // Failures of the bus or its transport, as opposed to an answer from the Secret Service,
        // count as having no keychain.
        status = KeychainStatus::notAvailable;
    }
    // The error is consumed here, so callers must pass a non-null one and not touch it afterwards.
    g_error_free(error);
    return status;
}

// A service object of our own for each call, so a bus that comes and goes is seen afresh; it
// never unlocks or prompts.
GObjectPtr<SecretService> openService(std::int32_t& status) {
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) {
        status = error != nullptr ? statusOf(error) : KeychainStatus::notAvailable;
        // Whatever else went wrong while opening is reported as no keychain; only the locked state
        // keeps its own number. On success the status is left as the caller set it.
        if (status != KeychainStatus::interactionNotAllowed) {
            status = KeychainStatus::notAvailable;
        }
    }
    return GObjectPtr<SecretService>(service);
}

// The table owns its keys and values and releases them with g_free, which is why even the literal
// names are duplicated. The account is copied by length because a string_view need not end in a
// zero byte.
std::unique_ptr<GHashTable, HashTableUnref> attributes(const std::string& service, std::string_view account) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table, g_strdup("account"), g_strndup(account.data(), account.size()));
    return std::unique_ptr<GHashTable, HashTableUnref>(table);
}

// The items of that name in every collection, without loading or unlocking anything.
ItemList findItems(SecretService* service, GHashTable* attrs, std::int32_t& status) {
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL the search would stop at one match, and remove could not reach the
    // others. Secrets are not loaded, so read has to fetch its own.
    GList* items = secret_service_search_sync(service, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
    if (error != nullptr) {
        status = statusOf(error);
        return ItemList(nullptr);
    }
    // GLib represents an empty list as a null pointer, so null without an error means nothing
    // matched.
    status = items == nullptr ? KeychainStatus::itemNotFound : KeychainStatus::success;
    return ItemList(items);
}

// The first unlocked item of the list; `interactionNotAllowed` when they are all locked.
SecretItem* firstUsable(GList* items, std::int32_t& status) {
    // The item returned is borrowed from the list. Given a locked item followed by an unlocked
    // one, the second is chosen.
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (!secret_item_get_locked(item)) {
            status = KeychainStatus::success;
            return item;
        }
    }
    status = KeychainStatus::interactionNotAllowed;
    return nullptr;
}

// The length is passed explicitly, so a secret may contain zero bytes.
std::unique_ptr<SecretValue, ValueUnref> secretValue(std::span<const std::uint8_t> data) {
    return std::unique_ptr<SecretValue, ValueUnref>(
        secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()), "text/plain"));
}

}  // namespace

KeychainError::KeychainError(std::int32_t status) : Error(keychainErrorMessage(status)), status_(status) {}

KeychainReadResult SecretServiceKeychain::read(std::string_view account) const {
    KeychainReadResult result;
    auto service = openService(result.status);
    if (!service) {
        return result;
    }
    auto attrs = attributes(service_, account);
    ItemList items = findItems(service.get(), attrs.get(), result.status);
    if (result.status != KeychainStatus::success) {
        return result;
    }
    SecretItem* item = firstUsable(items.get(), result.status);
    if (item == nullptr) {
        return result;
    }
    GError* error = nullptr;
    // The search result carries no secret, so it must be loaded before it can be taken. An item
    // deleted since the search can surface here as itemNotFound.
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
        result.status = error != nullptr ? statusOf(error) : KeychainStatus::internalComponent;
        return result;
    }
    SecretValue* value = secret_item_get_secret(item);
    // Without a value the status remains success and `data` stays unset, which differs from an
    // empty secret, where `data` holds an empty vector.
    if (value != nullptr) {
        // The getter hands over a reference, released here only after the bytes have been copied
        // out.
        std::unique_ptr<SecretValue, ValueUnref> held(value);
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        result.data.emplace(reinterpret_cast<const std::uint8_t*>(bytes),
                            reinterpret_cast<const std::uint8_t*>(bytes) + length);
    }
    return result;
}

std::int32_t SecretServiceKeychain::add(std::string_view account, std::span<const std::uint8_t> data,
                                        std::string_view label) const {
    std::int32_t status = KeychainStatus::success;
    auto service = openService(status);
    if (!service) {
        return status;
    }
    auto attrs = attributes(service_, account);
    ItemList existing = findItems(service.get(), attrs.get(), status);
    // A locked match counts as a duplicate too, since the search does not look at locks.
    if (status == KeychainStatus::success) {
        return KeychainStatus::duplicateItem;
    }
    // Not found is the one outcome that lets creation go ahead.
    if (status != KeychainStatus::itemNotFound) {
        return status;
    }
    GError* error = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                             SECRET_COLLECTION_NONE, nullptr, &error));
    // The alias may name no collection at all, in which case the pointer is null without an error.
    if (!collection) {
        return error != nullptr ? statusOf(error) : KeychainStatus::notAvailable;
    }
    // Checked beforehand so that creation is not attempted in a locked collection.
    if (secret_collection_get_locked(collection.get())) {
        return KeychainStatus::interactionNotAllowed;
    }
    auto value = secretValue(data);
    std::string labelText(label);
    // SECRET_ITEM_CREATE_NONE does not ask for a matching item to be replaced; the search above is
    // what yields duplicateItem.
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), nullptr, attrs.get(), labelText.c_str(),
                                                        value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
    if (!item) {
        return error != nullptr ? statusOf(error) : KeychainStatus::internalComponent;
    }
    return KeychainStatus::success;
}

std::int32_t SecretServiceKeychain::update(std::string_view account, std::span<const std::uint8_t> data) const {
    std::int32_t status = KeychainStatus::success;
    auto service = openService(status);
    if (!service) {
        return status;
    }
    auto attrs = attributes(service_, account);
    ItemList items = findItems(service.get(), attrs.get(), status);
    if (status != KeychainStatus::success) {
        return status;
    }
    // If several items match, only the first unlocked one gets the new secret.
    SecretItem* item = firstUsable(items.get(), status);
    if (item == nullptr) {
        return status;
    }
    auto value = secretValue(data);
    GError* error = nullptr;
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) {
        return error != nullptr ? statusOf(error) : KeychainStatus::internalComponent;
    }
    return KeychainStatus::success;
}

std::int32_t SecretServiceKeychain::remove(std::string_view account) const {
    std::int32_t status = KeychainStatus::success;
    auto service = openService(status);
    if (!service) {
        return status;
    }
    auto attrs = attributes(service_, account);
    ItemList items = findItems(service.get(), attrs.get(), status);
    if (status != KeychainStatus::success) {
        return status;
    }
    // All locks are checked before anything is deleted: with three matches and the third locked,
    // the call returns -25308 and all three remain.
    for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(entry->data))) {
            return KeychainStatus::interactionNotAllowed;
        }
    }
    // Deletion stops at the first failure, and items deleted before it stay deleted.
    for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, &error)) {
            return error != nullptr ? statusOf(error) : KeychainStatus::internalComponent;
        }
    }
    return KeychainStatus::success;
}

}  // namespace tovu::platform
