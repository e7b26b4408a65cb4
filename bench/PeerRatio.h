#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tovu::bench {

// Pins the process to `count` cores from `first`, where a peer is pinned too (taskset -c
// first-(first+count-1)): the machine is shared, so not all of them.
inline void pinToCores(int first, int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core = first; core < first + count; ++core) CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// The number of cores the process may run on (taskset narrows it), which its threads share.
inline int allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

// The first `count` of the cores the process may run on (all of them when it may run on fewer),
// lowest first: a benchmark that pins itself or a peer to a few cores takes them from those it
// was started on, so that `taskset -c 7-10` keeps the whole run on those four.
inline std::vector<int> firstAllowedCores(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int core = 0; core < CPU_SETSIZE && int(cores.size()) < count; ++core) {
        if (CPU_ISSET(core, &set)) cores.push_back(core);
    }
    return cores;
}

// The same cores as taskset's list ("7,8").
inline std::string firstAllowedCoreList(int count) {
    std::string list;
    for (const int core : firstAllowedCores(count)) list += (list.empty() ? "" : ",") + std::to_string(core);
    return list;
}

// Pins the process to the first `count` cores it may run on.
inline void pinToFirstAllowedCores(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : firstAllowedCores(count)) CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Wall-clock seconds per iteration since `started`, for a ratio to a peer timed beside it.
inline double secondsPerIteration(std::chrono::steady_clock::time_point started, const benchmark::State& state) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// CPU seconds of the whole process so far, every thread counted: for work spread over threads.
inline double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds (user and system) of the child processes waited for so far: a peer program's CPU
// time is the change of this across its run.
inline double childCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Bytes of the C heap in use (small blocks and mapped large ones): the difference across building
// a structure is what it holds, whatever was freed and reused before.
inline std::size_t heapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap bytes a structure holds: `build(mark)` makes it and calls mark() while it lives.
template <typename Build>
double heapHeldBy(Build&& build) {
    const std::size_t before = heapBytesInUse();
    std::size_t held = 0;
    build([&] { held = heapBytesInUse() - before; });
    return static_cast<double>(held);
}

// Heap megabytes per million units held by ours and by the peer (each a `heapHeldBy` build),
// taken in turn twice; counters "ours_MB_per_Munits", "peer_MB_per_Munits" and "oursOverPeer".
template <typename Ours, typename Peer>
void reportHeapPerMillionUnits(benchmark::State& state, double units, Ours&& ours, Peer&& peer);

// The thread's CPU seconds: for short operations timed one at a time beside a peer.
inline double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs ours and then the peer when `oursFirst`, else the peer and then ours, and flips
// `oursFirst` for the next round: whoever goes first reads the shared files and caches for the
// other, so neither may always be first.
template <typename Ours, typename Peer>
void alternately(bool& oursFirst, Ours&& ours, Peer&& peer) {
    if (oursFirst) {
        ours();
        peer();
    } else {
        peer();
        ours();
    }
    oursFirst = !oursFirst;
}

// Ours and the peer once per iteration, the one going first changing every iteration, each
// returning its own seconds; the iteration's manual time is ours. The totals, ours first.
template <typename Ours, typename Peer>
std::pair<double, double> timeAlternately(benchmark::State& state, Ours&& ours, Peer&& peer) {
    double oursTotal = 0, peerTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0;
        alternately(
            oursFirst, [&] { mine = ours(); }, [&] { peerTotal += peer(); });
        oursTotal += mine;
        state.SetIterationTime(mine);
    }
    return {oursTotal, peerTotal};
}

// The sample at a fraction (0.5 for the median) of the sorted samples.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples.size())))];
}

template <typename Ours, typename Peer>
void reportHeapPerMillionUnits(benchmark::State& state, double units, Ours&& ours, Peer&& peer) {
    std::vector<double> oursHeld, peerHeld;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            oursHeld.push_back(heapHeldBy(ours) / units);
            peerHeld.push_back(heapHeldBy(peer) / units);
        }
    }
    state.counters["ours_MB_per_Munits"] = percentile(oursHeld, 0.5);
    state.counters["peer_MB_per_Munits"] = percentile(peerHeld, 0.5);
    state.counters["oursOverPeer"] = percentile(oursHeld, 0.5) / percentile(peerHeld, 0.5);
}

}  // namespace tovu::bench
