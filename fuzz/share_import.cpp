// libFuzzer target: the share import reading a share that anyone holding a link controls. The
// input is a link text, the share info and the objects, separated by "\n--\n"; objects are sealed
// under the link's key as a publisher would (one that starts with "!" goes unsealed, as a forger
// would send it), and a URL protocol serves them. Nothing may crash, and nothing may be written
// outside the vault's root and its attachments folder.
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/SharePublishing/ShareImport.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuNetwork/URLLoading/URLProtocol.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/crypto/Base64URL.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tovu;

const std::string shareId = "FuzzFuzzFuzzFuzzFuzz00";

std::mutex served;
std::string info;
std::map<std::string, std::string> objects;  // by number text

// Answers the import's GETs from the current input.
class FuzzProtocol : public platform::URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static bool canInit(const platform::URLRequest&) { return true; }
    void startLoading() override {
        const std::string url = request().url->absoluteString();
        std::string body;
        int status = 404;
        {
            std::lock_guard lock(served);
            const auto slash = url.rfind('/');
            const std::string last = url.substr(slash + 1);
            if (url.find("/objects/") != std::string::npos) {
                if (const auto found = objects.find(last); found != objects.end()) {
                    body = found->second;
                    status = 200;
                }
            } else {
                body = info;
                status = body.empty() ? 410 : 200;
            }
        }
        client()->urlProtocolDidReceive(*this, platform::HTTPURLResponse{*request().url, status, {}});
        client()->urlProtocolDidLoad(*this, body);
        client()->urlProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

const fs::path& parent() {
    static const fs::path made = [] {
        std::string pattern = (fs::temp_directory_path() / "tovu-fuzz-share-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        return fs::path(pattern);
    }();
    return made;
}

std::shared_ptr<const platform::URLSession> session() {
    static const auto made = [] {
        platform::URLSessionConfiguration configuration;
        configuration.protocolClasses = {&platform::URLProtocolClass::of<FuzzProtocol>()};
        return std::make_shared<const platform::URLSession>(configuration);
    }();
    return made;
}

const ShareSeal::Key& key() {
    static const ShareSeal::Key made = ShareSeal::newKey();
    return made;
}

}  // namespace

// The build settings the library takes from CMake, fixed for this target.
std::string_view tovu::ShareSite::host() { return "share.tovu.app"; }
std::string_view tovu::ShareSite::serviceBaseURL() { return "https://share.invalid/v1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const auto end = input.find("\n--\n", at);
        parts.push_back(input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 4;
    }
    if (const auto url = platform::URL::parse(parts[0])) (void)ShareLink::parse(*url);
    {
        std::lock_guard lock(served);
        info = parts.size() > 1 ? std::string(parts[1]) : std::string();
        objects.clear();
        for (std::size_t n = 2; n < parts.size(); ++n) {
            const std::string_view part = parts[n];
            std::string body;
            if (part.starts_with('!')) {
                body = std::string(part.substr(1));
            } else {
                const auto sealed =
                    ShareSeal::seal(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), n - 2,
                                    key(), platform::AesGcm::newNonce());
                body.assign(sealed.begin(), sealed.end());
            }
            objects[std::to_string(n - 2)] = std::move(body);
        }
    }
    const fs::path vault = parent() / "Vault";
    fs::remove_all(vault);
    fs::create_directories(vault);
    try {
        const ShareImport importer(session(), *platform::URL::parse("https://share.invalid/v1"));
        NoteStore notes(vault);
        importer.add({shareId, platform::Base64URL::encode(key())}, notes);
    } catch (const std::exception&) {
    }
    for (const auto& entry : fs::directory_iterator(parent())) {
        if (entry.path().filename() != "Vault") __builtin_trap();
    }
    for (auto it = fs::recursive_directory_iterator(vault); it != fs::recursive_directory_iterator(); ++it) {
        // The vault's state folder is the store's own (the lock its writers take, its history).
        if (it->path().filename() == VaultLayout::stateFolderName) {
            it.disable_recursion_pending();
            continue;
        }
        const auto relative = fs::relative(it->path(), vault);
        const auto depth = std::distance(relative.begin(), relative.end());
        if (depth > 2 || (depth == 2 && *relative.begin() != "Attachments")) __builtin_trap();
        if (it->is_symlink()) __builtin_trap();
    }
    return 0;
}
