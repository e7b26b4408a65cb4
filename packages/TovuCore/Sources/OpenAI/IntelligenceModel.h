#pragma once

#include "TovuCore/Intelligence/IntelligenceTask.h"
#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/LLM/InteractiveOpenAILogin.h"
#include "TovuCore/LLM/LLMModel.h"
#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuCore/LLM/OpenAIUsageClient.h"
#include "TovuCore/LLM/TovuServiceTokenSource.h"
#include "TovuCore/OpenAI/OpenAIModelCatalog.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuNetwork/URLLoading/URLSession.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {
class MainQueue;
class UserDefaults;
}  // namespace tovu::platform

namespace tovu {

class OpenAIProvider;

// The effective model ids, written by the settings model on the main thread and read by the text
// providers from any thread. Each id is read and written under the lock on its own, so a reader
// may see a new chat model together with the previous fast model.
class ChosenModels {
public:
    std::string selected() const {
        std::lock_guard lock(lock_);
        return selected_;
    }
    std::string fast() const {
        std::lock_guard lock(lock_);
        return fast_;
    }
    void setSelected(std::string id) {
        std::lock_guard lock(lock_);
        selected_ = std::move(id);
    }
    void setFast(std::string id) {
        std::lock_guard lock(lock_);
        fast_ = std::move(id);
    }

private:
    mutable std::mutex lock_;
    std::string selected_ = "gpt-6-luna";
    std::string fast_ = "gpt-6-luna";
};

// Where the settings model's parts connect: the product's defaults unless a test or host says
// otherwise.
struct IntelligenceModelConnection {
    // Runs blocking work away from the main queue.
    using Background = std::function<void(std::function<void()>)>;

    platform::URLSession* session = nullptr;   // none: the process-wide network session
    std::optional<OpenAIEndpoints> endpoints;  // none: the build's endpoints
    platform::MainQueue* main = nullptr;       // none: the process's main queue
    Background background;                     // none: the shared thread pool
    std::vector<double> retryDelays = OpenAIResponsesClient::transientRetryDelays();
};

// The settings behind the language-model screens: the user's ChatGPT sign-in, API key or own
// host, the hosted service's switch, and the chat and fast models. It owns the one credential
// provider of the process with the catalog, usage client and Responses client over it.
//
// Lives on the main queue: every operation is called there, and every user action runs its
// blocking steps (keychain, network, the browser sign-in) in the background and delivers its
// outcome back on the main queue: absent on success, else the sentence for the screen. Nothing
// throws. Credential-derived state changes only through a status refresh.
class IntelligenceModel : public std::enable_shared_from_this<IntelligenceModel> {
public:
    // Whether a credential is in force, and the text naming it.
    class Status {
    public:
        static Status signedIn(std::string account) { return Status(std::move(account)); }
        static Status signedOut() { return Status(std::nullopt); }
        bool isSignedIn() const { return account_.has_value(); }
        // The account description while signed in.
        const std::optional<std::string>& account() const { return account_; }
        friend bool operator==(const Status&, const Status&) = default;

    private:
        explicit Status(std::optional<std::string> account) : account_(std::move(account)) {}
        std::optional<std::string> account_;
    };

    // The published properties.
    enum class Field {
        status,
        isSigningIn,
        availableModels,
        hasChatGPT,
        hasAPIKey,
        hasFallbackAPIKey,
        apiHost,
        usesTovuBeta,
        tovuBetaEnabled,
        primaryModel,
        fastModelChoice,
    };

    using Message = std::optional<std::string>;
    using Done = std::function<void(Message)>;
    // Made on the main queue for each interactive sign-in.
    using LoginFactory = std::function<std::shared_ptr<InteractiveOpenAILogin>()>;
    using Background = IntelligenceModelConnection::Background;
    using Observer = std::function<void(Field)>;

    static constexpr std::string_view tovuServiceModel = "auto";
    static constexpr std::string_view defaultModelID = "gpt-6-luna";

    using Connection = IntelligenceModelConnection;

    // Migrates the stored choices; reads no credential and sends no request. `defaults` must
    // outlive the model.
    static std::shared_ptr<IntelligenceModel> make(platform::UserDefaults& defaults,
                                                   std::shared_ptr<CredentialStore> store, LoginFactory makeLogin,
                                                   std::shared_ptr<TovuServiceTokenSource> tovuBeta,
                                                   Connection connection = {});
    ~IntelligenceModel();
    IntelligenceModel(const IntelligenceModel&) = delete;
    IntelligenceModel& operator=(const IntelligenceModel&) = delete;

    // Published state.
    const Status& status() const { return status_; }
    bool isSigningIn() const { return isSigningIn_; }
    const std::vector<LLMModel>& availableModels() const { return availableModels_; }
    bool hasChatGPT() const { return hasChatGPT_; }
    bool hasAPIKey() const { return hasAPIKey_; }
    bool hasFallbackAPIKey() const { return hasFallbackAPIKey_; }
    const std::optional<platform::URL>& apiHost() const { return apiHost_; }
    bool usesTovuBeta() const { return usesTovuBeta_; }
    bool tovuBetaEnabled() const { return tovuBetaEnabled_; }
    const std::string& primaryModel() const { return primaryModel_; }
    const std::optional<std::string>& fastModelChoice() const { return fastModelChoice_; }

