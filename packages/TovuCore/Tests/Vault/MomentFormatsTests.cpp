// The moment-style date formats of templates and daily notes, checked against the npm package
// moment for 100 random dates in English, German and French. Where moment and the Unicode
// patterns the formats become write different text, the token is recorded below, so a change on
// either side shows.
#include "TovuCore/Vault/TemplateRenderer.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::sourceRoot;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Every token of the conversion table and "Do", alone, and formats as people write them.
const std::vector<std::string> tokens{"YYYY", "YY", "MMMM", "MMM",  "MM", "M",  "DD", "D",  "dddd", "ddd", "dd",
                                      "d",    "HH", "H",    "hh",   "h",  "mm", "m",  "ss", "s",    "A",   "a",
                                      "ZZ",   "Z",  "GGGG", "gggg", "WW", "W",  "ww", "w",  "Q",    "Do"};
const std::vector<std::string> composites{"YYYY-MM-DD",      "dddd, MMMM Do YYYY",   "h:mm A",
                                          "[Q]Q YYYY",       "YYYY/MM/YYYY-MM-DD",   "DD.MM.YY HH:mm:ss",
                                          "[Week] ww, gggg", "MMM D, YYYY [at] H:mm"};

// Where the two differ, by locale: moment's "dd" is a two-letter day and "d" a number from 0
// (Sunday), its "a" is lower case and its "Z" of UTC is "+00:00"; "WW" and "W" are ISO weeks in
// moment but the locale's weeks here, which differ for the US ("GGGG", the ISO week's year, would
// too in the first and last days of some years, which these dates miss); German "Sep." is "Sept."
// here; French ordinals beyond the first have no "e" in moment.
const std::map<std::string, std::set<std::string>> recordedDifferences{
    {"en", {"dd", "d", "a", "Z", "WW", "W"}},
    {"de", {"dd", "d", "a", "Z", "MMM"}},
    {"fr", {"dd", "d", "a", "Z", "Do"}},
};
const std::map<std::string, std::string> icuLocales{{"en", "en_US"}, {"de", "de_DE"}, {"fr", "fr_FR"}};

TEST(MomentFormats, AgreeWithTheMomentPackageExceptWhereRecorded) {
    const auto modules = sourceRoot() / "third_party/node_modules";
    ASSERT_TRUE(fs::exists(modules / "moment")) << "run npm ci in third_party";

    std::mt19937_64 random(20240501);
    std::uniform_int_distribution<std::int64_t> seconds(0, 4'102'444'800);  // 1970 to 2100
    std::vector<std::int64_t> dates;
    for (int index = 0; index < 100; ++index) dates.push_back(seconds(random) * 1000);
    std::vector<std::string> formats = tokens;
    formats.insert(formats.end(), composites.begin(), composites.end());

    TemporaryDirectory folder;
    writeFile(folder / "input.json",
              nlohmann::json({{"locales", {"en", "de", "fr"}}, {"formats", formats}, {"dates", dates}}).dump());
    const std::string command =
        "node '" + (sourceRoot() / "packages/TovuCore/Tests/Vault/Reference/moment_formats.mjs").string() + "' '" +
        modules.string() + "' '" + (folder / "input.json").string() + "' '" + (folder / "output.json").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto moment = nlohmann::json::parse(readFile(folder / "output.json"));

    for (const auto& [locale, icuLocale] : icuLocales) {
        const TemplateContext context{"", Date(), platform::TimeZone::named("UTC"), icuLocale};
        std::set<std::string> differing;
        for (const auto& format : formats) {
            for (std::size_t index = 0; index < dates.size(); ++index) {
                const Date date = Date::fromUnix(static_cast<double>(dates[index]) / 1000);
                const std::string ours = TemplateRenderer::formatted(date, format, context);
                const std::string theirs = moment[locale][format][index];
                if (ours == theirs) continue;
                if (std::find(tokens.begin(), tokens.end(), format) != tokens.end()) {
                    if (differing.insert(format).second) {
                        std::cout << locale << " " << format << ": moment \"" << theirs << "\", ours \"" << ours
                                  << "\"\n";
                    }
                } else {
                    // A composite differs only through a recorded token.
                    const auto& recorded = recordedDifferences.at(locale);
                    EXPECT_TRUE(
                        std::any_of(recorded.begin(), recorded.end(),
                                    [&](const std::string& token) { return format.find(token) != std::string::npos; }))
                        << locale << " " << format << ": moment \"" << theirs << "\", ours \"" << ours << "\"";
                }
            }
        }
        EXPECT_EQ(differing, recordedDifferences.at(locale)) << locale;
    }
}

}  // namespace
}  // namespace tovu
