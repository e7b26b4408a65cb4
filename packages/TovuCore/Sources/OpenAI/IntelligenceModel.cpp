/*
 * Keeps the model choices and the connection state that a settings screen shows, and supplies
 * providers that follow those choices. Credential work and model listing run through inBackground;
 * outcomes return on the main queue, where fields are published to observers before and after each
 * change. Actions that change credentials go on to refreshStatus when they succeed, which reads
 * the credentials, publishes the status and then fetches the model list. Providers read the choice
 * from a shared box, so whatever alters the choice has to be followed by syncChosenModels. Tasks
 * hold the model through shared_from_this, so a shared_ptr must own it.
 */
#include "TovuCore/OpenAI/IntelligenceModel.h"

#include "TovuCore/LLM/OpenAIAPIHost.h"
#include "TovuCore/OpenAI/OpenAIProvider.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include "TovuPlatform/queues/CancellationToken.h"

#include <algorithm>
#include <set>

namespace tovu {

namespace {

// These names are what the settings are stored under; under a changed name a saved value would
// look absent.
constexpr std::string_view selectedModelKey = "llmSelectedModel";
constexpr std::string_view fastModelKey = "llmFastModel";
constexpr std::string_view tovuBetaKey = "tovuBetaIntelligenceEnabled";
constexpr std::string_view firstMigrationKey = "llmQuickDefaultMigrationV1";
constexpr std::string_view secondMigrationKey = "llmQuickDefaultMigrationV2";
constexpr std::string_view olderChatModelKey = "llmChatModel";
constexpr std::string_view servicePrefix = "openai:";

constexpr const char* enterKeyMessage = "Enter an OpenAI API key.";
constexpr const char* noSignInMessage = "Signing in with ChatGPT is not available on this device. Use an API key.";
constexpr const char* noModelsMessage = "Saved, but no models were found. Check that the server is running.";

// A setting that cannot be written keeps its value for this run; the settings are no user text,
// and the screen has nothing to offer about a full or read-only disk.
template <typename Step>
void bestEffort(Step&& step) {
    // Exceptions derived from std::exception end here; anything else passes on to the caller.
    try {
        step();
    } catch (const std::exception&) {
    }
}

std::string trimmed(std::string_view text) {
    return std::string(platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines));
}

// The sentence a failure shows on the screen.
std::string sentenceOf(const std::exception_ptr& failure) {
    // The text of the exception reaches the user unchanged, so errors thrown by background steps
    // need a readable what(). The pointer must not be null, since rethrowing a null one is
    // undefined; callers test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Something went wrong. Try again.";
    }
}

}  // namespace

// Creation goes through here so that a shared_ptr owns the model from the start; shared_from_this,
// which each background task uses, throws without one.
std::shared_ptr<IntelligenceModel> IntelligenceModel::make(platform::UserDefaults& defaults,
                                                           std::shared_ptr<CredentialStore> store,
                                                           LoginFactory makeLogin,
                                                           std::shared_ptr<TovuServiceTokenSource> tovuBeta,
                                                           Connection connection) {
    return std::shared_ptr<IntelligenceModel>(new IntelligenceModel(defaults, std::move(store), std::move(makeLogin),
                                                                    std::move(tovuBeta), std::move(connection)));
}