    // What the screens and the chat may assign; each runs its change handler.
    void setTovuBetaEnabled(bool enabled);
    void setPrimaryModel(std::string id);
    void setFastModelChoice(std::optional<std::string> id);

    // Derived values.
    bool isSignedIn() const { return status_.isSignedIn(); }
    std::string activeModel() const;
    // The fast choice while the listed models hold it (or none are listed), else the catalog's
    // fastest among them, falling back to the chat model.
    std::string fastModel() const;
    std::string activeFastModel() const;
    bool choosesOwnModels() const { return hasAPIKey_ || hasChatGPT_; }
    bool offersChatGPT() const { return static_cast<bool>(makeLogin_); }
    bool offersTovuBeta() const { return hosted_ && hosted_->isSupported(); }
    // "Your OpenAI Key", or the own host's name.
    std::string ownConnectionName() const;
    // "Requests are made directly to OpenAI from your Mac." for `origin` "Mac".
    std::string requestsDestination(std::string_view origin) const;

    std::string model(IntelligenceTier tier) const;
    void setModel(std::string id, IntelligenceTier tier);

    // The client that answers agent turns, over the model's credential provider.
    std::shared_ptr<AgentModelClient> agentClient() const { return client_; }
    const std::shared_ptr<OpenAICredentialProvider>& credentials() const { return credentials_; }
    // The effective ids as the text providers read them, brought up to date first; providers hold
    // the box, so later changes reach them without being made again.
    std::shared_ptr<const ChosenModels> chosenModels();
    // The intelligence service's OpenAI text provider: it shares this model's credential provider
    // and reads the chosen ids from the box for every request, so a provider made before the first
    // status refresh follows every later change (the hosted service's "auto" included). It holds
    // the box and the credentials, not this model. `session` must outlive the provider.
    std::shared_ptr<OpenAIProvider> makeProvider(platform::URLSession& session);

    // Told before a published property takes a value (also an equal one) and after it has; any
    // number of observers, on the main queue.
    int addObserver(Observer willChange, Observer didChange);
    void removeObserver(int token);

    // One status refresh each.
    void bootstrap(std::function<void()> done = nullptr);
    void accountChanged(std::function<void()> done = nullptr);

    // User actions; `done` gets absent on success, else the sentence for the screen.
    void signInWithChatGPT(Done done);
    void cancelSignIn();
    void useAPIKey(const std::string& key, Done done);
    void saveAPIEndpoint(const std::string& key, const std::string& host, Done done);
    void removeAPIKey(Done done);
    void signOutOfChatGPT(Done done);
    void signOut(Done done);

private:
    IntelligenceModel(platform::UserDefaults& defaults, std::shared_ptr<CredentialStore> store, LoginFactory makeLogin,
                      std::shared_ptr<TovuServiceTokenSource> tovuBeta, Connection connection);

    static void adoptServiceChoices(platform::UserDefaults& defaults);
    static std::string initialModel(platform::UserDefaults& defaults);

    // Runs `work` in the background, then `then` on the main queue with what it threw, if anything.
    void inBackground(std::function<void()> work, std::function<void(IntelligenceModel&, std::exception_ptr)> then);
    // `done` runs on the main queue once the refresh has assigned everything it reaches.
    void refreshStatus(std::function<void(IntelligenceModel&)> done);
    // A provider step, then (when it succeeded) a refresh; `done` gets the failure's sentence.
    void runProviderStep(std::function<void(OpenAICredentialProvider&)> step, Done done);
    void syncChosenModels();

    template <typename Value>
    void publish(Field field, Value& slot, Value value);
    void announce(Field field, bool before) const;
    void remember(std::string_view key, std::optional<nlohmann::json> value);

    platform::UserDefaults& defaults_;
    LoginFactory makeLogin_;
    std::shared_ptr<TovuServiceTokenSource> hosted_;
    platform::MainQueue& main_;
    Background background_;
    OpenAIEndpoints endpoints_;
    std::vector<double> retryDelays_;

    std::shared_ptr<ChosenModels> chosenModels_ = std::make_shared<ChosenModels>();
    std::shared_ptr<OpenAIUsageClient> usageClient_;
    std::shared_ptr<OpenAICredentialProvider> credentials_;
    std::shared_ptr<OpenAIModelCatalog> catalog_;
    std::shared_ptr<OpenAIResponsesClient> client_;
    std::shared_ptr<InteractiveOpenAILogin> loginController_;

    Status status_ = Status::signedOut();
    bool isSigningIn_ = false;
    std::vector<LLMModel> availableModels_;
    bool hasChatGPT_ = false;
    bool hasAPIKey_ = false;
    bool hasFallbackAPIKey_ = false;
    std::optional<platform::URL> apiHost_;
    bool usesTovuBeta_ = false;
    bool tovuBetaEnabled_ = true;
    std::string primaryModel_;
    std::optional<std::string> fastModelChoice_;

    std::map<int, std::pair<Observer, Observer>> observers_;
    int nextObserver_ = 0;
};

}  // namespace tovu
