/*
 * Follows a daily note from its settings to its text. DailyNoteSettings::load picks a source from
 * the JSON files in the vault, and the tests write those files step by step, so many expectations
 * depend on what an earlier step left on disk. The resulting folder, format and template then go
 * to DailyNotes, which makes the note's relative path and fills its template. Days and times are
 * built in UTC with US English names, so results do not vary with the machine's own zone or
 * language.
 */
#include "TovuCore/Vault/DailyNotes.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;
using Source = DailyNoteSettings::Source;

// Shared by mayFirst and the calls under test, so the day that is built and the day that is named
// are taken in the same zone.
const platform::Calendar utc(platform::TimeZone::named("UTC"), "en_US");

// 2024-05-01 at the given time, UTC.
Date mayFirst(int hour = 0, int minute = 0) {
    return utc.date(2024, 5, 1)->addingSeconds(hour * 3600.0 + minute * 60.0);
}

struct DailyNotesTest : ::testing::Test {
    TemporaryDirectory vault;
};

// The built-in settings carry no template until "Templates/Daily Note.md" exists. Template paths
// are relative to the vault and written without ".md", and templateChoices leaves out files of
// other types, such as readme.txt.
TEST_F(DailyNotesTest, WithoutObsidianTheBuiltInDefaultsHoldAndFindTheirTemplate) {
    EXPECT_EQ(DailyNoteSettings::load(vault.path()), DailyNoteSettings::tovu());
    EXPECT_EQ(DailyNoteSettings::tovu(), DailyNoteSettings("Daily", "YYYY-MM-DD", std::nullopt, Source::tovu));
    writeFile(vault / "Templates/Daily Note.md", "# {{title}}");
    EXPECT_EQ(DailyNoteSettings::load(vault.path()).templatePath, "Templates/Daily Note");
    writeFile(vault / "Templates/Work/Standup.md", "");
    writeFile(vault / "Templates/readme.txt", "");
    EXPECT_EQ(DailyNoteSettings::templateChoices(vault.path()),
              (std::vector<std::string>{"Templates/Daily Note", "Templates/Work/Standup"}));
}

TEST_F(DailyNotesTest, ObsidiansDailyNotesFileGivesItsMembersCleaned) {
    // An empty object is enough to make Obsidian the source. The folder is then the vault's root,
    // not the built-in "Daily", while the format falls back to the usual one.
    writeFile(vault / ".obsidian/daily-notes.json", "{}");
    EXPECT_EQ(DailyNoteSettings::load(vault.path()),
              DailyNoteSettings("", "YYYY-MM-DD", std::nullopt, Source::obsidianDailyNotes));
    writeFile(vault / ".obsidian/daily-notes.json",
              R"({"folder": " Journal/", "format": " YYYY ", "template": "   "})");
    EXPECT_EQ(DailyNoteSettings::load(vault.path()),
              DailyNoteSettings("Journal", "YYYY", std::nullopt, Source::obsidianDailyNotes));
    // Members of the wrong type fall back one by one: the number and the array are passed over,
    // yet the template beside them is kept. A document that is not an object, as in the next step,
    // drops the whole source.
    writeFile(vault / ".obsidian/daily-notes.json", R"({"folder": 3, "format": ["x"], "template": "Templates/Day"})");
    EXPECT_EQ(DailyNoteSettings::load(vault.path()),
              DailyNoteSettings("", "YYYY-MM-DD", "Templates/Day", Source::obsidianDailyNotes));
    writeFile(vault / ".obsidian/daily-notes.json", "[1]");
    EXPECT_EQ(DailyNoteSettings::load(vault.path()).source, Source::tovu);
}

