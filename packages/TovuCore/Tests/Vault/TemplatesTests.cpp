/*
 * Covers where templates are found and how their placeholders are filled. TemplateConfiguration
 * cleans a folder name, loads and saves it as JSON, and resolves it against a vault, and its
 * listing and contains follow from that folder; the vaults used here hold links, hidden files and
 * cloud placeholders to show what is left out. TemplateRenderer turns moment-style formats into
 * text for a TemplateContext, which supplies title, date, zone and locale. Its render leaves a
 * placeholder it cannot fill as written, while formatted throws for the same format.
 */
#include "TovuCore/Vault/TemplateConfiguration.h"
#include "TovuCore/Vault/TemplateRenderer.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Outer white space is trimmed, but a malformed path is refused, not repaired: "Templates/" and
// "./Templates" give no folder, unlike DailyNoteSettings::normalizedFolder, which would clean
// them. ".tovu" and what lies below it are refused by exact case, so ".Tovu" passes, and other
// hidden folders are allowed.
TEST(TemplateConfiguration, FolderSanitizing) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" Templates ", "Templates"},
        {"Notes/Templates", "Notes/Templates"},
        {"/Templates", std::nullopt},
        {"Templates/", std::nullopt},
        {"a//b", std::nullopt},
        {"./Templates", std::nullopt},
        {"../Templates", std::nullopt},
        {".tovu", std::nullopt},
        {".tovu/templates", std::nullopt},
        {".obsidian/templates", ".obsidian/templates"},
        {".Tovu", ".Tovu"},
        {" \n", std::nullopt},
    };
    for (const auto& [folder, expected] : cases) EXPECT_EQ(TemplateConfiguration(folder).folder(), expected) << folder;
    EXPECT_EQ(TemplateConfiguration(std::nullopt).folder(), std::nullopt);
}

// No folder and an unreadable setting are different results. An object without "folder", or with
// one that sanitizing refuses, means no folder; a missing file, text that is not JSON or a value
// of the wrong type brings back the default "Templates".
TEST(TemplateConfiguration, LoadAndSave) {
    TemporaryDirectory vault;
    EXPECT_EQ(TemplateConfiguration::load(vault.path()).folder(), "Templates");
    const fs::path file = TemplateConfiguration::configurationURL(vault.path());
    writeFile(file, "{}");
    EXPECT_EQ(TemplateConfiguration::load(vault.path()).folder(), std::nullopt);
    writeFile(file, R"({"folder": 3})");
    EXPECT_EQ(TemplateConfiguration::load(vault.path()).folder(), "Templates");
    writeFile(file, R"({"folder": "../x"})");
    EXPECT_EQ(TemplateConfiguration::load(vault.path()).folder(), std::nullopt);
    writeFile(file, "not json");
    EXPECT_EQ(TemplateConfiguration::load(vault.path()).folder(), "Templates");

    TemporaryDirectory fresh;
    TemplateConfiguration::save(TemplateConfiguration(std::nullopt), fresh.path());
    // "{}" records the choice of no folder. Without a file, load would return "Templates" again
    // and the choice would be lost.
    EXPECT_EQ(readFile(TemplateConfiguration::configurationURL(fresh.path())), "{}");
    EXPECT_EQ(TemplateConfiguration::load(fresh.path()).folder(), std::nullopt);
    TemplateConfiguration::save(TemplateConfiguration("Notes/Templates"), fresh.path());
    EXPECT_EQ(TemplateConfiguration::load(fresh.path()), TemplateConfiguration("Notes/Templates"));
}

