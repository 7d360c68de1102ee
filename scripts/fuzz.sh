#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and fuzzes each for a while, starting from
# the seed corpus the build writes. A crash, a sanitizer report, a broken invariant or a hang
# fails the run; the input that did it is kept under build/fuzz/artifacts/.
#   TOLVANE_FUZZ_SECONDS  seconds per target (default 30)
#   TOLVANE_FUZZ_JOBS     parallel processes per target (default 1)
#   TOLVANE_FUZZ_TARGETS  the targets to fuzz, in turn (default all five)
#   TOLVANE_FUZZ_FLAGS    more libFuzzer flags for every process; a later flag wins over the
#                         script's own, e.g. -max_len=1024 for a campaign of many inputs
#   TOLVANE_FUZZ_WORKDIR  where each process's folder goes (default build/fuzz/jobs); a tmpfs
#                         such as /dev/shm/tolvane-fuzz doubles the speed of the target that
#                         patches real files, whose every save is flushed to disk
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps
source scripts/sanitizer-env.sh

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF
cmake --build "$build"

seconds="${TOLVANE_FUZZ_SECONDS:-30}"
jobs="${TOLVANE_FUZZ_JOBS:-1}"
workdir="${TOLVANE_FUZZ_WORKDIR:-$build/jobs}"
mkdir -p "$build/artifacts"
targets="${TOLVANE_FUZZ_TARGETS:-tolvane_fuzz_patchfile tolvane_fuzz_mldwalk tolvane_fuzz_loopreport tolvane_fuzz_midi tolvane_fuzz_picture}"
for target in $targets; do
    # The corpus grows across runs on one machine; CI starts from the seeds each time.
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    # The run log lives beside the program, so each parallel process runs its own copy.
    pids=()
    for job in $(seq 1 "$jobs"); do
        dir="$workdir/$target-$job"
        rm -rf "$dir/tmp"
        mkdir -p "$dir/tmp"
        cp "$build/fuzz/$target/$target" "$dir/"
        # libFuzzer ends without running destructors: keep the patch folder in the build tree.
        TMPDIR="$dir/tmp" "$dir/$target" -max_total_time="$seconds" -dict=fuzz/mld.dict -max_len=4096 -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
            ${TOLVANE_FUZZ_FLAGS:-} "$corpus" "$build/fuzz/seeds" >"$dir/fuzz.out" 2>&1 &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    for job in $(seq 1 "$jobs"); do
        dir="$workdir/$target-$job"
        grep -E '^(stat::number_of_executed_units|stat::new_units_added|#[0-9]+ +DONE)' "$dir/fuzz.out" \
            | sed "s/^/$target[$job] /" || true
    done
    total=0
    for job in $(seq 1 "$jobs"); do
        units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$workdir/$target-$job/fuzz.out")
        total=$((total + ${units:-0}))
    done
    echo "$target: $total inputs in all, $jobs process(es) x $seconds s"
    if [ "$status" -ne 0 ]; then
        for job in $(seq 1 "$jobs"); do tail -n 60 "$workdir/$target-$job/fuzz.out"; done
        echo "fuzz: $target failed; the input is under $build/artifacts/" >&2
        exit 1
    fi
done