// Stored settings are brought up to date before they are read. Then the parts are built in the
// order they need each other: the usage client goes into the credential provider, and that into
// the catalog and the responses client. The status fields keep their initial values until
// refreshStatus runs.
IntelligenceModel::IntelligenceModel(platform::UserDefaults& defaults, std::shared_ptr<CredentialStore> store,
                                     LoginFactory makeLogin, std::shared_ptr<TovuServiceTokenSource> tovuBeta,
                                     Connection connection)
    : defaults_(defaults),
      makeLogin_(std::move(makeLogin)),
      hosted_(std::move(tovuBeta)),
      main_(connection.main ? *connection.main : platform::MainQueue::shared()),
      background_(std::move(connection.background)),
      endpoints_(connection.endpoints.value_or(OpenAIEndpoints::standard())),
      retryDelays_(std::move(connection.retryDelays)) {
    if (!background_) {
        background_ = [](std::function<void()> work) { platform::ThreadPool::shared().async(std::move(work)); };
    }
    // A stored value of another type is ignored and leaves the switch at its initial value.
    if (const auto stored = defaults_.object(tovuBetaKey); stored && stored->is_boolean()) {
        tovuBetaEnabled_ = stored->get<bool>();
    }
    bestEffort([&] { OpenAIModelCatalog::moveOffEarlierDefaults(defaults_); });
    // Has to run before the model choices are read below: it may write the two keys that
    // initialModel and fastModelChoice_ are read from.
    bestEffort([&] { adoptServiceChoices(defaults_); });
    primaryModel_ = initialModel(defaults_);
    bestEffort([&] { defaults_.remove(olderChatModelKey); });
    fastModelChoice_ = defaults_.string(fastModelKey);

    platform::URLSession& session = connection.session ? *connection.session : TovuNetwork::shared();
    const OpenAIEndpoints& endpoints = endpoints_;
    usageClient_ = std::make_shared<OpenAIUsageClient>(session, endpoints);
    // The provider is told whether a login can be made and how the hosted switch stands now; later
    // changes of the switch reach it through setTovuBetaEnabled.
    credentials_ = std::make_shared<OpenAICredentialProvider>(
        std::move(store), session, usageClient_, static_cast<bool>(makeLogin_), hosted_, tovuBetaEnabled_, endpoints);
    catalog_ = std::make_shared<OpenAIModelCatalog>(credentials_, session, endpoints);
    client_ = std::make_shared<OpenAIResponsesClient>(credentials_, session, retryDelays_, endpoints);
}

IntelligenceModel::~IntelligenceModel() = default;

void IntelligenceModel::adoptServiceChoices(platform::UserDefaults& defaults) {
    // Choices that equal a present or earlier default are not carried over, so they do not become
    // a fixed choice under the newer key.
    std::set<std::string, std::less<>> known = OpenAIModelCatalog::earlierDefaults();
    known.insert(std::string(defaultModelID));
    for (const auto& keys :
         {std::pair<std::string_view, std::string_view>{"intelligencePrimaryModel", selectedModelKey},
          {"intelligenceFastModel", fastModelKey}}) {
        const std::string_view older = keys.first;
        const std::string_view newer = keys.second;
        const auto value = defaults.string(older);
        // "openai:my-model" is stored as "my-model" under the newer key, replacing what was there.
        // A value without the prefix, or with nothing after it, is dropped.
        if (value && value->starts_with(servicePrefix)) {
            const std::string rest = value->substr(servicePrefix.size());
            if (!rest.empty() && !known.contains(rest)) bestEffort([&] { defaults.set(newer, rest); });
        }
        // Removed in each case, so an old choice is carried over once and cannot overwrite a later
        // one at the next start.
        bestEffort([&] { defaults.remove(older); });
    }
}

std::string IntelligenceModel::initialModel(platform::UserDefaults& defaults) {
    std::optional<std::string> saved = defaults.string(selectedModelKey);
    // Changes the local copy along with the setting, so this run uses the default even when the
    // write fails.
    const auto replaceSaved = [&] {
        bestEffort([&] { defaults.set(selectedModelKey, std::string(defaultModelID)); });
        saved = std::string(defaultModelID);
    };
    // The mark is set whatever model is saved. The step therefore runs once, and a user who picks
    // one of these models again later keeps it.
    if (!defaults.boolValue(firstMigrationKey)) {
        bestEffort([&] { defaults.set(firstMigrationKey, true); });
        if (saved && (*saved == "gpt-5.1-codex" || saved->ends_with("-sol"))) replaceSaved();
    }
    if (!defaults.boolValue(secondMigrationKey)) {
        bestEffort([&] { defaults.set(secondMigrationKey, true); });
        // An empty optional never equals the text, so nothing is stored for a user without a saved
        // choice.
        if (saved == "gpt-5.1") replaceSaved();
    }
    // With nothing saved the default is returned without being stored.
    return saved.value_or(std::string(defaultModelID));
}