TEST(TemplateConfiguration, ListsMarkdownTemplatesInsideTheVault) {
    TemporaryDirectory vault;
    // Meeting.md exists both as a file and as a placeholder and must be listed once. Standup
    // exists only as a placeholder and is listed under the name it stands for. The dot names cover
    // a hidden file and a file below a hidden folder.
    for (const char* file : {"Templates/Meeting.md", "Templates/sub/Weekly.MD", "Templates/note 10.md",
                             "Templates/note 2.md", "Templates/.Scratch.md", "Templates/.archive/Old.md",
                             "Templates/readme.txt", "Templates/.Standup.md.icloud", "Templates/.Meeting.md.icloud"}) {
        writeFile(vault / file, "");
    }
    TemporaryDirectory outside;
    writeFile(outside / "Leak.md", "");
    fs::create_symlink(outside / "Leak.md", vault / "Templates" / "Leak.md");
    fs::create_directory_symlink(outside.path(), vault / "Templates" / "linked");

    const TemplateConfiguration configuration = TemplateConfiguration::defaultConfiguration();
    const fs::path root = vault / "Templates";
    // Order ignores case and compares digits as numbers, so "note 2" comes before "note 10" and
    // "Standup" before "sub". The extension also matches in either case, and neither the linked
    // file nor the linked folder adds an entry.
    EXPECT_EQ(configuration.markdownTemplateURLs(vault.path()),
              (std::vector<fs::path>{root / "Meeting.md", root / "note 2.md", root / "note 10.md", root / "Standup.md",
                                     root / "sub/Weekly.MD"}));
    EXPECT_TRUE(configuration.hasMarkdownTemplates(vault.path()));
    // contains follows the same rules as the listing: what the listing leaves out, by extension,
    // link or place, is not contained either.
    EXPECT_TRUE(configuration.contains(root / "sub/Weekly.MD", vault.path()));
    EXPECT_FALSE(configuration.contains(root / "readme.txt", vault.path()));
    EXPECT_FALSE(configuration.contains(root / "Leak.md", vault.path()));
    EXPECT_FALSE(configuration.contains(vault / "Other.md", vault.path()));

    // Without a folder the listing is empty; it does not fall back to the vault's root.
    const TemplateConfiguration none(std::nullopt);
    EXPECT_TRUE(none.markdownTemplateURLs(vault.path()).empty());
    EXPECT_FALSE(none.hasMarkdownTemplates(vault.path()));
    EXPECT_EQ(none.directoryURL(vault.path()), std::nullopt);
}

TEST(TemplateConfiguration, TheFolderMustStayInsideTheVault) {
    TemporaryDirectory vault;
    TemporaryDirectory outside;
    writeFile(outside / "Away.md", "");
    writeFile(vault / "Real" / "Inside.md", "");
    fs::create_directory_symlink(outside.path(), vault / "Outside");
    fs::create_directory_symlink(vault / "Real", vault / "Alias");
    fs::create_directory_symlink(vault.path(), vault / "Self");

    // The name "Outside" is well formed, so the refusal comes from resolving the link. "Self"
    // leads to the vault's root, which is refused too: the folder has to lie below the root.
    EXPECT_EQ(TemplateConfiguration("Outside").directoryURL(vault.path()), std::nullopt);
    EXPECT_TRUE(TemplateConfiguration("Outside").markdownTemplateURLs(vault.path()).empty());
    EXPECT_EQ(TemplateConfiguration("Self").directoryURL(vault.path()), std::nullopt);
    // A link that stays inside is accepted and comes back as the folder it leads to, so its one
    // template is listed.
    EXPECT_EQ(TemplateConfiguration("Alias").directoryURL(vault.path()), fs::canonical(vault / "Real"));
    EXPECT_EQ(TemplateConfiguration("Alias").markdownTemplateURLs(vault.path()).size(), 1u);

    // The opposite direction, from a directory to the name to store. The trailing separator that
    // the empty part adds is ignored, and the vault itself or a place outside it gives nothing.
    EXPECT_EQ(TemplateConfiguration::relativeFolder(vault / "Real" / "", vault.path()), "Real");
    EXPECT_EQ(TemplateConfiguration::relativeFolder(vault / "Outside", vault.path()), std::nullopt);
    EXPECT_EQ(TemplateConfiguration::relativeFolder(vault.path(), vault.path()), std::nullopt);
    EXPECT_EQ(TemplateConfiguration::relativeFolder(outside.path(), vault.path()), std::nullopt);
    EXPECT_EQ(TemplateConfiguration::relativeFolder(vault / ".tovu" / "t", vault.path()), std::nullopt);
}

