/*
 * Keeps the account screens' state in step with the account session. A public action copies its
 * arguments and the session pointer into a closure, `inBackground` hands that closure to
 * `background_`, and the outcome comes back through the main queue to a callback that updates the
 * fields. Setters announce a field first and assign it second. Sign-in and account deletion pass
 * no success callback: the changed profile is picked up by `reload`, which runs when the session
 * reports a change. A shared_ptr must own the model, because queued callbacks reach it through
 * weak pointers and drop their result once it is gone.
 */
#include "TovuCore/Account/AccountModel.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovu {

namespace {

constexpr const char* somethingWentWrong = "Something went wrong. Try again.";

// Trims white space and line breaks from both ends.
std::string trimmed(const std::string& text) {
    return std::string(platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines));
}

// The characters of the code with a numeric value (digits of any script, and other numbers).
std::string numbersOnly(const std::string& code) {
    // Copies the original bytes instead of converting to ASCII digits: "12-3 4" gives "1234",
    // while a digit of another script stays in its own UTF-8 form.
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(code.data());
    const auto length = static_cast<std::int32_t>(code.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves `i` past the code point it reads, so `start` to `i` is its byte range.
        // Malformed UTF-8 yields a negative value, which the test below drops.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_getNumericValue(c) != U_NO_NUMERIC_VALUE) {
            out.append(code, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

}  // namespace

// The constructor is private, so make_shared could not call it. `main` is held by reference and
// must outlive the model and the work queued here.
std::shared_ptr<AccountModel> AccountModel::make(std::shared_ptr<TovuAccountSession> session,
                                                 std::function<void()> accountChanged, platform::MainQueue& main,
                                                 Background background) {
    if (!background) {
        background = [](std::function<void()> work) { platform::ThreadPool::shared().async(std::move(work)); };
    }
    std::shared_ptr<AccountModel> model(
        new AccountModel(std::move(session), std::move(accountChanged), main, std::move(background)));
    std::weak_ptr<AccountModel> weak = model;
    main.async([weak, &main] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // The session reports from whatever thread changed the sign-in; the model is touched on
        // the main queue only, and the session never keeps it alive.
        self->session_->setOnChange([weak, &main] {
            main.async([weak] {
                if (auto model = weak.lock()) {
                    model->reload();
                }
            });
        });
        // The first load does not call `accountChanged_`; only later reports and sign-outs do.
        self->loadProfile();
    });
    return model;
}

AccountModel::AccountModel(std::shared_ptr<TovuAccountSession> session, std::function<void()> accountChanged,
                           platform::MainQueue& main, Background background)
    : session_(std::move(session)),
      accountChanged_(std::move(accountChanged)),
      main_(main),
      background_(std::move(background)) {}

std::string AccountModel::displayName() const {
    if (profile_ && profile_->name && !profile_->name->empty()) {
        return *profile_->name;
    }
    if (profile_ && profile_->email) {
        return *profile_->email;
    }
    return "Tovu Account";
}

// An observer that reads the getters from here still sees the old value. Most setters announce
// even when the new value equals the old one, so a call does not prove a difference.
void AccountModel::announce(Field field) const {
    if (willChange_) {
        willChange_(field);
    }
}

void AccountModel::setProfile(std::optional<TovuAccountProfile> profile) {
    announce(Field::profile);
    profile_ = std::move(profile);
}

void AccountModel::setDevices(std::vector<TovuAccountDevice> devices) {
    announce(Field::devices);
    devices_ = std::move(devices);
}

void AccountModel::setWorking(bool working) {
    announce(Field::isWorking);
    isWorking_ = working;
}

void AccountModel::setProblem(std::optional<std::string> problem) {
    announce(Field::problem);
    problem_ = std::move(problem);
}

void AccountModel::setEmailStep(EmailStep step) {
    announce(Field::emailStep);
    emailStep_ = std::move(step);
}

// Goes from false to true once and is announced that one time, however often the profile is
// reloaded.
void AccountModel::setLoaded() {
    if (!hasLoadedProfile_) {
        announce(Field::hasLoadedProfile);
        hasLoadedProfile_ = true;
    }
}

void AccountModel::loadProfile() {
    setProfile(session_->profile());
    setLoaded();
}

void AccountModel::reload() {
    loadProfile();
    // With no profile left, devices and a half-finished e-mail step belong to the former account
    // and are dropped before `accountChanged_` runs.
    if (!profile_) {
        setDevices({});
        setEmailStep(EmailStep::enterEmail());
    }
    if (accountChanged_) {
        accountChanged_();
    }
}

void AccountModel::inBackground(std::function<void()> work,
                                std::function<void(AccountModel&, std::exception_ptr)> then) {
    std::weak_ptr<AccountModel> weak = weak_from_this();
    // Taken as a pointer to the queue itself, because the model may be gone when the work ends and
    // `main_` could then not be reached through it.
    platform::MainQueue* main = &main_;
    background_([weak, main, work = std::move(work), then = std::move(then)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            // An exception must not escape into the background runner, so it travels to the main
            // queue as a pointer and `then` decides what it means. Null stands for success.
            failure = std::current_exception();
        }
        main->async([weak, then, failure] {
            // If the model has gone, the work has still run to its end and only its outcome is
            // dropped.
            if (auto model = weak.lock()) {
                then(*model, failure);
            }
        });
    });
}

