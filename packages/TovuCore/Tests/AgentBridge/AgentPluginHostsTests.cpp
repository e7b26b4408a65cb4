/*
 * Drives the plug-in installer against the command lines of its two hosts, claude and codex, and
 * checks the commands it sends, the status it reads back and the failures it throws. Hosts links a
 * fake program under both names in a temporary home folder; the fake takes its behaviour from
 * config.json and logs its calls in calls.jsonl. A test therefore configures the fake, runs a step
 * and then takes the calls. Status queries are logged as well, so the log is emptied before a step
 * whose calls are compared. The last test repeats the main steps with the real programs where they
 * are at hand.
 */
#include "TovuCore/AgentBridge/AgentPluginInstaller.h"

#include "PluginKitFixture.h"
#include "TovuTestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Host = AgentPluginInstaller::Host;
using Status = AgentPluginInstaller::Status;
using Calls = std::vector<std::vector<std::string>>;

// The kit, state and home folders, with the fake command line linked as both hosts in
// ~/.local/bin and HOME pointing at the home folder (the fakes keep their logs there).
struct Hosts : testing::PluginKitSetup {
    // The base is built before this member, so home already has its value here.
    testing::ScopedEnvironment environment{{{"HOME", home.string()}}};

    // Without links ~/.local/bin is not even created, which suits tests for missing hosts and
    // tests that put other programs there.
    explicit Hosts(bool link = true) {
        if (link) {
            fs::create_directories(home / ".local/bin");
            for (Host host : AgentPluginInstaller::allHosts) {
                // One program serves both hosts, and the name of the link is what differs between
                // the two.
                fs::create_symlink(TOVU_FAKE_AGENT_CLI, home / ".local/bin" / AgentPluginInstaller::hostID(host));
            }
        }
    }

    // For claude this is .fake-claude in the home folder. The folder is absent until configure()
    // or a run of the fake makes it, so its absence shows that nothing ran.
    fs::path fakeFolder(Host host) const { return home / (".fake-" + std::string(AgentPluginInstaller::hostID(host))); }

    // Replaces the whole configuration, so a failure or hang set earlier is gone unless it is
    // given again. An empty object brings back the normal behaviour.
    void configure(Host host, const nlohmann::json& config) const {
        fs::create_directories(fakeFolder(host));
        testing::writeFile(fakeFolder(host) / "config.json", config.dump());
    }

    // The argument vectors the fake was called with since the last look, and forgets them.
    Calls takeCalls(Host host) const {
        Calls calls;
        // One line holds one call as a JSON array of strings, in the order of the calls. Without a
        // log the stream does not open, the loop ends at once and the result is empty; removing a
        // file that is not there is no error either.
        std::ifstream in(fakeFolder(host) / "calls.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
        }
        fs::remove(fakeFolder(host) / "calls.jsonl");
        return calls;
    }
};

// The query that begins an install and that a status is read from. In an install its answer
// decides between the steps for a fresh plug-in and those for a present one.
const std::vector<std::string> list = {"plugin", "list", "--json"};