// Published state.

int IntelligenceModel::addObserver(Observer willChange, Observer didChange) {
    // Tokens count up and are not handed out again, so removing a stale one affects no other
    // observer.
    const int token = nextObserver_++;
    observers_.emplace(token, std::make_pair(std::move(willChange), std::move(didChange)));
    return token;
}

void IntelligenceModel::removeObserver(int token) { observers_.erase(token); }

void IntelligenceModel::announce(Field field, bool before) const {
    // An observer may remove itself or others while being told.
    const auto observers = observers_;
    // Because a copy is walked, an observer removed midway is still told in this round, and one
    // added midway first hears the next call.
    for (const auto& [token, pair] : observers) {
        const auto& observer = before ? pair.first : pair.second;
        if (observer) observer(field);
    }
}

// The first call comes while the slot still holds the old value, the second after the new one is
// stored. Both are sent even when the value is the same, so observers must not take a call as
// proof of a change.
template <typename Value>
void IntelligenceModel::publish(Field field, Value& slot, Value value) {
    announce(field, true);
    slot = std::move(value);
    announce(field, false);
}

// No value removes the key instead of storing a null, so a later start finds no choice.
void IntelligenceModel::remember(std::string_view key, std::optional<nlohmann::json> value) {
    bestEffort([&] {
        if (value) {
            defaults_.set(key, std::move(*value));
        } else {
            defaults_.remove(key);
        }
    });
}

void IntelligenceModel::setPrimaryModel(std::string id) {
    publish(Field::primaryModel, primaryModel_, std::move(id));
    // Written also when unchanged: the stored key follows every assignment.
    remember(selectedModelKey, primaryModel_);
    syncChosenModels();
}

void IntelligenceModel::setFastModelChoice(std::optional<std::string> id) {
    // Compared before publish stores the new value; afterwards the two would always be equal.
    const bool changed = id != fastModelChoice_;
    publish(Field::fastModelChoice, fastModelChoice_, std::move(id));
    if (!changed) return;
    remember(fastModelKey, fastModelChoice_ ? std::optional<nlohmann::json>(*fastModelChoice_) : std::nullopt);
    syncChosenModels();
}

void IntelligenceModel::setTovuBetaEnabled(bool enabled) {
    const bool changed = enabled != tovuBetaEnabled_;
    publish(Field::tovuBetaEnabled, tovuBetaEnabled_, enabled);
    if (!changed) return;
    remember(tovuBetaKey, enabled);
    // The switch returns at once; the provider learns it and the state follows in a task of its
    // own, which keeps the model alive until it ends.
    main_.async([self = shared_from_this(), enabled] {
        // The refresh starts after the provider has taken the switch, so it reads the state that
        // belongs to the new value. A failure is not reported; the state is read again all the
        // same.
        self->inBackground([credentials = self->credentials_, enabled] { credentials->setHostedEnabled(enabled); },
                           [](IntelligenceModel& model, const std::exception_ptr&) { model.refreshStatus(nullptr); });
    });
}

// Derived values.

std::string IntelligenceModel::activeModel() const {
    // The hosted service has one fixed model. primaryModel_ keeps the user's choice meanwhile, and
    // it applies again once the service is no longer in use.
    return usesTovuBeta_ ? std::string(tovuServiceModel) : primaryModel_;
}

std::string IntelligenceModel::fastModel() const {
    if (fastModelChoice_) {
        // An empty list offers nothing to check against, so the stored choice stands. With a
        // filled list, a choice missing from it is passed over but not erased, and counts again
        // when the model is back in the list.
        const bool listed = std::any_of(availableModels_.begin(), availableModels_.end(),
                                        [&](const LLMModel& model) { return model.id == *fastModelChoice_; });
        if (availableModels_.empty() || listed) return *fastModelChoice_;
    }
    return OpenAIModelCatalog::fastestModel(availableModels_, primaryModel_);
}

