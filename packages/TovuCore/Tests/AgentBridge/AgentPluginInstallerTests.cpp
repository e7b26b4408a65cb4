/*
 * Each test builds a temporary kit, helper program and state folder through PluginKitSetup, runs a
 * real AgentPluginInstaller on them and checks what lands on disk. The checks lean on outside
 * programs (python3, jq, unzip, zipinfo, diff), so that the installer's results are not judged by
 * its own code. Installers made from one setup share its state folder, which is how a test lets a
 * second helper or a changed kit act on what an earlier preparation left. Tests of failure record
 * a listing of the prepared plugin folder first and compare it afterwards. The last two tests put
 * the same preparation under a concurrent reader and under SIGKILL.
 */
#include "TovuCore/AgentBridge/AgentPluginInstaller.h"

#include "PluginKitFixture.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/FileAccessOverride.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Uses lstat, not stat, so the number is that of the link itself. Following the link would give
// the helper's inode, which stays the same even when the link is replaced. If lstat fails, the
// expectation is recorded and the zeroed struct gives 0.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_ino;
}

// Lists names directly in the state folder that begin with "plugin-"; the finished folder is
// called "plugin", without the hyphen, and so is not counted. A missing state folder gives an
// empty list, because the iterator takes an error code instead of throwing.
std::vector<std::string> stagingFolders(const fs::path& base) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("plugin-")) {
            found.push_back(name);
        }
    }
    return found;
}

TEST(AgentPluginInstallerTest, VersionIsTheManifestsAndADigestPythonRecomputes) {
    testing::PluginKitSetup setup;
    AgentPluginInstaller installer = setup.installer();
    // The digest is SHA-256 over each file's path and bytes, with files sorted by the raw bytes of
    // their paths, then over the link's path; the first 8 hex digits are kept. Paths are cut by
    // the root's length, so under root /k the file /k/tovu/a contributes "/tovu/a", with its
    // leading slash.
    const std::string script = R"(import hashlib,os,sys
root,link=sys.argv[1],sys.argv[2]
files=[]
for d,dirs,names in os.walk(root):
    for n in names:
        p=os.path.join(d,n)
        if n!='.DS_Store' and os.path.isfile(p) and not os.path.islink(p): files.append(p)
h=hashlib.sha256()
for p in sorted(files, key=os.fsencode):
    h.update(os.fsencode(p[len(root):])); h.update(open(p,'rb').read())
h.update(os.fsencode(link))
print(h.hexdigest()[:8])
)";
    testing::writeFile(setup.folder / "digest.py", script);
    auto pythonDigest = [&] {
        std::string out =
            testing::shellOutput("python3 " + testing::shellQuoted(setup.folder / "digest.py") + " " +
                                 testing::shellQuoted(setup.kit) + " " + testing::shellQuoted(installer.linkURL()));
        // Drops the line feed that print adds. Empty output stays empty: 0 - 1 wraps to the
        // largest count and substr clips it.
        return out.substr(0, out.size() - 1);
    };
    const std::string version = installer.currentVersion();
    EXPECT_EQ(version, "1.4.0+" + pythonDigest());

    // A .DS_Store changes nothing; a link in the kit is not a file; another byte changes the digest.
    testing::writeFile(setup.kit / "tovu/.DS_Store", "finder");
    // The link resolves to a regular file, so the script's isfile test alone would take it in; its
    // islink test is what leaves it out.
    fs::create_symlink("SKILL.md", setup.kit / "tovu/skills/notes/alias.md");
    EXPECT_EQ(installer.currentVersion(), version);
    testing::writeFile(setup.kit / "tovu/skills/notes/SKILL.md", "changed");
    EXPECT_NE(installer.currentVersion(), version);
    EXPECT_EQ(installer.currentVersion(), "1.4.0+" + pythonDigest());

    // Another user's state folder gives another version for the same kit.
    AgentPluginInstaller elsewhere(setup.kit, setup.helper, setup.folder / "elsewhere", setup.folder.path(),
                                   &AgentPluginInstaller::runProcess);
    // "1.4.0+" is 6 characters, so substr(6) compares the digests alone. They differ because the
    // link's path is hashed, and that path lies in the state folder.
    EXPECT_NE(elsewhere.currentVersion().substr(6), installer.currentVersion().substr(6));
}

