/*
 * Checks which versions of a note survive thinning as they age. Recent ones all stay, older ones
 * compete for one place per day, then per ISO week, then per month, and the newest version stays
 * whatever its age. Some causes protect a version, and the one just before it, for a limited time.
 * A table covers the rules one by one, and random sets are then judged by both kept() and a Python
 * script, whose answers must agree. Every age is measured from one fixed moment, so results do not
 * depend on the clock.
 */
#include "TovuCore/History/HistoryThinning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "TovuTestSupport/TemporaryDirectory.h"

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using Version = HistoryThinning::Version;
constexpr double hour = 3600;
constexpr double day = 86400;

// 2025-03-12T12:00:00Z, a Wednesday.
const Date now = Date::fromUnix(1741780800);

// Ages are in seconds before the fixed moment; a negative age gives a date in the future.
Version aged(std::string id, double age, VersionCause cause = VersionCause::typing) {
    return {std::move(id), now.addingSeconds(-age), cause};
}

TEST(HistoryThinningTests, Table) {
    struct Case {
        const char* name;
        std::vector<Version> versions;
        std::set<std::string> kept;
    };
    // An "n" of one hour fills the place of the newest version, so the others in its row are
    // judged by the remaining rules. In "kept cause expires", "o2" would stay if its cause still
    // protected it at 40 days; instead "o" alone holds their shared week. The versions 395 and 396
    // days old both fall in February 2024. In the last row "a" and "b" are both from 2025-03-11,
    // and "a", at exactly 86,400 seconds, takes that day's place.
    const Case cases[] = {
        {"empty", {}, {}},
        {"single old version", {aged("a", 900 * day)}, {"a"}},
        {"recent typing", {aged("a", 2 * hour), aged("b", 5 * hour), aged("c", 20 * hour)}, {"a", "b", "c"}},
        // 2025-03-10 at 20:00 and 16:00 UTC.
        {"same day", {aged("a", 40 * hour), aged("b", 44 * hour)}, {"a"}},
        {"different days", {aged("a", 2 * day), aged("b", 3 * day)}, {"a", "b"}},
        {"before a kept change",
         {aged("n", 1 * hour), aged("ask", 10 * day, VersionCause::askVault), aged("before", 10 * day + 60),
          aged("older", 10 * day + 120), aged("oldest", 10 * day + 180)},
         // "before" claims no bucket, so "older" is still the newest of its day to reach one.
         {"n", "ask", "before", "older"}},
        {"kept cause expires",
         {aged("n", 1 * hour), aged("o", 40 * day, VersionCause::outside),
          aged("o2", 40 * day + 60, VersionCause::outside)},
         {"n", "o"}},
        {"same month a year ago", {aged("n", 1 * hour), aged("a", 395 * day), aged("b", 396 * day)}, {"n", "a"}},
        {"newest claims its month", {aged("a", 395 * day), aged("b", 396 * day)}, {"a"}},
        {"future dates", {aged("a", -2 * hour), aged("b", -3 * hour, VersionCause::conflict)}, {"a", "b"}},
        {"equal dates", {aged("n", 1 * hour), aged("x1", 5 * day), aged("x2", 5 * day)}, {"n", "x2"}},
        {"exactly one day is no longer recent", {aged("n", 1 * hour), aged("a", day), aged("b", day + 1)}, {"n", "a"}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(HistoryThinning::kept(test.versions, now), test.kept) << test.name;
    }
}

TEST(HistoryThinningTests, WeeksFollowTheIsoCalendarInUtc) {
    // 2024-12-30 (Monday) belongs to ISO week 1 of 2025 together with 2025-01-05 (Sunday);
    // 2024-12-29 (Sunday) is week 52 of 2024.
    const Date later = Date::fromUnix(1741780800 + 0.0);
    const auto at = [](std::string id, double unix) {
        return Version{std::move(id), Date::fromUnix(unix), VersionCause::typing};
    };
    // The three older versions are 66, 72 and 73 days old, where one per week is kept. Monday
    // shares its week with the later Sunday and is dropped, although a new year begins between
    // them; the earlier Sunday has a week of its own.
    const std::vector<Version> versions = {
        at("newest", 1741780800 - 3600), at("sun5jan", 1736078400),  // 2025-01-05T12:00Z
        at("mon30dec", 1735560000),                                  // 2024-12-30T12:00Z
        at("sun29dec", 1735473600),                                  // 2024-12-29T12:00Z
    };
    EXPECT_EQ(HistoryThinning::kept(versions, later), (std::set<std::string>{"newest", "sun5jan", "sun29dec"}));
}

// Random version sets, compared with the Python rendering of the same rules next to this test.
TEST(HistoryThinningTests, AgreesWithAnIndependentImplementation) {
    const std::filesystem::path script =
        tovu::testing::sourceRoot() / "packages/TovuCore/Tests/History/thinning_reference.py";
    ASSERT_TRUE(std::filesystem::exists(script)) << script;
    tovu::testing::TemporaryDirectory folder;
    // The fixed seed gives repeated runs of one build the same sets, so a failure can be
    // reproduced.
    std::mt19937_64 random(2025);
    std::vector<std::vector<Version>> sets;
    nlohmann::json requests = nlohmann::json::array();
    const std::vector<VersionCause> causes(VersionCauses::allCases.begin(), VersionCauses::allCases.end());
    for (int round = 0; round < 300; ++round) {
        std::vector<Version> versions;
        // Between 0 and 119 versions, so empty sets occur as well.
        const int count = static_cast<int>(random() % 120);
        // Ages cluster around the thresholds so the edges are exercised, with whole-second and
        // duplicate dates to reach the tie rules.
        const double spans[] = {2 * day, 40 * day, 400 * day, 3000 * day};
        for (int i = 0; i < count; ++i) {
            const double span = spans[random() % 4];
            // The remainder gives a whole number of seconds below the chosen span.
            double age = std::floor(static_cast<double>(random() % static_cast<std::uint64_t>(span)));
            // About one in ten lies up to two hours in the future.
            if (random() % 10 == 0) age = -static_cast<double>(random() % 7200);
            // About one in eight takes the exact date of the version before it, whatever age was
            // drawn above.
            if (random() % 8 == 0 && !versions.empty()) age = now.secondsSince(versions.back().date);
            // Ids come from 100,000 values, so a set may now and then hold one twice; the compared
            // results are sets of ids and list it once.
            versions.push_back(aged("v" + std::to_string(random() % 100000), age, causes[random() % causes.size()]));
        }
        // The script receives the same fixed moment as kept(). All dates are whole seconds, which
        // pass through JSON without rounding.
        nlohmann::json request = {{"now", now.unixSeconds()}, {"versions", nlohmann::json::array()}};
        for (const Version& version : versions) {
            request["versions"].push_back(
                {{"id", version.id}, {"date", version.date.unixSeconds()}, {"cause", rawValue(version.cause)}});
        }
        requests.push_back(request);
        // The move empties the local vector, so it has to follow the loop that builds the request.
        sets.push_back(std::move(versions));
    }
    const auto input = folder / "requests.json";
    const auto output = folder / "kept.json";
    tovu::testing::writeFile(input, requests.dump());
    // One process handles all 300 sets through shell redirection. The quotes keep paths with
    // spaces in one piece.
    const std::string command =
        "python3 '" + script.string() + "' < '" + input.string() + "' > '" + output.string() + "'";
    // Needs python3 on the search path. A failed run stops here, before its output is parsed.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto expected = nlohmann::json::parse(tovu::testing::readFile(output));
    // The answers are matched to the sets by position, so the counts must agree before indexing.
    ASSERT_EQ(expected.size(), sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // On a mismatch the request is printed, so the same set can be given to the script again.
        EXPECT_EQ(HistoryThinning::kept(sets[i], now), expected[i].get<std::set<std::string>>()) << requests[i].dump();
    }
}

}  // namespace
}  // namespace tovu