std::string IntelligenceModel::activeFastModel() const {
    return usesTovuBeta_ ? std::string(tovuServiceModel) : fastModel();
}

std::string IntelligenceModel::ownConnectionName() const {
    return apiHost_ ? OpenAIAPIHost::displayName(*apiHost_) : "Your OpenAI Key";
}

std::string IntelligenceModel::requestsDestination(std::string_view origin) const {
    const std::string destination = apiHost_ ? OpenAIAPIHost::displayName(*apiHost_) : "OpenAI";
    return "Requests are made directly to " + destination + " from your " + std::string(origin) + ".";
}

std::string IntelligenceModel::model(IntelligenceTier tier) const {
    return tier == IntelligenceTier::fast ? fastModel() : primaryModel_;
}

void IntelligenceModel::setModel(std::string id, IntelligenceTier tier) {
    if (tier == IntelligenceTier::fast) {
        setFastModelChoice(std::move(id));
    } else {
        setPrimaryModel(std::move(id));
    }
}

// The two ids depend on both choices, the model list and usesTovuBeta_. After a change to one of
// these the box is stale until this runs.
void IntelligenceModel::syncChosenModels() {
    chosenModels_->setSelected(activeModel());
    chosenModels_->setFast(activeFastModel());
}

// The caller shares the box and does not get a copy, so it sees later choices as well.
std::shared_ptr<const ChosenModels> IntelligenceModel::chosenModels() {
    syncChosenModels();
    return chosenModels_;
}

std::shared_ptr<OpenAIProvider> IntelligenceModel::makeProvider(platform::URLSession& session) {
    syncChosenModels();
    std::shared_ptr<const ChosenModels> box = chosenModels_;
    // The callbacks hold the box and not the model, so a provider can outlive the model and still
    // read the last choice.
    return std::make_shared<OpenAIProvider>(
        credentials_, session, [box] { return box->selected(); }, [box] { return box->fast(); }, endpoints_,
        retryDelays_);
}

// Background work and the status refresh.