TEST(TemplateRenderer, FillsPlaceholders) {
    const TemplateContext context{.title = "Idea",
                                  .date = Date::fromUnix(1714572300),  // 2024-05-01 14:05 UTC
                                  .timeZone = platform::TimeZone::named("UTC"),
                                  .locale = "en_US"};
    // Brackets hold literal text, so "[Q]Q" is the letter Q followed by the quarter, 2 for May.
    // Names must be lower case here, unlike in DailyNotes::render, and {{title}} ignores a format
    // after its colon. An empty, unknown or unclosed format leaves just that placeholder as
    // written, and the others around it are still filled.
    const std::pair<std::string, std::string> cases[] = {
        {"{{title}}", "Idea"},
        {"{{date}}", "2024-05-01"},
        {"{{time}}", "14:05"},
        {"{{date:dddd, MMMM Do YYYY}}", "Wednesday, May 1st 2024"},
        {"{{time:h:mm A}}", "2:05 PM"},
        {"{{date:[Q]Q}}", "Q2"},
        {"{{date:[Today is] dddd}}", "Today is Wednesday"},
        {"{{date:[o'clock]}}", "o'clock"},
        {"{{title:ignored}} {{Title}} {{DATE}} {{date:}}", "Idea {{Title}} {{DATE}} {{date:}}"},
        {"{{date:YYYY X}} {{title}} {{date:[open}}", "{{date:YYYY X}} Idea {{date:[open}}"},
        {"# {{title}}\n{{date:YYYY-MM-DD}} {{time}}", "# Idea\n2024-05-01 14:05"},
        {"{{date:Z}} {{date:ZZ}}", "Z +0000"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(TemplateRenderer::render(text, context), expected) << text;

    TemplateContext berlin = context;
    berlin.timeZone = platform::TimeZone::named("Europe/Berlin");
    // The instant is the same, 14:05 UTC, read two hours later in Berlin's summer time. "Z" writes
    // an offset here, but the letter Z for UTC, as in the last case above.
    EXPECT_EQ(TemplateRenderer::formatted(context.date, "HH:mm Z", berlin), "16:05 +02:00");
    berlin.locale = "de_DE";
    EXPECT_EQ(TemplateRenderer::formatted(context.date, "dddd Do", berlin), "Mittwoch 1.");
    EXPECT_EQ(TemplateRenderer::formatted(context.date, "", context), "");
}

TEST(TemplateRenderer, RefusesFormatsWithoutAnEquivalent) {
    const TemplateContext context{
        .title = "", .date = Date::fromUnix(0), .timeZone = platform::TimeZone::named("UTC"), .locale = "en_US"};
    // Each pair is a format and the part the error names. "Do" is handled apart from the text
    // around it, so "Do k" reports only " k", the rest after the ordinal; the others are reported
    // whole.
    const std::pair<std::string, std::string> refused[] = {
        {"YYY", "YYY"}, {"YYYY X", "YYYY X"}, {"[open", "[open"}, {"Do k", " k"}, {"D\u00e9", "D\u00e9"},
    };
    for (const auto& [format, segment] : refused) {
        try {
            TemplateRenderer::formatted(context.date, format, context);
            // Reached only when nothing was thrown. ADD_FAILURE, unlike FAIL, does not return, so
            // the remaining formats are still tried.
            ADD_FAILURE() << format << " was accepted";
        } catch (const TemplateRenderer::RenderError& error) {
            EXPECT_EQ(error.invalidFormat(), segment) << format;
            EXPECT_EQ(std::string(error.what()),
                      "\u201C" + segment + "\u201D is not a supported template date or time format.");
        }
    }
    // Five letters are accepted and give the narrow month name, J for January 1970.
    EXPECT_EQ(TemplateRenderer::formatted(Date::fromUnix(0), "MMMMM", context), "J");
}

}  // namespace
}  // namespace tovu