TEST(AgentPluginHostsTest, InstallsFreshAndOverAPresentPluginWithEachHostsCommands) {
    Hosts hosts;
    AgentPluginInstaller installer = hosts.installer();
    const std::string marketplace = installer.marketplaceURL().string();
    struct Case {
        Host host;
        Calls fresh;
        Calls present;
    };
    // Both hosts get the marketplace registered again even when the plug-in is present. After that
    // claude refreshes the marketplace and has an update command of its own, while codex is
    // brought up to date by removing the plug-in and adding it again.
    const Case cases[] = {
        {Host::claude,
         {list,
          {"plugin", "marketplace", "add", marketplace},
          {"plugin", "marketplace", "update", "tovu"},
          {"plugin", "install", "tovu@tovu"}},
         {list,
          {"plugin", "marketplace", "add", marketplace},
          {"plugin", "marketplace", "update", "tovu"},
          {"plugin", "update", "tovu@tovu"}}},
        {Host::codex,
         {list, {"plugin", "marketplace", "add", marketplace}, {"plugin", "add", "tovu@tovu"}},
         {list,
          {"plugin", "marketplace", "add", marketplace},
          {"plugin", "remove", "tovu@tovu"},
          {"plugin", "add", "tovu@tovu"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AgentPluginInstaller::hostID(c.host));
        EXPECT_EQ(installer.commandLine(c.host), hosts.home / ".local/bin" / AgentPluginInstaller::hostID(c.host));
        EXPECT_EQ(installer.status(c.host), Status::notInstalled());
        // Drops the listing that the status check just ran; otherwise it would stand in front of
        // the install's own calls.
        hosts.takeCalls(c.host);

        installer.install(c.host);
        EXPECT_EQ(hosts.takeCalls(c.host), c.fresh);
        EXPECT_EQ(installer.status(c.host), Status::installed(installer.currentVersion()));
        // The status check logged another listing, which must not be counted with the second
        // install.
        hosts.takeCalls(c.host);

        installer.install(c.host);
        EXPECT_EQ(hosts.takeCalls(c.host), c.present);
        EXPECT_EQ(installer.status(c.host), Status::installed(installer.currentVersion()));
    }

    // A changed kit makes the installed plug-in outdated until it is installed again.
    const std::string before = installer.currentVersion();
    testing::writeFile(hosts.kit / "tovu/skills/notes/SKILL.md", "a new skill");
    // The outdated status carries the version that is still installed, not the new one from the
    // kit.
    EXPECT_EQ(installer.status(Host::claude), Status::outdated(before));
    installer.install(Host::claude);
    EXPECT_EQ(installer.status(Host::claude), Status::installed(installer.currentVersion()));
}

TEST(AgentPluginHostsTest, StatusReadsEachHostsListing) {
    struct Case {
        const char* name;
        Host host;
        nlohmann::json config;
        std::optional<std::string> listed;  // none: notInstalled; else outdated unless "current"
    };
    // Leaves the listing itself as it is, so the text in front of the JSON is the one difference:
    // it has to be skipped for an array and for an object alike.
    const nlohmann::json banner = {{"banner", "Checking for updates… done"}};
    // An entry is recognised by "id" in claude's array and by "pluginId" in the "installed" list
    // of codex's object, and neither form is accepted from the other host. A version that is not
    // text counts as an empty one, which makes the plug-in outdated. One entry that is not an
    // object spoils the whole listing, even with the plug-in's own entry before it, and the result
    // is the same as for broken JSON or a failing command: not installed.
    const Case cases[] = {
        {"a banner before the array", Host::claude, banner, "current"},
        {"a banner before the object", Host::codex, banner, "current"},
        {"another version",
         Host::claude,
         {{"listing", R"([{"id":"other@x"},{"id":"tovu@tovu","version":"1.0"}])"}},
         "1.0"},
        {"no text version", Host::claude, {{"listing", R"([{"id":"tovu@tovu","version":3}])"}}, ""},
        {"codex's other version",
         Host::codex,
         {{"listing", R"({"installed":[{"pluginId":"tovu@tovu","version":"0.9"}]})"}},
         "0.9"},
        {"codex's listing as an array",
         Host::codex,
         {{"listing", R"([{"pluginId":"tovu@tovu","version":"0.9"}])"}},
         std::nullopt},
        {"claude's identifier under codex's name",
         Host::claude,
         {{"listing", R"([{"pluginId":"tovu@tovu"}])"}},
         std::nullopt},
        {"a non-object among the entries",
         Host::claude,
         {{"listing", R"([{"id":"tovu@tovu","version":"1"},2])"}},
         std::nullopt},
        {"not JSON", Host::claude, {{"listing", "[{\"id\":"}}, std::nullopt},
        {"no JSON at all", Host::codex, {{"listing", "nothing installed"}}, std::nullopt},
        {"the listing fails", Host::claude, {{"fail", {"plugin list --json"}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New folders for each case, so neither the configuration nor the installed plug-in
        // carries over.
        Hosts hosts;
        AgentPluginInstaller installer = hosts.installer();
        // The plug-in is really installed before the listing is altered, so a case that expects
        // notInstalled shows that the listing decides. The configuration must come second, since
        // an install reads the listing too.
        installer.install(c.host);
        hosts.configure(c.host, c.config);
        // The test for an empty optional comes first because the other branches read its value.
        // "1.0" becomes outdated with version 1.0, and "current" becomes installed with the kit's
        // version.
        Status expected = !c.listed                ? Status::notInstalled()
                          : *c.listed == "current" ? Status::installed(installer.currentVersion())
                                                   : Status::outdated(*c.listed);
        EXPECT_EQ(installer.status(c.host), expected);
    }
}

TEST(AgentPluginHostsTest, FailingStepsAndRemoval) {
    Hosts hosts;
    AgentPluginInstaller installer = hosts.installer();
    // Both hosts start with the plug-in present, so the installs of claude below take the update
    // path; that is why the step made to fail is "plugin update" and not "plugin install".
    installer.install(Host::claude);
    installer.install(Host::codex);
    // A failing registration does not stop an install; a failing install step does.
    hosts.configure(Host::claude, {{"fail", {"plugin marketplace add " + installer.marketplaceURL().string()}}});
    installer.install(Host::claude);
    EXPECT_EQ(installer.status(Host::claude).kind, Status::Kind::installed);
    hosts.configure(Host::claude, {{"fail", {"plugin update tovu@tovu"}}});
    hosts.takeCalls(Host::claude);
    try {
        installer.install(Host::claude);
        // FAIL returns from the test and does not throw, so the handler below cannot mistake it
        // for the expected failure.
        FAIL() << "a failing update succeeded";
    } catch (const AgentPluginInstaller::Failure& failure) {
        // The command is given with the host's short name in place of the program's full path, and
        // the description is what the program printed.
        EXPECT_EQ(failure.command(), "claude plugin update tovu@tovu");
        EXPECT_EQ(failure.description(),
                  "checking plugin update tovu@tovu\nerror: plugin update tovu@tovu was refused");
    }
    hosts.configure(Host::claude, nlohmann::json::object());

    for (Host host : AgentPluginInstaller::allHosts) {
        hosts.takeCalls(host);
        installer.remove(host);
        // The hosts differ in the word for removing a plug-in; the marketplace is removed with the
        // same command in both, after the plug-in that came from it.
        const char* verb = host == Host::claude ? "uninstall" : "remove";
        EXPECT_EQ(hosts.takeCalls(host),
                  (Calls{{"plugin", verb, "tovu@tovu"}, {"plugin", "marketplace", "remove", "tovu"}}));
        EXPECT_EQ(installer.status(host), Status::notInstalled());
        // Removing what is not there fails with the whole command line and the program's last lines.
        try {
            installer.remove(host);
            FAIL() << "removed twice";
        } catch (const AgentPluginInstaller::Failure& failure) {
            // It is the plug-in step that is reported, the first of the two.
            EXPECT_EQ(failure.command(),
                      std::string(AgentPluginInstaller::hostID(host)) + " plugin " + verb + " tovu@tovu");
            EXPECT_EQ(failure.description(), "error: tovu@tovu is not installed");
        }
    }
}

TEST(AgentPluginHostsTest, HostsOutsideTheCandidatesAreUnavailable) {
    Hosts hosts(/*link=*/false);
    // On the search path only: not found.
    fs::create_directories(hosts.folder / "path bin");
    fs::create_symlink(TOVU_FAKE_AGENT_CLI, hosts.folder / "path bin/claude");
    // The programs' usual folders stay on the path, so the claude linked above could be started by
    // name. The installer still has to report it as unavailable, since it looks in its own
    // candidate places.
    testing::ScopedEnvironment path({{"PATH", (hosts.folder / "path bin").string() + ":/usr/bin:/bin"}});
    AgentPluginInstaller installer = hosts.installer();
    for (Host host : AgentPluginInstaller::allHosts) {
        const std::string id(AgentPluginInstaller::hostID(host));
        SCOPED_TRACE(id);
        EXPECT_FALSE(installer.commandLine(host));
        EXPECT_EQ(installer.status(host), Status::unavailable());
        // Without the host there is nothing to remove and the call returns quietly, whereas a host
        // that is present but lacks the plug-in makes it throw.
        EXPECT_NO_THROW(installer.remove(host));
        try {
            installer.install(host);
            FAIL() << "installed into a missing host";
        } catch (const AgentPluginInstaller::Failure& failure) {
            // No command was run, so the failure names just the host and the sentence is the
            // installer's own.
            EXPECT_EQ(failure.command(), id);
            EXPECT_EQ(failure.description(), id + " is not on this Mac.");
        }
        EXPECT_FALSE(fs::exists(hosts.fakeFolder(host)));  // nothing ran
    }
    // A candidate that is not executable does not count either.
    testing::writeFile(hosts.home / ".local/bin/codex", "#!/bin/sh\n");
    EXPECT_EQ(installer.status(Host::codex), Status::unavailable());
}

TEST(AgentPluginHostsTest, AHangingCommandDidNotFinish) {
    Hosts hosts;
    AgentPluginInstaller installer = hosts.installer(
        hosts.helper, hosts.kit, [](const fs::path& executable, const std::vector<std::string>& arguments) {
            // This runner takes the place of the usual one so that a hanging command holds the
            // test up for a fraction of a second. The same limit applies to the other calls of the
            // fake, which have to finish within 300 ms.
            platform::ProcessRunOptions options;
            options.timeLimit = std::chrono::milliseconds(300);
            options.killGrace = std::chrono::milliseconds(300);
            return platform::runProcess(executable, arguments, options);
        });
    // The listing and the marketplace steps before it still answer, so the failure names the step
    // that hung.
    hosts.configure(Host::claude, {{"hang", {"plugin install tovu@tovu"}}});
    try {
        installer.install(Host::claude);
        FAIL() << "a hanging install succeeded";
    } catch (const AgentPluginInstaller::Failure& failure) {
        EXPECT_EQ(failure.description(), "claude plugin install tovu@tovu did not finish.");
    }
    hosts.configure(Host::claude, {{"hang", {"plugin list --json"}}});
    // A listing that does not finish is treated like one that fails: the status falls back to not
    // installed and nothing is thrown.
    EXPECT_EQ(installer.status(Host::claude), Status::notInstalled());
}

// The real claude and codex programs, where TOVU_REAL_AGENT_BIN names a folder holding both (npm's
// @anthropic-ai/claude-code and @openai/codex run offline for what is checked here): the fakes
// above only show that we send the commands we mean to, not that the programs accept them. The
// real helper is linked, so claude's health check starts `tovu mcp` and sees it answer.
TEST(AgentPluginHostsTest, TheRealProgramsAcceptEveryStepAndConnectToTheHelper) {
    const char* bin = std::getenv("TOVU_REAL_AGENT_BIN");
    // The null check must come first, as a path cannot be made from a null pointer. Both programs
    // are needed, because the loops below go through both hosts.
    if (bin == nullptr || !fs::exists(fs::path(bin) / "claude") || !fs::exists(fs::path(bin) / "codex")) {
        GTEST_SKIP() << "TOVU_REAL_AGENT_BIN does not name a folder with claude and codex";
    }
    // The links to the fakes are left out because the real programs take the same names, and
    // creating a link over an existing one fails.
    Hosts hosts(/*link=*/false);
    fs::create_directories(hosts.home / ".local/bin");
    for (Host host : AgentPluginInstaller::allHosts) {
        const std::string id(AgentPluginInstaller::hostID(host));
        fs::create_symlink(fs::path(bin) / id, hosts.home / ".local/bin" / id);
    }
    // codex keeps its state beside the home folder's other files only when told where.
    testing::ScopedEnvironment codexHome({{"CODEX_HOME", (hosts.home / ".codex").string()}});
    fs::create_directories(hosts.home / ".codex");
    AgentPluginInstaller installer = hosts.installer(TOVU_HELPER_PROGRAM, hosts.kit);

    for (Host host : AgentPluginInstaller::allHosts) {
        SCOPED_TRACE(AgentPluginInstaller::hostID(host));
        EXPECT_EQ(installer.status(host), Status::notInstalled());
        ASSERT_NO_THROW(installer.install(host));
        const std::string first = installer.currentVersion();
        EXPECT_EQ(installer.status(host), Status::installed(first));
    }

    // Run from the home folder through the same link the installer uses. Error output is joined to
    // the rest, so that a failure prints everything the program said.
    const std::string health =
        testing::shellOutput("cd " + testing::shellQuoted(hosts.home) + " && " +
                             testing::shellQuoted(hosts.home / ".local/bin/claude") + " mcp list 2>&1");
    // The path is that of the helper as installed under the base folder, so the check covers the
    // link and not just the program behind it.
    EXPECT_NE(health.find("plugin:tovu:tovu: " + (hosts.base / "bin/tovu").string() + " mcp - \u2714 Connected"),
              std::string::npos)
        << health;

    // A changed kit is a new version: each program lists the old one until the plug-in is updated.
    const std::string before = installer.currentVersion();
    testing::writeFile(hosts.kit / "tovu/skills/notes/SKILL.md", "Notes, changed.\n");
    const std::string after = installer.prepare();
    // If the versions were equal, the outdated checks below could not tell the old plug-in from
    // the new one.
    ASSERT_NE(after, before);
    for (Host host : AgentPluginInstaller::allHosts) {
        SCOPED_TRACE(AgentPluginInstaller::hostID(host));
        // Still holds for the second host after the first was updated and cleared, since each host
        // keeps its own installed copy.
        EXPECT_EQ(installer.status(host), Status::outdated(before));
        ASSERT_NO_THROW(installer.install(host));
        EXPECT_EQ(installer.status(host), Status::installed(after));
        ASSERT_NO_THROW(installer.remove(host));
        EXPECT_EQ(installer.status(host), Status::notInstalled());
    }
}

}  // namespace
}  // namespace tovu