TEST(AgentPluginInstallerTest, PrepareBuildsTheMarketplaceAndKeepsAnUnchangedLink) {
    testing::PluginKitSetup setup;
    testing::writeFile(setup.kit / "tovu/skills/.DS_Store", "finder");
    AgentPluginInstaller installer = setup.installer();
    EXPECT_TRUE(installer.isAvailableInThisBuild());
    const std::string version = installer.prepare();
    EXPECT_EQ(version, installer.currentVersion());

    const fs::path plugin = installer.marketplaceURL() / "tovu";
    EXPECT_EQ(fs::read_symlink(installer.linkURL()), setup.helper);
    // jq -r prints the bare string and a line feed, hence the "\n" in the expected values here and
    // below.
    EXPECT_EQ(testing::shellOutput("jq -r .mcpServers.tovu.command " + testing::shellQuoted(plugin / ".mcp.json")),
              installer.linkURL().string() + "\n");
    EXPECT_EQ(testing::shellOutput("jq -c '[(.mcpServers|keys), .mcpServers.tovu.args]' " +
                                   testing::shellQuoted(plugin / ".mcp.json")),
              "[[\"tovu\"],[\"mcp\"]]\n");
    // Both manifests must carry the full version with its digest, not the plain 1.4.0 of the kit.
    for (const char* manifest : {".claude-plugin/plugin.json", ".codex-plugin/plugin.json"}) {
        EXPECT_EQ(testing::shellOutput("jq -r .version " + testing::shellQuoted(plugin / manifest)), version + "\n")
            << manifest;
    }
    EXPECT_EQ(testing::shellOutput("jq -r .skills " + testing::shellQuoted(plugin / ".codex-plugin/plugin.json")),
              "./skills/\n");
    EXPECT_FALSE(fs::exists(plugin / "skills/.DS_Store"));
    EXPECT_TRUE(fs::exists(installer.marketplaceURL() / ".claude-plugin/marketplace.json"));

    // The inode shows whether the second preparation left the link alone; comparing targets could
    // not, since a link made anew would point to the same helper.
    const ino_t link = inodeOf(installer.linkURL());
    EXPECT_EQ(installer.prepare(), version);
    EXPECT_EQ(inodeOf(installer.linkURL()), link);
    EXPECT_TRUE(stagingFolders(setup.base).empty());

    // Another helper re-points the link, as one rename.
    setup.installer(setup.otherHelper, setup.kit).prepare();
    EXPECT_EQ(fs::read_symlink(installer.linkURL()), setup.otherHelper);
    EXPECT_FALSE(fs::exists(installer.linkURL().parent_path() / ".tovu"));
}