TEST_F(DailyNotesTest, ThePeriodicNotesPluginWinsOnlyWhenListedAndEnabled) {
    writeFile(vault / ".obsidian/daily-notes.json", R"({"folder": "Obsidian"})");
    writeFile(vault / ".obsidian/community-plugins.json", R"(["calendar", "periodic-notes"])");
    // Writes the plugin's data with the given raw JSON value for "enabled", then loads. The file
    // stays behind after the call.
    const auto periodic = [&](const std::string& enabled) {
        writeFile(vault / ".obsidian/plugins/periodic-notes/data.json",
                  R"({"daily": {"enabled": )" + enabled + R"(, "folder": "Periodic", "format": "YYYY/MM-DD"}})");
        return DailyNoteSettings::load(vault.path());
    };
    EXPECT_EQ(periodic("false").folder, "Obsidian");
    // Only the JSON value true enables the plugin. The string "true" does not, and the daily-notes
    // file is used in its place.
    EXPECT_EQ(periodic("\"true\"").folder, "Obsidian");
    EXPECT_EQ(periodic("true"),
              DailyNoteSettings("Periodic", "YYYY/MM-DD", std::nullopt, Source::obsidianPeriodicNotes));
    // The data file still says enabled from the last call, so only the list has changed. One
    // member that is not a string spoils the whole list, though "periodic-notes" is still in it.
    writeFile(vault / ".obsidian/community-plugins.json", R"(["calendar", 7, "periodic-notes"])");
    EXPECT_EQ(DailyNoteSettings::load(vault.path()).folder, "Obsidian");
}

TEST_F(DailyNotesTest, TheLayoutsTemplateReplacesAnyOtherInLoadOnly) {
    writeFile(vault / ".obsidian/daily-notes.json", R"({"template": "Templates/Obsidian"})");
    writeFile(vault / ".tovu/layout.json", R"({"dailyNoteTemplate": "Templates/Mine"})");
    EXPECT_EQ(DailyNoteSettings::load(vault.path()).templatePath, "Templates/Mine");
    // This variant still gives the template named by Obsidian's own file, which load hides once
    // the layout names one.
    EXPECT_EQ(DailyNoteSettings::loadIgnoringTovuTemplate(vault.path()).templatePath, "Templates/Obsidian");
}

TEST_F(DailyNotesTest, ATemplateFromTheSettingsMustStayInsideTheVault) {
    TemporaryDirectory outside;
    writeFile(outside / "Secret.md", "not for the vault");
    fs::create_directory_symlink(outside.path(), vault / "Link");
    // These are refused from the text alone while loading. " /abs " is trimmed first and so counts
    // as absolute, and "Templates/../../Outside" climbs out although it begins inside.
    for (const char* named : {"/etc/passwd", "../Outside", "Templates/../../Outside", " /abs "}) {
        writeFile(vault / ".obsidian/daily-notes.json", nlohmann::json({{"template", named}}).dump());
        EXPECT_EQ(DailyNoteSettings::load(vault.path()).templatePath, std::nullopt) << named;
    }
    // Nothing in the text "Link/Secret" leaves the vault; only following the link shows it.
    // templateURL therefore has to check the resolved place, and initialText then starts the note
    // empty instead of copying the outside file.
    const DailyNoteSettings linked("Daily", "YYYY-MM-DD", "Link/Secret", Source::obsidianDailyNotes);
    EXPECT_EQ(linked.templateURL(vault.path()), std::nullopt);
    EXPECT_EQ(DailyNotes::initialText(mayFirst(), linked, vault.path(), mayFirst(), utc), "");

    // ".md" is added unless the path already ends in it, in either case. The file need not exist
    // for a URL to be given.
    EXPECT_EQ(DailyNoteSettings("", "", "Templates/Daily", Source::tovu).templateURL(vault.path()),
              vault / "Templates/Daily.md");
    EXPECT_EQ(DailyNoteSettings("", "", "Templates/Daily.MD", Source::tovu).templateURL(vault.path()),
              vault / "Templates/Daily.MD");
}

// Each part is trimmed, and empty and "." parts are dropped, so "a/./b" becomes "a/b". ".." is
// kept on purpose of the result: relativePath can then refuse "../Outside" instead of quietly
// using "Outside".
TEST_F(DailyNotesTest, FoldersAreNormalized) {
    const std::pair<const char*, const char*> cases[] = {
        {" /Journal/ Daily /", "Journal/Daily"},
        {"./", ""},
        {"a/./b", "a/b"},
        {"../Outside", "../Outside"},
        {"\tTabs\t/x", "Tabs/x"},
        {"", ""},
    };
    for (const auto& [folder, normalized] : cases) {
        EXPECT_EQ(DailyNoteSettings::normalizedFolder(folder), normalized) << folder;
    }
}

