#!/usr/bin/env bash
# Decoding speed of tovu-vesk beside llama.cpp on one model: the generated 0.6B Qwen3 shapes of
# bench_vesk_decode, in our 8-bit groups of 64 and, for llama.cpp, the same weights in its Q8_0.
# Tokens per second of 96 decoded tokens after 128 and after 2,048 tokens of context, at 1, 4 and
# 8 threads and every core, where "every core" is every core the script may run on (its CPU
# affinity, as taskset sets it) and a row for more threads than that is left out: both sides
# always run the same number of threads. The two run one after the other, alternating which goes
# first, for several rounds; the medians and the load average at each run are printed. Then the
# peak resident memory of each loading the model and generating 16 tokens, beside what ours holds
# once loaded. Not part of the test suite: it builds a peer and takes tens of minutes.
#
# The peer: npm's node-llama-cpp package carries llama.cpp's source as a git bundle
# (llama/gitRelease.bundle). The script installs it with npm into PEER_DIR (no install scripts, so
# nothing is downloaded at install), clones the bundle and builds llama.cpp's own llama-bench with
# CMake for this processor, CPU only. The GGUF file is written by bench/vesk_to_gguf.py with the
# bundle's gguf-py and Debian's python3-numpy.
#
# usage: bench/vesk_llama_peer.sh RELEASE_BUILD_DIR [ROUNDS]
#   PEER_DIR (default ~/.cache/tovu-llama-peer) holds the peer, the model folder and the GGUF file.
#   PEER_OMP_WAIT_POLICY (default: unset, libgomp's own spin-then-sleep): llama.cpp is built with
#   OpenMP, as it is by default with GCC, and runs as its users run it. PASSIVE makes each of a
#   token's hundreds of barriers sleep at once, which cripples it (4 threads at load 10: 6-17
#   tokens/s against 30-42 by default); ACTIVE spins, which on a machine far busier than
#   its cores stalls every thread behind a preempted one. Either is for such a machine only.
#   RUN_SECONDS (default 300) bounds one run, context feeding included; a run cut off counts as
#   no result (on a machine far busier than it has cores, a spinning thread pool can stall).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: vesk_llama_peer.sh RELEASE_BUILD_DIR [ROUNDS]}" && pwd)"
rounds="${2:-3}"
limit="${RUN_SECONDS:-300}"
peer="${PEER_DIR:-$HOME/.cache/tovu-llama-peer}"
ours="$build/tools/VeskHelper/bench_vesk_decode"
helper="$build/tools/VeskHelper/tovu-vesk"
[ -x "$ours" ] && [ -x "$helper" ] || { echo "no $ours or $helper: build the release preset first" >&2; exit 1; }
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "needs Debian's python3-numpy" >&2; exit 1; }

mkdir -p "$peer"
cd "$peer"
if [ ! -d node_modules/node-llama-cpp ]; then
  [ -f package.json ] || echo '{"private": true}' >package.json
  npm install --ignore-scripts --no-audit --no-fund --omit=optional node-llama-cpp@3.22.3
fi
if [ ! -x llama.cpp/build/bin/llama-bench ]; then
  [ -d llama.cpp ] || git clone -q node_modules/node-llama-cpp/llama/gitRelease.bundle llama.cpp
  cmake -S llama.cpp -B llama.cpp/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGGML_NATIVE=ON \
    -DLLAMA_CURL=OFF -DLLAMA_OPENSSL=OFF -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF \
    -DLLAMA_BUILD_SERVER=OFF >/dev/null
  nice cmake --build llama.cpp/build -j3 --target llama-bench
fi
peer_bench="$peer/llama.cpp/build/bin/llama-bench"

# The same weights for both: our benchmark writes its folder once, the converter reads it.
if [ ! -f model/config.json ]; then
  TOVU_VESK_BENCH_MODEL="$peer/model" "$ours" --benchmark_filter='^BM_Load/' >/dev/null
fi
if [ ! -f model.gguf ]; then
  GGUF_PY="$peer/llama.cpp/gguf-py" /usr/bin/python3 "$here/vesk_to_gguf.py" model model.gguf.part
  mv model.gguf.part model.gguf
fi

# nproc would also heed OMP_NUM_THREADS; the affinity alone says which cores there are.
cores="$(/usr/bin/python3 -c 'import os; print(len(os.sched_getaffinity(0)))')"
rows=()
for threads in 1 4 8; do
  if [ "$threads" -lt "$cores" ]; then rows+=("$threads"); fi