void AccountModel::runAction(std::function<void()> work, std::function<void(AccountModel&)> succeeded) {
    setWorking(true);
    // Clearing the old text first means that a cancelled action ends with no message instead of
    // the previous one.
    setProblem(std::nullopt);
    inBackground(std::move(work),
                 [succeeded = std::move(succeeded)](AccountModel& model, const std::exception_ptr& failure) {
                     if (!failure) {
                         if (succeeded) {
                             succeeded(model);
                         }
                     } else {
                         try {
                             std::rethrow_exception(failure);
                         } catch (const TovuAccountError& error) {
                             if (error.errorCase() != TovuAccountError::Case::cancelled) {
                                 model.setProblem(std::string(error.what()));
                             }
                         } catch (...) {
                             model.setProblem(std::string(somethingWentWrong));
                         }
                     }
                     // Cleared last on both paths, so observers of the result or the problem still
                     // see the model as busy.
                     model.setWorking(false);
                 });
}

void AccountModel::signInWithApple(const std::string& identityToken, const std::string& authorizationCode,
                                   const std::string& rawNonce, const std::optional<std::string>& name) {
    auto session = session_;
    runAction([=] { session->signInWithApple(identityToken, authorizationCode, rawNonce, name); }, nullptr);
}

void AccountModel::completeWebSignIn(const std::string& callback, const std::string& verifier) {
    auto session = session_;
    runAction([=] { session->completeWebSignIn(callback, verifier); }, nullptr);
}

void AccountModel::sendEmailCode(const std::string& email) {
    auto session = session_;
    // The same trimmed address is sent and kept in the step, so `verifyEmailCode` later names
    // exactly the address the code went to.
    const std::string address = trimmed(email);
    runAction([=] { session->sendEmailCode(address); },
              [address](AccountModel& model) { model.setEmailStep(EmailStep::enterCode(address)); });
}

void AccountModel::verifyEmailCode(const std::string& code) {
    // Without a sent code there is no address to check against, so the call does nothing.
    if (!emailStep_.codeSentTo) {
        return;
    }
    auto session = session_;
    const std::string email = *emailStep_.codeSentTo;
    // Lets a code be pasted with spaces or dashes. A failed check leaves the step as it is, so
    // another code can be entered.
    const std::string digits = numbersOnly(code);
    runAction([=] { session->verifyEmailCode(email, digits); }, nullptr);
}

