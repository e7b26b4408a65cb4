/*
 * Runs the account model against a fake account service and an in-memory store, and checks the
 * state it shows after each action. The fixture owns the main queue, so nothing the model posts
 * there happens until a test runs it: start() runs what is due once, while until() and
 * finishAction() keep running it until a condition holds. Several tests sign in through the
 * session first and make the model afterwards, so that it finds the profile in the store. The
 * model's two kinds of report, account changes and field announcements, end up in a counter and a
 * list.
 */
#include "TovuCore/Account/AccountModel.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include "FakeAccountService.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Field = AccountModel::Field;
using EmailStep = AccountModel::EmailStep;

class AccountModelTest : public ::testing::Test {
protected:
    std::atomic<double> clock{1'800'000'000};
    testing::FakeAccountService service{[this] { return clock.load(); }};
    std::shared_ptr<InMemoryAccountStore> store = std::make_shared<InMemoryAccountStore>();
    platform::MainQueue main{std::make_shared<platform::ManualClock>()};
    // The session takes the service's address and the store while the fixture is being built, so
    // both have to be declared above it.
    std::shared_ptr<TovuAccountSession> session = sessionAt(service.baseURL());
    std::atomic<int> accountChanged{0};
    std::vector<Field> announced;
    std::shared_ptr<AccountModel> model;

    std::shared_ptr<TovuAccountSession> sessionAt(const std::string& base) {
        return std::make_shared<TovuAccountSession>(store, "Mac", TovuAccountSession::Platform::macos,
                                                    testing::loopbackSession(), base, false,
                                                    [this] { return Date::fromUnix(clock.load()); });
    }
    // Reads whatever the store holds at this moment, so a test that wants a signed-in model must
    // call signedIn() or fill the store before this.
    void start() {
        model = AccountModel::make(
            session, [this] { ++accountChanged; }, main);
        model->setWillChange([this](Field field) { announced.push_back(field); });
        main.runDue();
    }
    // Drives the main queue until the condition holds; the bound is only against a hang.
    template <typename Condition>
    void until(Condition condition) {
        // A fatal assertion leaves only this function. After a timeout the test counts as failed
        // but still goes on with its next line.
        ASSERT_TRUE(testing::runMainQueueUntil(main, condition, std::chrono::seconds(60)));
    }
    void finishAction() {
        until([&] { return !model->isWorking(); });
    }
    // Signs in through the session, not the model, and drops the requests this made, so a later
    // takeRequests() shows just what the test itself caused.
    void signedIn() {
        session->verifyEmailCode("ada@example.com", "1");
        service.takeRequests();
    }
};

TEST_F(AccountModelTest, StartUpLoadsTheStoredProfileWithoutTheNetwork) {
    signedIn();
    // Made by hand because start() would run the queue, and the state before the first load has
    // landed is part of what is checked.
    model = AccountModel::make(
        session, [this] { ++accountChanged; }, main);
    EXPECT_FALSE(model->hasLoadedProfile());
    EXPECT_EQ(model->profile(), std::nullopt);
    main.runDue();
    EXPECT_TRUE(model->hasLoadedProfile());
    EXPECT_EQ(model->profile(), store->load()->profile);
    EXPECT_EQ(accountChanged, 0);
    EXPECT_TRUE(service.takeRequests().empty());
}

TEST_F(AccountModelTest, DisplayNamePrefersANonEmptyNameThenTheEmail) {
    struct Row {
        std::optional<TovuAccountProfile> profile;
        const char* expected;
    };
    // An empty name is passed over but an empty email is not: the third row gives "". The fixed
    // text needs the email to be absent, or the whole profile.
    const std::vector<Row> rows{
        {TovuAccountProfile{"a", "Ada", "ada@example.com"}, "Ada"},
        {TovuAccountProfile{"a", "", "ada@example.com"}, "ada@example.com"},
        {TovuAccountProfile{"a", std::nullopt, ""}, ""},
        {TovuAccountProfile{"a", std::nullopt, std::nullopt}, "Tovu Account"},
        {std::nullopt, "Tovu Account"},
    };
    for (const auto& row : rows) {
        if (row.profile) {
            store->save(StoredAccount{"s", "r", StoredDeviceKey::make(false), *row.profile});
        } else {
            store->clear();
        }
        start();
        EXPECT_EQ(model->displayName(), row.expected);
    }
}

TEST_F(AccountModelTest, EmailSignInTrimsTheAddressKeepsOnlyDigitsAndReloadsOnTheReport) {
    start();
    model->verifyEmailCode("123456");  // no code was sent yet: nothing happens
    EXPECT_FALSE(model->isWorking());
    EXPECT_TRUE(service.takeRequests().empty());

    model->sendEmailCode("  ada@example.com\n");
    // The flag is up as soon as the call returns, before the queue has run.
    EXPECT_TRUE(model->isWorking());
    finishAction();
    EXPECT_EQ(service.codeRequests.back()["email"], "ada@example.com");
    EXPECT_EQ(model->emailStep(), EmailStep::enterCode("ada@example.com"));

    // An injected answer serves one request. The verify after this one gets the service's normal
    // answer.
    service.inject["/v1/accounts/email/verify"] = {400, R"({"error":{"code":"wrong_code"}})"};
    model->verifyEmailCode("12a-3");
    finishAction();
    EXPECT_EQ(model->problem(), "That code isn't right.");
    EXPECT_EQ(model->emailStep(), EmailStep::enterCode("ada@example.com"));

    announced.clear();
    model->verifyEmailCode("123 456");
    EXPECT_EQ(model->problem(), std::nullopt) << "an action clears the old problem when it starts";
    finishAction();
    // The end of the action and the account report are waited for separately, so the test does not
    // depend on which arrives first.
    until([&] { return accountChanged == 1; });
    EXPECT_EQ(service.lastSignInBody["code"], "123456");
    EXPECT_EQ(service.lastSignInBody["email"], "ada@example.com");
    EXPECT_TRUE(model->isSignedIn());
    EXPECT_EQ(model->profile()->email, "ada@example.com");
    EXPECT_NE(std::find(announced.begin(), announced.end(), Field::profile), announced.end());

    model->useAnotherEmail();
    EXPECT_EQ(model->emailStep(), EmailStep::enterEmail());
}

TEST_F(AccountModelTest, CancelledSignInShowsNothingAndOtherFailuresShowTheirSentence) {
    start();
    // Puts a problem in place first. That it is gone after the cancelled sign-in shows both that
    // starting cleared it and that cancelling added none.
    model->failSignIn("Earlier problem");
    model->completeWebSignIn("tovu://done?error=user_cancelled_authorize", "v");
    finishAction();
    EXPECT_EQ(model->problem(), std::nullopt);
    model->completeWebSignIn("tovu://done?error=denied", "v");
    finishAction();
    EXPECT_EQ(model->problem(), "Apple couldn't confirm the sign-in. Try again.");
    EXPECT_FALSE(model->isSignedIn());
}

TEST_F(AccountModelTest, RenameSkipsBlankAndUnchangedNamesAndUpdatesInPlace) {
    signedIn();
    start();
    model->rename("   ");
    EXPECT_FALSE(model->isWorking());
    model->rename(" Grace \n");
    finishAction();
    EXPECT_EQ(model->profile()->name, "Grace");
    service.takeRequests();
    // The stored name is already the trimmed "Grace", so this finds nothing to change and sends no
    // request.
    model->rename("Grace");
    EXPECT_FALSE(model->isWorking());
    EXPECT_TRUE(service.takeRequests().empty());
}

TEST_F(AccountModelTest, DevicesAndSigningOut) {
    signedIn();
    start();
    model->refreshDetails();
    until([&] { return !model->devices().empty(); });
    const auto current = model->devices().front();
    EXPECT_TRUE(current.current);

    // This device was never in the model's list, so the count of 1 afterwards shows that the
    // current device was not dropped by mistake.
    TovuAccountDevice other = current;
    other.id = "other";
    other.current = false;
    // Another device goes from the list only once the service confirmed.
    model->signOut(other);
    EXPECT_TRUE(model->isWorking());
    finishAction();
    EXPECT_EQ(service.takeRequests().back(), "DELETE /v1/accounts/sessions/other");
    EXPECT_EQ(model->devices().size(), 1U);

    // Offline, details change nothing. The background work is counted, so the test knows its
    // outcome has been posted before it looks.
    auto finished = std::make_shared<std::atomic<int>>(0);
    // Uses the same store as the first session, so this model is signed in from the start although
    // its service cannot be reached.
    auto offline =
        AccountModel::make(sessionAt("http://127.0.0.1:9/v1"), nullptr, main, [finished](std::function<void()> work) {
            platform::ThreadPool::shared().async([work, finished] {
                work();
                // Counted after the work has returned, so once the count is 1 its posts are
                // already queued and the next runDue() delivers them.
                ++*finished;
            });
        });
    main.runDue();
    offline->refreshDetails();
    until([&] { return finished->load() == 1; });
    main.runDue();
    EXPECT_TRUE(offline->isSignedIn());
    EXPECT_EQ(offline->problem(), std::nullopt);

    // The device marked current signs this device out entirely, even though the service
    // cannot be reached.
    offline->signOut(current);
    // finishAction() watches the fixture's own model, so the wait for this one is written out.
    until([&] { return !offline->isWorking(); });
    EXPECT_FALSE(offline->isSignedIn());
    EXPECT_EQ(offline->emailStep(), EmailStep::enterEmail());
    EXPECT_EQ(store->load(), std::nullopt);
}

TEST_F(AccountModelTest, DetailsThatFindTheSignInGoneFallBackToSignedOut) {
    signedIn();
    start();
    service.inject["/v1/accounts/me"] = {401, ""};
    model->refreshDetails();
    until([&] { return !model->isSignedIn(); });
    EXPECT_TRUE(model->devices().empty());
    until([&] { return accountChanged >= 1; });
}

}  // namespace
}  // namespace tovu