TEST(AgentPluginInstallerTest, ManifestsDecideWhetherAKitCanBePrepared) {
    // `prepares` says whether prepare() should succeed, and `kitVersion` is what must stand before
    // the "+". The two are independent: without a Codex manifest the version is still 1.4.0 but
    // nothing can be prepared, while a Claude Code manifest lacking a version gives 0.0.0 and
    // prepares.
    struct Case {
        const char* name;
        std::function<void(const fs::path& kit)> change;
        bool prepares;
        const char* kitVersion;
    };
    const Case cases[] = {
        {"no Claude Code manifest", [](const fs::path& kit) { fs::remove(kit / "tovu/.claude-plugin/plugin.json"); },
         false, "0.0.0"},
        {"no Codex manifest", [](const fs::path& kit) { fs::remove(kit / "tovu/.codex-plugin/plugin.json"); }, false,
         "1.4.0"},
        {"a manifest that is not JSON",
         [](const fs::path& kit) { testing::writeFile(kit / "tovu/.codex-plugin/plugin.json", "{"); }, false, "1.4.0"},
        {"a manifest without a version",
         [](const fs::path& kit) {
             testing::writeFile(kit / "tovu/.claude-plugin/plugin.json", "{\"name\":\"tovu\"}");
         },
         true, "0.0.0"},
        {"a manifest that is an array",
         [](const fs::path& kit) { testing::writeFile(kit / "tovu/.codex-plugin/plugin.json", "[1]"); }, true, "1.4.0"},
        // There but unreadable, even to root (tests run as root, so no file mode would do): the kit
        // still has a version, and no marketplace is made from it.
        {"a Claude Code manifest that cannot be read",
         [](const fs::path& kit) {
             // A folder takes the manifest's name, since reading a folder as a file fails for root
             // too.
             fs::remove(kit / "tovu/.claude-plugin/plugin.json");
             fs::create_directory(kit / "tovu/.claude-plugin/plugin.json");
         },
         false, "0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PluginKitSetup setup;
        // A marketplace prepared before stays as it was when a later preparation fails.
        setup.installer().prepare();
        const auto before = testing::digestListing(setup.base / "plugin");
        c.change(setup.kit);
        AgentPluginInstaller installer = setup.installer();
        const std::string version = installer.currentVersion();
        EXPECT_TRUE(version.starts_with(std::string(c.kitVersion) + "+")) << version;
        if (c.prepares) {
            EXPECT_EQ(installer.prepare(), version);
            // jq -c keeps the quotes, so this also shows that the version was written as a JSON
            // string, even where the kit's manifest had none.
            EXPECT_EQ(testing::shellOutput("jq -c .version " +
                                           testing::shellQuoted(setup.base / "plugin/tovu/.claude-plugin/plugin.json")),
                      "\"" + version + "\"\n");
        } else {
            EXPECT_ANY_THROW(installer.prepare());
            EXPECT_EQ(testing::digestListing(setup.base / "plugin"), before);
        }
        EXPECT_TRUE(stagingFolders(setup.base).empty());
    }
    // The loop looks only at the Claude Code manifest. An array has no member to hold a version,
    // so the Codex one must come through as it was, [1] in and [1] out.
    testing::PluginKitSetup arrays;
    testing::writeFile(arrays.kit / "tovu/.codex-plugin/plugin.json", "[1]");
    arrays.installer().prepare();
    EXPECT_EQ(
        testing::shellOutput("jq -c . " + testing::shellQuoted(arrays.base / "plugin/tovu/.codex-plugin/plugin.json")),
        "[1]\n");
}

// A kit file that cannot be read fails the version and the preparation with the read's error, and
// the marketplace prepared before stays as it was.
TEST(AgentPluginInstallerTest, AKitFileThatCannotBeReadFailsTheVersionAndThePreparation) {
    testing::PluginKitSetup setup;
    setup.installer().prepare();
    const auto before = testing::digestListing(setup.base / "plugin");
    const fs::path skill = setup.kit / "tovu/skills/notes/SKILL.md";
    ASSERT_TRUE(fs::is_regular_file(skill));
    fs::permissions(skill, fs::perms::none);

    // What the child found, as its exit status.
    enum Outcome { failedAsRead = 0, couldNotDrop, versionGiven, versionOtherError, prepared, prepareOtherError };
    // Gives nothing when the operation fails with exactly the expected error, `given` when it
    // returns normally and `other` for any other failure. The error must be EACCES and name the
    // unreadable file, so a failure elsewhere in the kit does not pass.
    const auto failsAsRead = [&](auto&& operation, Outcome given, Outcome other) -> std::optional<Outcome> {
        try {
            operation();
            return given;
        } catch (const platform::FileError& error) {
            if (error.errorNumber() != EACCES || error.path() != skill) return other;
        } catch (...) {
            return other;
        }
        return std::nullopt;
    };
    // The override is dropped in a child, so the parent keeps its access for the checks that
    // follow. The child leaves only through _exit on these paths, which runs no destructors or
    // exit handlers, so the setup copied by fork is torn down by the parent alone.
    const pid_t child = ::fork();
    if (child == 0) {
        if (!testing::dropFileAccessOverride()) ::_exit(couldNotDrop);
        const AgentPluginInstaller installer = setup.installer();
        if (auto outcome = failsAsRead([&] { installer.currentVersion(); }, versionGiven, versionOtherError)) {
            ::_exit(*outcome);
        }
        // Reached only once currentVersion() has failed as expected, so the exit status names the
        // first step that went wrong.
        if (auto outcome = failsAsRead([&] { installer.prepare(); }, prepared, prepareOtherError)) ::_exit(*outcome);
        ::_exit(failedAsRead);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The status is an Outcome: 2, for example, means currentVersion() returned a version, and 4
    // that prepare() succeeded.
    EXPECT_EQ(WEXITSTATUS(status), failedAsRead);
    EXPECT_EQ(testing::digestListing(setup.base / "plugin"), before);
    EXPECT_TRUE(stagingFolders(setup.base).empty());

    // Readable again, the same kit has its version back.
    fs::permissions(skill, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(setup.installer().prepare(), setup.installer().currentVersion());
}

// A repair changes the link only when there is a link, its target is gone and the installer's own
// helper exists. The steps below take these conditions in turn, each building on the link the step
// before left.
TEST(AgentPluginInstallerTest, LinkRepairReplacesOnlyALinkToNoWorkingHelper) {
    testing::PluginKitSetup setup;
    AgentPluginInstaller installer = setup.installer();
    installer.repairLinkIfInstalled();  // not installed: nothing made
    EXPECT_FALSE(fs::exists(setup.base));

    setup.installer(setup.otherHelper, setup.kit).prepare();
    installer.repairLinkIfInstalled();  // another working copy: left
    EXPECT_EQ(fs::read_symlink(installer.linkURL()), setup.otherHelper);

    fs::remove(setup.otherHelper);  // that copy was removed: re-pointed here
    installer.repairLinkIfInstalled();
    EXPECT_EQ(fs::read_symlink(installer.linkURL()), setup.helper);

    fs::remove(setup.helper);  // no working helper at all: left
    // Both helpers are gone by now, so the dangling link keeps its target; read_symlink reads that
    // target without needing it to exist.
    setup.installer(setup.otherHelper, setup.kit).repairLinkIfInstalled();
    EXPECT_EQ(fs::read_symlink(installer.linkURL()), setup.helper);
    EXPECT_FALSE(installer.isAvailableInThisBuild());
}

TEST(AgentPluginInstallerTest, UploadArchiveHoldsThePreparedPlugin) {
    testing::PluginKitSetup setup;
    AgentPluginInstaller installer = setup.installer();
    const fs::path archive = installer.makeUploadArchive();
    EXPECT_EQ(archive, setup.base / "upload/Tovu.zip");
    testing::shellOutput("unzip -tq " + testing::shellQuoted(archive));
    // zipinfo lists folders with a trailing slash, which grep removes; sed strips the "./" that
    // find puts in front. The lists then match only if the plugin's files sit at the top of the
    // archive, with no "tovu" folder around them.
    std::string zipped = testing::shellOutput("zipinfo -1 " + testing::shellQuoted(archive) + " | grep -v '/$' | sort");
    std::string found = testing::shellOutput("cd " + testing::shellQuoted(setup.base / "plugin/tovu") +
                                             " && find . -type f | sed 's|^\\./||' | sort");
    EXPECT_EQ(zipped, found);
    // Two empty lists would be equal too, so one known file is looked for.
    EXPECT_NE(found.find(".mcp.json"), std::string::npos);
    EXPECT_EQ(testing::shellOutput("unzip -p " + testing::shellQuoted(archive) +
                                   " .mcp.json | jq -r .mcpServers.tovu.command"),
              installer.linkURL().string() + "\n");
    // A second archive replaces the first; no temporary archive stays.
    installer.makeUploadArchive();
    // ls -A shows names that begin with a dot, so a hidden temporary archive would be seen.
    EXPECT_EQ(testing::shellOutput("ls -A " + testing::shellQuoted(setup.base / "upload")), "Tovu.zip\n");
}

TEST(AgentPluginInstallerTest, ArchiverFailuresAreReportedAndLeaveNoTemporaryArchive) {
    struct Case {
        const char* name;
        platform::ProcessResult result;
        // The last three lines that are not blank make the description: of one to five,
        // "three\nfour\nfive" remains. A run that did not finish gets the fixed sentence even
        // though it printed "partial".
        std::string description;
    };
    const Case cases[] = {
        {"printed nothing", {1, false, false, false, ""}, "bsdtar did not finish."},
        {"did not finish", {15, true, true, false, "partial\n"}, "bsdtar did not finish."},
        {"five lines", {2, false, false, false, "one\ntwo\n\nthree\n\nfour\nfive\n"}, "three\nfour\nfive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PluginKitSetup setup;
        std::vector<std::string> seen;
        // Stands in for the real process runner: it records the command and returns the case's
        // result.
        AgentPluginInstaller installer(setup.kit, setup.helper, setup.base, setup.folder.path(),
                                       [&](const fs::path& executable, const std::vector<std::string>& arguments) {
                                           seen = arguments;
                                           // Putting the program in front shifts the arguments by
                                           // one, so the archive path is arguments[7] here and
                                           // seen[8] below.
                                           seen.insert(seen.begin(), executable.string());
                                           // Leaves a file at the path given after -f, so that the
                                           // failure has something to clean up.
                                           testing::writeFile(arguments[7], "half an archive");
                                           return c.result;
                                       });
        try {
            installer.makeUploadArchive();
            FAIL() << "no failure";
        } catch (const AgentPluginInstaller::Failure& failure) {
            EXPECT_EQ(failure.command(), "bsdtar");
            EXPECT_EQ(failure.description(), c.description);
        }
        EXPECT_EQ(testing::shellOutput("ls -A " + testing::shellQuoted(setup.base / "upload")), "");
        const std::string plugin = (setup.base / "plugin/tovu").string();
        // The temporary name is not known beforehand, so seen[8] is compared with itself here and
        // its prefix is checked below.
        EXPECT_EQ(seen, (std::vector<std::string>{"/usr/bin/bsdtar", "-c", "--format", "zip", "--no-xattrs",
                                                  "--no-acls", "--no-fflags", "-f", seen[8], "-C", plugin,
                                                  ".claude-plugin", ".codex-plugin", ".mcp.json", "skills"}));
        EXPECT_TRUE(fs::path(seen[8]).filename().string().starts_with(".Tovu-"));
    }
}

TEST(AgentPluginInstallerTest, TheLinkAlwaysResolvesWhileItIsRepointed) {
    testing::PluginKitSetup setup;
    setup.installer().prepare();
    const fs::path link = setup.installer().linkURL();
    std::atomic<bool> done = false;
    std::atomic<int> failures = 0;
    std::thread reader([&] {
        for (int i = 0; i < 100'000; ++i) {
            struct stat info {};
            // stat follows the link, so it fails if the link is missing or its target is, even for
            // a moment.
            if (::stat(link.c_str(), &info) != 0) {
                ++failures;
            }
        }
        done = true;
    });
    // Even rounds point to the other helper and odd ones back, so each preparation has to replace
    // the link. The loop ends early once the reader has made its 100,000 looks.
    for (int i = 0; i < 1000 && !done; ++i) {
        setup.installer(i % 2 ? setup.helper : setup.otherHelper, setup.kit).prepare();
    }
    reader.join();
    EXPECT_EQ(failures, 0);
}

TEST(AgentPluginInstallerTest, AKilledPreparationLeavesTheOldOrTheNewMarketplace) {
    testing::PluginKitSetup setup;
    const fs::path otherKit = setup.folder / "other kit";
    fs::copy(setup.kit, otherKit, fs::copy_options::recursive);
    // One changed file is enough to give the two kits different digests, and so different versions
    // in their manifests.
    testing::writeFile(otherKit / "tovu/skills/notes/SKILL.md", "another skill");
    // The two marketplaces the folder may hold, made in this same state folder.
    auto reference = [&](const fs::path& kit, const char* name) {
        // The link's path enters the version and .mcp.json, so a reference made in another state
        // folder would differ from both allowed results.
        setup.installer(setup.helper, kit).prepare();
        fs::copy(setup.base / "plugin", setup.folder / name, fs::copy_options::recursive);
    };
    reference(setup.kit, "old");
    reference(otherKit, "new");

    // The fixed seed repeats the same delays in every run, each below 40 ms, though where a kill
    // lands still depends on the machine.
    std::mt19937 random(54);
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            // Alternates the kits until it is killed, so the child never returns into the test.
            // Nothing is reset between rounds: each child starts from what the last kill left.
            for (int i = 0;; ++i) {
                setup.installer(setup.helper, i % 2 ? setup.kit : otherKit).prepare();
            }
        }
        ::usleep(useconds_t(random() % 40'000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been reaped, so nothing writes while diff reads. diff -r succeeds only
        // when both trees hold the same names and contents, so a mixture of old and new fails both
        // comparisons.
        bool old = testing::runCommand("diff -r " + testing::shellQuoted(setup.folder / "old") + " " +
                                       testing::shellQuoted(setup.base / "plugin"))
                       .succeeded;
        bool fresh = testing::runCommand("diff -r " + testing::shellQuoted(setup.folder / "new") + " " +
                                         testing::shellQuoted(setup.base / "plugin"))
                         .succeeded;
        EXPECT_TRUE(old || fresh) << "round " << round;
        // exists follows links, so a link that is there but leads nowhere would fail as well.
        EXPECT_TRUE(fs::exists(setup.base / "bin/tovu"));
    }
}

}  // namespace
}  // namespace tovu
