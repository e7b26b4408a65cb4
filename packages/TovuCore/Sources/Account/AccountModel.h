#pragma once

#include "TovuCore/Account/TovuAccountSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
class MainQueue;
}

namespace tovu {

// The state behind the account screens, on the main queue: the signed-in profile, the devices,
// a busy flag, a problem text and the step of the e-mail sign-in. Actions start on the main
// queue, run the session's blocking call on a background thread and deliver the outcome back on
// the main queue; none throws. Observers are told which field is about to change before it does.
class AccountModel : public std::enable_shared_from_this<AccountModel> {
public:
    enum class Field { profile, devices, isWorking, problem, emailStep, hasLoadedProfile };

    // `enterEmail` when `codeSentTo` is none, else `enterCode(email:)`.
    struct EmailStep {
        std::optional<std::string> codeSentTo;

        static EmailStep enterEmail() { return {}; }
        static EmailStep enterCode(std::string email) { return {std::move(email)}; }
        friend bool operator==(const EmailStep&, const EmailStep&) = default;
    };

    // Runs a session call away from the main queue.
    using Background = std::function<void(std::function<void()>)>;

    // Starts the first profile load and the session's change reports as work on `main`.
    // `background` defaults to the shared thread pool.
    static std::shared_ptr<AccountModel> make(std::shared_ptr<TovuAccountSession> session,
                                              std::function<void()> accountChanged, platform::MainQueue& main,
                                              Background background = nullptr);

    const std::optional<TovuAccountProfile>& profile() const { return profile_; }
    const std::vector<TovuAccountDevice>& devices() const { return devices_; }
    bool isWorking() const { return isWorking_; }
    const std::optional<std::string>& problem() const { return problem_; }
    const EmailStep& emailStep() const { return emailStep_; }
    bool hasLoadedProfile() const { return hasLoadedProfile_; }
    const std::shared_ptr<TovuAccountSession>& session() const { return session_; }

    bool isSignedIn() const { return profile_.has_value(); }
    // The name when not empty, else the e-mail (even empty), else "Tovu Account".
    std::string displayName() const;

    // The screen may set these two.
    void setProblem(std::optional<std::string> problem);
    void setEmailStep(EmailStep step);

    void setWillChange(std::function<void(Field)> observer) { willChange_ = std::move(observer); }

    void signInWithApple(const std::string& identityToken, const std::string& authorizationCode,
                         const std::string& rawNonce, const std::optional<std::string>& name);
    void completeWebSignIn(const std::string& callback, const std::string& verifier);
    void failSignIn(std::optional<std::string> problem) { setProblem(std::move(problem)); }
    void sendEmailCode(const std::string& email);
    void verifyEmailCode(const std::string& code);
    void useAnotherEmail();
    void refreshDetails();
    void rename(const std::string& name);
    void signOut(const TovuAccountDevice& device);
    void signOut();
    void deleteAccount();

private:
    AccountModel(std::shared_ptr<TovuAccountSession> session, std::function<void()> accountChanged,
                 platform::MainQueue& main, Background background);

    void loadProfile();
    void reload();
    // Runs `work` in the background between setting and clearing the busy flag; `succeeded` runs
    // on the main queue when it did not throw. Account errors show their sentence (a cancellation
    // shows nothing), other errors a general one.
    void runAction(std::function<void()> work, std::function<void(AccountModel&)> succeeded);
    // Runs `work` in the background and hands its outcome to `then` on the main queue.
    void inBackground(std::function<void()> work, std::function<void(AccountModel&, std::exception_ptr)> then);

    void setProfile(std::optional<TovuAccountProfile> profile);
    void setDevices(std::vector<TovuAccountDevice> devices);
    void setWorking(bool working);
    void setLoaded();
    void announce(Field field) const;

    std::shared_ptr<TovuAccountSession> session_;
    std::function<void()> accountChanged_;
    platform::MainQueue& main_;
    Background background_;
    std::function<void(Field)> willChange_;

    std::optional<TovuAccountProfile> profile_;
    std::vector<TovuAccountDevice> devices_;
    bool isWorking_ = false;
    std::optional<std::string> problem_;
    EmailStep emailStep_;
    bool hasLoadedProfile_ = false;
};

}  // namespace tovu