TEST_F(DailyNotesTest, TheDayNamesTheNotesPathOrTheFormatIsUnusable) {
    EXPECT_EQ(DailyNotes::relativePath(mayFirst(), DailyNoteSettings::tovu(), utc), "Daily/2024-05-01.md");
    // Slashes in the format make folders, and 23:00 still belongs to the same day in the calendar
    // passed in.
    EXPECT_EQ(DailyNotes::relativePath(mayFirst(23),
                                       DailyNoteSettings("Journal", "YYYY/MM/YYYY-MM-DD", {}, Source::tovu), utc),
              "Journal/2024/05/2024-05-01.md");
    EXPECT_EQ(
        DailyNotes::relativePath(mayFirst(), DailyNoteSettings("Daily", "dddd, MMMM Do YYYY", {}, Source::tovu), utc),
        "Daily/Wednesday, May 1st 2024.md");
    // In order: a folder outside the vault, a hidden file name from bracketed literal text, a
    // token with no equivalent, and a name made of nothing but a separator. The error reports the
    // format even in the first case, where the folder is the cause.
    const DailyNoteSettings unusable[] = {
        DailyNoteSettings("../Outside", "YYYY-MM-DD", {}, Source::tovu),
        DailyNoteSettings("", "[.hidden]", {}, Source::tovu),
        DailyNoteSettings("Daily", "YYYY X", {}, Source::tovu),
        DailyNoteSettings("", "[/]", {}, Source::tovu),
    };
    for (const auto& settings : unusable) {
        try {
            DailyNotes::relativePath(mayFirst(), settings, utc);
            ADD_FAILURE() << settings.format;
        } catch (const DailyNoteError& error) {
            EXPECT_EQ(error.format(), settings.format);
            EXPECT_EQ(std::string(error.what()),
                      "The daily note format \u201c" + settings.format + "\u201d does not make a usable file name.");
        }
    }
}

TEST_F(DailyNotesTest, TheTemplateIsRenderedForTheDayAtThePresentTime) {
    // Names are matched here without regard to case or inner spaces. The present time passed below
    // is 4 May, 09:30: the day words still count from 1 May, and only {{time}} uses the 09:30.
    const std::string text = "# {{title}}\n({{ DATE }})\n[[{{yesterday}}]] [[{{Tomorrow}}]]\n{{time}}";
    EXPECT_EQ(
        DailyNotes::render(text, mayFirst(), DailyNoteSettings::tovu(), mayFirst(9, 30).addingSeconds(86400 * 3), utc),
        "# 2024-05-01\n(2024-05-01)\n[[2024-04-30]] [[2024-05-02]]\n09:30");

    // With a slash in the format, {{title}} is just the last part, "05-01", as in the note's file
    // name, while {{date}} and {{yesterday}} keep the whole "2024/05-01" form.
    const DailyNoteSettings nested("", "YYYY/MM-DD", {}, Source::tovu);
    EXPECT_EQ(DailyNotes::relativePath(mayFirst(), nested, utc), "2024/05-01.md");
    EXPECT_EQ(DailyNotes::render("{{title}} {{date}} {{yesterday}}", mayFirst(), nested, mayFirst(), utc),
              "05-01 2024/05-01 2024/04-30");
    // Values go in literally, and a refused format empties them.
    EXPECT_EQ(DailyNotes::render("{{date}}", mayFirst(), DailyNoteSettings("", "[$1 \\0]YYYY", {}, Source::tovu),
                                 mayFirst(), utc),
              "$1 \\02024");
    // relativePath throws for this same format; render does not, and leaves the text around the
    // placeholders in place.
    EXPECT_EQ(DailyNotes::render("<{{date}}|{{title}}>", mayFirst(), DailyNoteSettings("", "YYYY X", {}, Source::tovu),
                                 mayFirst(), utc),
              "<|>");
    // The template's own placeholders are filled at the day with the present time of day.
    EXPECT_EQ(DailyNotes::render("{{date:dddd, MMMM Do YYYY}} {{time:h:mm A}}", mayFirst(), DailyNoteSettings::tovu(),
                                 mayFirst(14, 5).addingSeconds(-86400), utc),
              "Wednesday, May 1st 2024 2:05 PM");
}

}  // namespace
}  // namespace tovu