void AccountModel::useAnotherEmail() {
    setProblem(std::nullopt);
    setEmailStep(EmailStep::enterEmail());
}

void AccountModel::refreshDetails() {
    if (!profile_) {
        return;
    }
    auto session = session_;
    // Both closures share these two objects: the background one writes them before its outcome is
    // queued, and the main-queue one reads them afterwards, so they need no lock. This refresh
    // leaves the busy flag alone.
    auto details = std::make_shared<TovuAccountDetails>();
    auto stillSignedIn = std::make_shared<bool>(true);
    inBackground(
        [session, details, stillSignedIn] {
            try {
                *details = session->details();
            } catch (const TovuAccountError& error) {
                // Being offline says nothing about the sign-in, so the session is asked only after
                // other failures. It is asked here to keep the call off the main queue.
                if (error.errorCase() != TovuAccountError::Case::offline) {
                    *stillSignedIn = session->isSignedIn();
                }
                throw;
            } catch (...) {
                *stillSignedIn = session->isSignedIn();
                throw;
            }
        },
        [details, stillSignedIn](AccountModel& model, const std::exception_ptr& failure) {
            if (!failure) {
                model.setProfile(details->profile);
                model.setDevices(details->devices);
                return;
            }
            try {
                std::rethrow_exception(failure);
            } catch (const TovuAccountError& error) {
                // Offline keeps the profile and devices already shown, without a message.
                if (error.errorCase() == TovuAccountError::Case::offline) {
                    return;
                }
                if (*stillSignedIn) {
                    model.setProblem(std::string(error.what()));
                    return;
                }
            } catch (...) {
                if (*stillSignedIn) {
                    model.setProblem(std::nullopt);
                    return;
                }
            }
            // Reached when the refresh failed and the session is no longer signed in, whichever
            // kind of error it was.
            model.setProfile(std::nullopt);
            model.setDevices({});
        });
}

void AccountModel::rename(const std::string& name) {
    const std::string newName = trimmed(name);
    // A profile without a name differs from any text, so a first name goes through. Renaming
    // "Work" to " Work " trims to the same name and sends nothing.
    if (newName.empty() || (profile_ && profile_->name == newName)) {
        return;
    }
    auto session = session_;
    runAction([=] { session->rename(newName); },
              [newName](AccountModel& model) {
                  // The profile may have been cleared while the request ran. The edit is made on a
                  // copy so that `setProfile` can announce before the stored value changes.
                  if (model.profile_) {
                      auto profile = *model.profile_;
                      profile.name = newName;
                      model.setProfile(std::move(profile));
                  }
              });
}

void AccountModel::signOut(const TovuAccountDevice& device) {
    // This device's own entry takes the full sign-out, which also clears the local state.
    if (device.current) {
        signOut();
        return;
    }
    auto session = session_;
    // Copied because `device` may refer to an element of `devices_`, which can be replaced before
    // the work ends.
    const std::string id = device.id;
    runAction([=] { session->signOut(id); },
              [id](AccountModel& model) {
                  auto devices = model.devices_;
                  std::erase_if(devices, [&](const TovuAccountDevice& entry) { return entry.id == id; });
                  model.setDevices(std::move(devices));
              });
}

void AccountModel::signOut() {
    setWorking(true);
    auto session = session_;
    // Does not use `runAction`, since a failure must not stop the local sign-out: the exception is
    // ignored and the state is cleared either way.
    inBackground([session] { session->signOut(); },
                 [](AccountModel& model, const std::exception_ptr&) {
                     model.setProfile(std::nullopt);
                     model.setDevices({});
                     model.setProblem(std::nullopt);
                     model.setEmailStep(EmailStep::enterEmail());
                     if (model.accountChanged_) {
                         model.accountChanged_();
                     }
                     model.setWorking(false);
                 });
}

void AccountModel::deleteAccount() {
    auto session = session_;
    runAction([=] { session->deleteAccount(); }, nullptr);
}

}  // namespace tovu