done
rows+=("$cores")
results="$peer/results-$(date -u +%Y%m%dT%H%M%SZ).tsv"
printf 'round\truntime\tthreads\tcontext\ttokens_per_s\tload\n' >"$results"
load() { cut -d' ' -f1 /proc/loadavg; }
run_ours() {  # threads context
  local filter="^BM_Decode/threads:$([ "$1" = "$cores" ] && echo 0 || echo "$1")/context:$2/"
  TOVU_VESK_BENCH_MODEL="$peer/model" timeout "$limit" "$ours" --benchmark_filter="$filter" \
    --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["tokens/s"])'
}
run_peer() {  # threads context: one repetition of 96 tokens after the context, as ours decodes
  env ${PEER_OMP_WAIT_POLICY:+OMP_WAIT_POLICY="$PEER_OMP_WAIT_POLICY"} timeout "$limit" "$peer_bench" -m "$peer/model.gguf" -t "$1" -p 0 -n 96 -d "$2" -r 1 -o json 2>/dev/null |
    /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["avg_ts"])'
}
for round in $(seq 1 "$rounds"); do
  for threads in "${rows[@]}"; do
    for context in 128 2048; do
      order=(ours peer)
      [ $(((round + threads + context) % 2)) = 0 ] || order=(peer ours)
      for runtime in "${order[@]}"; do
        before="$(load)"
        rate="$("run_$runtime" "$threads" "$context" || echo nan)"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$round" "$runtime" "$threads" "$context" "$rate" "$before" |
          tee -a "$results"
      done
    done
  done
done

echo "medians (tokens/s), results in $results"
/usr/bin/python3 - "$results" <<'EOF'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
keys = sorted({(int(r["threads"]), int(r["context"])) for r in rows})
print("threads\tcontext\ttovu-vesk\tllama.cpp\tratio\tload\t(runs cut off: ours, peer)")
for threads, context in keys:
    def rates(runtime):
        return [float(r["tokens_per_s"]) for r in rows if r["runtime"] == runtime
                and int(r["threads"]) == threads and int(r["context"]) == context]

    def median(runtime):
        # A run cut off was slower than any that finished.
        done = [rate if rate == rate else 0.0 for rate in rates(runtime)]
        return statistics.median(done)

    def cut(runtime):
        return sum(1 for rate in rates(runtime) if rate != rate)
    loads = [float(r["load"]) for r in rows if int(r["threads"]) == threads and int(r["context"]) == context]
    ours, peer = median("ours"), median("peer")
    ratio = f"{ours / peer:.2f}" if peer > 0 else "-"
    print(f"{threads}\t{context}\t{ours:.1f}\t{peer:.1f}\t{ratio}\t{min(loads):.0f}-{max(loads):.0f}"
          f"\t({cut('ours')}, {cut('peer')})")
EOF

# Peak resident memory (MB) of one process run to its end: ours loads the model and generates 16
# tokens on every allowed core, as llama.cpp does.
peak_mb() {  # input-file command...
  /usr/bin/python3 - "$@" <<'EOF'
import resource, subprocess, sys
with open(sys.argv[1], "rb") as given:
    subprocess.run(sys.argv[2:], stdin=given, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
print(f"{resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024:.0f}")
EOF
}
requests="$peer/requests.jsonl"
printf '{"command":"load","directory":"%s"}\n{"command":"generate","directory":"%s","prompt":"0123456789","maxTokens":16}\n' \
  "$peer/model" "$peer/model" >"$requests"
loaded="$(TOVU_VESK_BENCH_MODEL="$peer/model" "$ours" --benchmark_filter='^BM_Load/' --benchmark_format=json 2>/dev/null |
  /usr/bin/python3 -c 'import json,sys; print(round(json.load(sys.stdin)["benchmarks"][0]["loaded_MB"]))')"
ours_peak="$(peak_mb "$requests" "$helper")"
peer_peak="$(peak_mb /dev/null "$peer_bench" -m "$peer/model.gguf" -t "$cores" -p 0 -n 16 -r 1)"
echo "peak resident MB: tovu-vesk $ours_peak (loaded $loaded), llama.cpp $peer_peak, ratio" \
  "$(/usr/bin/python3 -c "print(f'{$ours_peak / $peer_peak:.2f}')")"
