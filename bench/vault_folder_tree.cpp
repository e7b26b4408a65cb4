// The sidebar's folder tree rebuilt from a listing of 10,000 and 50,000 folders, as the host does on
// every listing or layout change. Folders nest three levels deep under 200 top-level folders,
// one in ten names carries an accent, and the four special folders hold subfolders of their own.
#include "TovuCore/Sidebar/VaultFolderTree.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

tovu::VaultFolderListing listingOf(std::size_t count) {
    tovu::VaultFolderListing listing;
    const char* specials[] = {"Recordings", "Attachments", "Chats", "Archive"};
    for (std::size_t i = 0; listing.folderPaths.size() < count; ++i) {
        const std::string top = i % 50 == 0 ? specials[(i / 50) % 4]
                                            : fmt::format("{} {}", i % 10 ? "Project" : "R\u00e9sum\u00e9", i % 200);
        const std::string path = fmt::format("{}/Area {}/Topic {}", top, i % 17, i);
        listing.folderPaths.push_back(path);
        listing.noteCounts[path] = static_cast<std::int64_t>(i % 9);
        listing.otherItemCounts[path] = static_cast<std::int64_t>(i % 3);
    }
    return listing;
}

void folderTree(benchmark::State& state) {
    const auto listing = listingOf(static_cast<std::size_t>(state.range(0)));
    tovu::VaultLayout layout;
    layout.foldersUnderMore = {"Project 7", "Project 8/Area 3"};
    std::size_t nodes = 0;
    for (auto _ : state) {
        const auto sections = tovu::VaultFolderTree::sections("/home/user/Notes", listing, layout);
        nodes = sections.folders.size() + sections.more.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["topLevelNodes"] = static_cast<double>(nodes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(folderTree)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