void IntelligenceModel::inBackground(std::function<void()> work,
                                     std::function<void(IntelligenceModel&, std::exception_ptr)> then) {
    // Runs `work` through background_ and then `then` on the main queue, with a null pointer for
    // success or the exception thrown. `work` gets no model, because the published fields are
    // changed on the main queue. The queue's address is taken separately because the task gives
    // `self` away in the same call that posts to the queue.
    platform::MainQueue* main = &main_;
    background_([self = shared_from_this(), main, work = std::move(work), then = std::move(then)]() mutable {
        std::exception_ptr failure;
        try {
            // Everything thrown is caught, so `then` is posted in each case and a caller waiting
            // for its `done` gets an answer.
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // The model goes with the outcome, so that its last owner never lets go of it here.
        main->async([self = std::move(self), then = std::move(then), failure] { then(*self, failure); });
    });
}

void IntelligenceModel::refreshStatus(std::function<void(IntelligenceModel&)> done) {
    struct Stored {
        std::optional<OpenAICredentialBundle> bundle;
        bool hosted = false;
    };
    // Carries the answers from the background step to the main queue. The second step starts after
    // the first has ended, so the two never use it at the same time and it needs no lock.
    auto stored = std::make_shared<Stored>();
    inBackground(
        [credentials = credentials_, stored] {
            try {
                stored->bundle = credentials->current();
            } catch (const std::exception&) {
                // Unreadable credentials count as none; the screen offers to set them up again.
                stored->bundle.reset();
            }
            // Stored credentials come before the hosted service, which is asked about just when
            // there are none.
            if (!stored->bundle) stored->hosted = credentials->usesHosted();
        },
        [stored, done = std::move(done)](IntelligenceModel& model, const std::exception_ptr&) mutable {
            const auto& bundle = stored->bundle;
            model.publish(Field::hasChatGPT, model.hasChatGPT_, bundle && bundle->hasChatGPT());
            model.publish(Field::hasAPIKey, model.hasAPIKey_, bundle && bundle->hasAPIKey());
            model.publish(Field::hasFallbackAPIKey, model.hasFallbackAPIKey_, bundle && bundle->hasFallbackAPIKey());
            model.publish(Field::apiHost, model.apiHost_, bundle ? bundle->apiBaseURL : std::nullopt);
            model.publish(Field::usesTovuBeta, model.usesTovuBeta_, !bundle && stored->hosted);
            // Must come after usesTovuBeta_ is published, since the active ids depend on it.
            model.syncChosenModels();
            // Neither credentials nor the hosted service: the list is emptied and `done` is called
            // here, because no second background step follows.
            if (!bundle && !model.usesTovuBeta_) {
                model.publish(Field::status, model.status_, Status::signedOut());
                model.publish(Field::availableModels, model.availableModels_, std::vector<LLMModel>{});
                if (done) done(model);
                return;
            }
            // Published before the models are fetched, so the screen shows the sign-in without
            // waiting for the list.
            model.publish(Field::status, model.status_,
                          Status::signedIn(bundle ? bundle->accountDescription()
                                                  : OpenAICredential::tovu("").accountDescription()));
            auto models = std::make_shared<std::vector<LLMModel>>();
            // When the listing throws, the vector stays empty and is published like that; the
            // failure itself is not looked at. saveAPIEndpoint relies on the empty list to tell
            // that a server gave no models.
            model.inBackground([catalog = model.catalog_, models] { *models = catalog->availableModels(); },
                               [models, done = std::move(done)](IntelligenceModel& model, const std::exception_ptr&) {
                                   model.publish(Field::availableModels, model.availableModels_, std::move(*models));
                                   model.syncChosenModels();
                                   const auto& list = model.availableModels_;
                                   const bool listed = std::any_of(
                                       list.begin(), list.end(),
                                       [&](const LLMModel& entry) { return entry.id == model.primaryModel_; });
                                   // An empty list proves nothing about the choice, so a server
                                   // that cannot be reached does not cost the user the saved
                                   // model. With "a" and "b" listed and "c" chosen, the catalog's
                                   // default for that list replaces "c", in the settings too.
                                   if (!model.usesTovuBeta_ && !list.empty() && !listed) {
                                       model.setPrimaryModel(OpenAIModelCatalog::defaultModel(list, defaultModelID));
                                   }
                                   if (done) done(model);
                               });
        });
}

void IntelligenceModel::bootstrap(std::function<void()> done) {
    refreshStatus([done = std::move(done)](IntelligenceModel&) {
        if (done) done();
    });
}

void IntelligenceModel::accountChanged(std::function<void()> done) { bootstrap(std::move(done)); }

// User actions.

void IntelligenceModel::runProviderStep(std::function<void(OpenAICredentialProvider&)> step, Done done) {
    // A failed step gives `done` its sentence and leaves the published state alone. After a
    // success `done` gets nothing, and gets it when the refresh has ended, so the new status and
    // list are already in place. `done` is called without a test and must be callable.
    inBackground([credentials = credentials_, step = std::move(step)] { step(*credentials); },
                 [done = std::move(done)](IntelligenceModel& model, const std::exception_ptr& failure) {
                     if (failure) {
                         done(sentenceOf(failure));
                         return;
                     }
                     model.refreshStatus([done](IntelligenceModel&) { done(std::nullopt); });
                 });
}

void IntelligenceModel::signInWithChatGPT(Done done) {
    // A second request during a sign-in ends at once without a message and leaves the running one
    // untouched.
    if (isSigningIn_) {
        done(std::nullopt);
        return;
    }
    if (!makeLogin_) {
        done(std::string(noSignInMessage));
        return;
    }
    publish(Field::isSigningIn, isSigningIn_, true);
    // Kept in a member so that cancelSignIn can reach the login while it runs in the background.
    loginController_ = makeLogin_();
    // Has to run on both outcomes: a flag left set would turn away each later sign-in.
    const auto finish = [](IntelligenceModel& model) {
        model.publish(Field::isSigningIn, model.isSigningIn_, false);
        model.loginController_.reset();
    };
    inBackground(
        [login = loginController_, credentials = credentials_] {
            // The factory may answer null; throwing here sends that case down the same failure
            // path as an ended login.
            if (!login) throw platform::CancellationError();
            credentials->setChatGPT(login->signIn());
        },
        [done = std::move(done), finish](IntelligenceModel& model, const std::exception_ptr& failure) {
            if (failure) {
                finish(model);
                done(sentenceOf(failure));
                return;
            }
            // The flag stays set until the refresh is over, so the screen does not show a
            // signed-out state between the login and the new status.
            model.refreshStatus([done, finish](IntelligenceModel& model) {
                finish(model);
                done(std::nullopt);
            });
        });
}

void IntelligenceModel::cancelSignIn() {
    // Asks the login to stop and nothing more. The flag and the controller are cleared by the
    // outcome of the background step.
    if (loginController_) loginController_->cancel();
}

void IntelligenceModel::useAPIKey(const std::string& key, Done done) {
    const std::string usable = trimmed(key);
    if (usable.empty()) {
        done(std::string(enterKeyMessage));
        return;
    }
    runProviderStep([usable](OpenAICredentialProvider& credentials) { credentials.setAPIKey(usable); },
                    std::move(done));
}

void IntelligenceModel::saveAPIEndpoint(const std::string& key, const std::string& host, Done done) {
    std::optional<platform::URL> baseURL;
    try {
        // A host that cannot be used throws, and its message is shown before anything is stored.
        // No URL stands for OpenAI's own endpoint.
        baseURL = OpenAIAPIHost::baseURL(host, endpoints_);
    } catch (const std::exception& error) {
        done(std::string(error.what()));
        return;
    }
    const std::string usable = trimmed(key);
    // True when a key is already stored for exactly this endpoint; a blank key field is then
    // accepted.
    const bool sameEndpoint = hasAPIKey_ && apiHost_ == baseURL;
    // A blank key is refused in one case: OpenAI's own endpoint with no key stored for it. A
    // custom server may need no key, so it passes.
    if (!baseURL && usable.empty() && !sameEndpoint) {
        done(std::string(enterKeyMessage));
        return;
    }
    // A blank field is handed on as no key and not as an empty one, so the provider can tell the
    // two apart.
    const std::optional<std::string> storedKey = usable.empty() ? std::nullopt : std::optional(usable);
    inBackground([credentials = credentials_, storedKey, baseURL] { credentials->setAPIEndpoint(storedKey, baseURL); },
                 [done = std::move(done), custom = baseURL.has_value()](IntelligenceModel& model,
                                                                        const std::exception_ptr& failure) {
                     if (failure) {
                         done(sentenceOf(failure));
                         return;
                     }
                     model.refreshStatus([done, custom](IntelligenceModel& model) {
                         // The endpoint stays stored: the server may simply not be running yet.
                         if (custom && model.availableModels_.empty()) {
                             // Comes through the same `done` as a failure although the endpoint
                             // has been saved, which is why the text says so. For OpenAI's own
                             // endpoint an empty list is not reported.
                             done(std::string(noModelsMessage));
                         } else {
                             done(std::nullopt);
                         }
                     });
                 });
}

void IntelligenceModel::removeAPIKey(Done done) {
    // What is left after the removal is read back by the refresh and not assumed here, so
    // credentials that remain keep the status signed in.
    runProviderStep([](OpenAICredentialProvider& credentials) { credentials.clearAPIKey(); }, std::move(done));
}

void IntelligenceModel::signOutOfChatGPT(Done done) {
    runProviderStep([](OpenAICredentialProvider& credentials) { credentials.clearChatGPT(); }, std::move(done));
}

void IntelligenceModel::signOut(Done done) {
    runProviderStep([](OpenAICredentialProvider& credentials) { credentials.signOut(); }, std::move(done));
}

}  // namespace tovu
