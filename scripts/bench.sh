#!/usr/bin/env bash
# Measures how close a run of tolvane-cli comes to the cost it cannot avoid: copying the file
# (the whole melody is read and the whole patched copy written) and writing the run log (one
# open and close per line); what a batch of many small melodies costs; --midi against --list;
# --render against FluidSynth's own file renderer on the same tune's MIDI file, and --render's
# loudness against a fixed gain; --picture against --list; --render of 64 tunes with --jobs 8
# against --jobs 1; and --play's first sound, jump back and CPU at a null sink. Installs
# what is missing, builds a Release tree with the benchmarks, writes its own melodies into a
# scratch folder and prints every figure beside its floor, with the goal and PASS or MISS. Figures are for reading: the script exits 0
# whatever they are.
#
#   scripts/bench.sh            scratch folder build/bench-scratch
#   TOLVANE_BENCH_SCRATCH=DIR scripts/bench.sh
#   TOLVANE_BENCH_BASELINE_CLI=FILE scripts/bench.sh
#                               also times --list with FILE, an earlier build of tolvane-cli
#                               (e.g. of main), against this one
#   scripts/bench.sh turns      only the single runs' waits for their turn beside a batch, on
#                               Linux and, cross-built with MinGW-w64, under Wine
#   TOLVANE_BENCH_WINE=0 ...    those waits on Linux only
#   scripts/bench.sh jobs       only --render --jobs 8 against --jobs 1
#   scripts/bench.sh live       only --play's figures (12.): its first sound, its jump back
#                               and its CPU, at the null sink of a PulseAudio server of its own
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps "${tolvane_bench_packages[@]}" "${tolvane_soundfont_packages[@]}"
onlyTurns=no
[ "${1:-}" = turns ] && onlyTurns=yes
onlyJobs=no
[ "${1:-}" = jobs ] && onlyJobs=yes
benchWine=${TOLVANE_BENCH_WINE:-1}
[ "$onlyJobs" = yes ] && benchWine=0
onlyLive=no
if [ "${1:-}" = live ]; then
    onlyLive=yes
    benchWine=0
fi

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
    -DTOLVANE_GUI=OFF -DTOLVANE_TESTS=OFF >/dev/null
cmake --build "$build"

cli=$PWD/$build/cli/tolvane-cli
runLog=$PWD/$build/cli/tolvane.log
makeMelody=$PWD/$build/bench/tolvane_make_melody
appendLines=$PWD/$build/bench/tolvane_append_lines
makeSong=$PWD/$build/bench/tolvane_make_song
makeTune=$PWD/$build/bench/tolvane_make_tune
walkBench=$PWD/$build/bench/tolvane_bench_mld_walk
noFsync=$PWD/$build/bench/libtolvane_bench_no_fsync.so
benchTurns=$PWD/$build/bench/tolvane_bench_turns
# 12. --play, heard at a null sink (bench/live_play_bench.py prints its own rows).
liveBench=$PWD/bench/live_play_bench.py
livePlay() {
    echo "== 12. --play at a null sink: first sound, jump back, CPU =="
    /usr/bin/python3 "$liveBench" "$cli" /usr/share/sounds/sf2/TimGM6mb.sf2
}
if [ "$onlyLive" = yes ]; then
    livePlay
    exit 0
fi

# The same two programs for Windows, run under Wine in a prefix of their own.
if [ "$benchWine" = 1 ]; then
    tolvane_install_deps "${tolvane_windows_packages[@]}"
    windowsBuild=$PWD/build/bench-windows
    export WINEPREFIX="$windowsBuild/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
    cmake -S . -B "$windowsBuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTOLVANE_BENCH=ON \
        -DTOLVANE_GUI=OFF -DTOLVANE_TESTS=OFF >/dev/null
    cmake --build "$windowsBuild" --target tolvane-cli tolvane_bench_turns
    mkdir -p "$WINEPREFIX"
    wineserver --persistent
    trap 'wineserver --kill || true' EXIT
    "$wine" wineboot --init >/dev/null 2>&1
fi

# The figures' helpers: peak RSS, a hyperfine CSV's median, units, ratios, a summary row.
maxRss() { # kilobytes
    /usr/bin/time -v -o rss.txt "$@" >/dev/null
    awk -F': ' '/Maximum resident set size/ { print $2 }' rss.txt
}
median() { awk -F, -v name="$2" 'NR > 1 && $1 == name { print $4 }' "$1"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
fileMb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", b / 1048576 }'; }
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal ? "PASS" : "MISS") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-44s %-36s %-14s %s\n' "$@"; }
kbFile() { awk -v k="$(cat "$1")" 'BEGIN { printf "%.1f", k / 1024 }'; } # a maxRss file, in MB

scratch=${TOLVANE_BENCH_SCRATCH:-build/bench-scratch}
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# 7. Single runs beside a batch: tolvane-cli patches $turnsMelodies melodies of 1 MB in one
# call while $turnsRuns single runs of a small melody, each after a pause of 5 to 40 ms, take
# their turns at the same program folder. Each program pair sits in a folder of its own with
# the melodies, so that the two share that folder's run log and lock.
turnsMelodies=200
turnsRuns=20
turns_round() { # label folder cli-command... -- bench-command...
    local label=$1 folder=$2
    shift 2
    local cliCommand=() benchCommand=()
    while [ "$1" != -- ]; do cliCommand+=("$1"); shift; done
    shift
    benchCommand=("$@")
    echo
    echo "== 7. Single runs' waits beside a batch of $turnsMelodies melodies of 1 MB ($label) =="
    rm -f "$folder"/*_lp.mld
    "${benchCommand[@]}" alone "$folder/m001.mld" 9 | tee "turns-$label-alone.txt"
    rm -f "$folder"/*_lp.mld
    (cd "$folder" && exec "${cliCommand[@]}" m*.mld >/dev/null 2>"../turns-$label-batch.err") &
    local batch=$!
    # Under way once it has saved its first copy (within two minutes).
    local tenth=0
    while [ ! -e "$folder/m001_lp.mld" ] && [ "$tenth" -lt 1200 ]; do
        sleep 0.1
        tenth=$((tenth + 1))
    done
    [ -e "$folder/m001_lp.mld" ] || echo "warning: the batch saved nothing"
    "${benchCommand[@]}" waits "$folder/small.mld" "$turnsRuns" | tee "turns-$label-waits.txt"
    if ! kill -0 "$batch" 2>/dev/null; then
        echo "warning: the batch ended before the last single run: its waits are not all beside it"
    fi
    wait "$batch" || echo "warning: the batch did not end normally: $(cat "turns-$label-batch.err")"
}
turns_bench() {
    mkdir -p turns
    "$makeMelody" turns/m001.mld 1
    for i in $(seq -w 2 "$turnsMelodies"); do cp turns/m001.mld "turns/m$i.mld"; done
    "$makeMelody" turns/small.mld 0 1 4
    cp "$cli" "$benchTurns" turns/
    turns_round linux "$PWD/turns" "$PWD/turns/tolvane-cli" -- "$PWD/turns/tolvane_bench_turns"
    if [ "$benchWine" = 1 ]; then
        mkdir -p turns-wine
        cp turns/*.mld turns-wine/
        rm -f turns-wine/*_lp.mld
        cp "$windowsBuild/cli/tolvane-cli.exe" "$windowsBuild/bench/tolvane_bench_turns.exe" turns-wine/
        turns_round wine "$PWD/turns-wine" "$wine" "$PWD/turns-wine/tolvane-cli.exe" -- \
            "$wine" "$PWD/turns-wine/tolvane_bench_turns.exe"
    fi
}
# The figures of a round: one run alone, the median and the maximum wait.
turns_figures() { # label
    local alone median maximum
    alone=$(awk '/^one run alone:/ { print $5 }' "turns-$1-alone.txt")
    median=$(awk '/^waits of/ { print $6 }' "turns-$1-waits.txt")
    maximum=$(awk '/^waits of/ { print $9 }' "turns-$1-waits.txt")
    echo "$alone $median $maximum"
}
turns_summary() {
    for label in linux $([ "$benchWine" = 1 ] && echo wine); do
        read -r alone median maximum <<<"$(turns_figures "$label")"
        local goal
        goal=$(awk -v a="$alone" 'BEGIN { printf "%.1f", a + 20 }')
        printf '%-44s %-36s %-14s %s\n' "7. $turnsRuns runs' waits beside a batch ($label)" \
            "median $median ms, max $maximum ms" "<= $goal ms" "$(awk -v v="$maximum" -v g="$goal" 'BEGIN { print (v <= g ? "PASS" : "MISS") }')"
        printf '%-44s %-36s %-14s %s\n' "   one 1 MB run alone ($label)" "$alone ms" "(for reading)" ""
    done
}

# 11. --render --jobs 8 against --jobs 1: 64 tunes of 3 minutes, 16 voices each (the tune of 8.),
# with the small TimGM6mb, so that the render and not the SoundFont's loading is what is timed.
# The goal is on 8 cores or more: 6x.
jobs_bench() {
    echo
    echo "== 11. --render --jobs 8 against --jobs 1: 64 tunes of 3 minutes, TimGM6mb =="
    mkdir -p jobs jobs-out
    local i
    for i in $(seq -w 1 64); do
        "$makeTune" "jobs/tune$i.mld" 180
    done
    jobsSoundFont=/usr/share/sounds/sf2/TimGM6mb.sf2
    local render="$cli --render --tail 0 --soundfont $jobsSoundFont --output jobs-out"
    # One run of --jobs 1 (12 minutes on an idle machine), and the median of three of --jobs 8,
    # whose runs vary by a tenth on a virtual machine whose host takes its cores now and then.
    hyperfine --runs 1 --prepare sync --style basic --export-csv jobs1.csv \
        -n "jobs 1" "$render --jobs 1 jobs/*.mld"
    hyperfine --runs 3 --prepare sync --style basic --export-csv jobs8.csv \
        -n "jobs 8" "$render --jobs 8 jobs/*.mld"
    { cat jobs1.csv; tail -n +2 jobs8.csv; } >jobs.csv
    # Eight jobs need eight free cores: the load of the machine meanwhile, for reading.
    cut -d' ' -f1-3 /proc/loadavg >jobs_load.txt
    # A render's memory, one at a time and eight at a time (16 FILEs: each job renders two).
    printf '%s\n' "$(maxRss $render --jobs 1 jobs/tune0[1-8].mld)" >rss_jobs1.txt
    printf '%s\n' "$(maxRss $render --jobs 8 jobs/tune0*.mld jobs/tune1[0-6].mld)" >rss_jobs8.txt
}
jobs_summary() {
    local one eight speedup cores goal result
    one=$(median jobs.csv "jobs 1")
    eight=$(median jobs.csv "jobs 8")
    speedup=$(ratio "$one" "$eight")
    cores=$(nproc)
    goal=">= 6x"
    result=$(awk -v v="$speedup" 'BEGIN { print (v >= 6 ? "PASS" : "MISS") }')
    if [ "$cores" -lt 8 ]; then
        goal="(for reading)"
        result="fewer than 8 cores"
    fi
    row "11. --render 64 tunes, --jobs 1 / --jobs 8" "$(awk -v a="$one" -v b="$eight" 'BEGIN { printf "%.1f s / %.1f s", a, b }') = ${speedup}x on $cores cores" "$goal" "$result"
    user() { awk -F, -v name="$1" 'NR > 1 && $1 == name { printf "%.1f s", $5 }' jobs.csv; }
    row "    CPU time (user), --jobs 1 / --jobs 8" "$(user "jobs 1") / $(user "jobs 8")" "(for reading)" ""
    row "    load average after them (1, 5, 15 min)" "$(cat jobs_load.txt)" "(for reading)" ""
    local rss1 rss8 rssLimit
    rss1=$(kbFile rss_jobs1.txt)
    rss8=$(kbFile rss_jobs8.txt)
    rssLimit=$(awk -v r="$rss1" 'BEGIN { printf "%.1f", 8 * r }')
    row "    peak RSS, --jobs 8 / --jobs 1" "$rss8 MB / $rss1 MB" "<= $rssLimit MB" "$(verdict "$rss8" "$rssLimit")"
}

if [ "$onlyJobs" = yes ]; then
    jobs_bench
    echo
    echo "== Summary =="
    row "Figure" "Measured" "Goal" "Result"
    jobs_summary
    exit 0
fi
if [ "$onlyTurns" = yes ]; then
    turns_bench
    echo
    echo "== Summary (medians; the goal is one file's run of the batch + 20 ms) =="
    turns_summary
    exit 0
fi

loops=20000
noteExtension=2
batchCount=1200
echo "Writing melodies into $PWD"
for mb in 1 16 64; do
    "$makeMelody" "m$mb.mld" "$mb"
    "$makeMelody" "m${mb}note.mld" "$mb" "$noteExtension"
done
"$makeMelody" loops.mld 1 0 "$loops"

# The 20,000-loop run's own log is what the log-only program writes again, line for line.
"$cli" loops.mld >/dev/null
cp "$runLog" loops.log

# Every measured command starts with nothing left to flush, so that no run pays for the
# write-back of the one before it (cp and dd without conv=fsync leave 64 MB dirty).
hyperfineRuns=(--warmup 2 --min-runs 15 --prepare sync --style basic)

echo
echo "== 1. A 64 MB run against copying the file =="
# cp copies inside the kernel (copy_file_range) and does not flush; dd with one 64 MiB block
# reads the whole file into one buffer and writes it in one piece, as a run must, and with
# conv=fsync it also flushes as the save does. The run with fsync preloaded away is for
# weighing the flush only.
hyperfine "${hyperfineRuns[@]}" --export-csv copy.csv \
    -n "tolvane-cli m64.mld" "$cli m64.mld" \
    -n "tolvane-cli with fsync a no-op" "LD_PRELOAD=$noFsync $cli m64.mld" \
    -n "cp" "cp m64.mld m64_cp.mld" \
    -n "cp + sync FILE" "cp m64.mld m64_cp.mld && sync m64_cp.mld" \
    -n "dd bs=64M" "dd if=m64.mld of=m64_dd.mld bs=64M status=none" \
    -n "dd bs=64M conv=fsync" "dd if=m64.mld of=m64_dd.mld bs=64M conv=fsync status=none"

echo
echo "== 2. Peak memory against the melody's size =="
for mb in 1 16 64; do
    printf '%s\n' "$(maxRss "$cli" "m$mb.mld")" >"rss_cli_$mb.txt"
    printf '%s\n' "$(maxRss cp "m$mb.mld" "m${mb}_cp.mld")" >"rss_cp_$mb.txt"
    printf '  m%s.mld: tolvane-cli %s kB, cp %s kB\n' "$mb" "$(cat "rss_cli_$mb.txt")" "$(cat "rss_cp_$mb.txt")"
done

echo
echo "== 3. Time per MB: 1, 16 and 64 MB, without and with a \"note\" sub-chunk (E = $noteExtension) =="
hyperfine "${hyperfineRuns[@]}" --export-csv sizes.csv \
    -n m1 "$cli m1.mld" -n m16 "$cli m16.mld" -n m64 "$cli m64.mld" \
    -n m1note "$cli m1note.mld" -n m16note "$cli m16note.mld" -n m64note "$cli m64note.mld"

echo
echo "== 4. $loops loops against appending the same lines =="
hyperfine "${hyperfineRuns[@]}" --export-csv log.csv \
    -n "tolvane-cli loops.mld" "$cli loops.mld" \
    -n "append the same lines" "$appendLines loops.log append.log"

echo
echo "== 5. --list: the 64 MB melody and the $loops loops =="
baseline=${TOLVANE_BENCH_BASELINE_CLI:-}
# loopsong64.mld: four tracks of notes, track 1's one loop ending on the last tick, so that the
# seam check reads every track to its end (the most it can read); m64.mld's loops jump nowhere.
"$makeSong" loopsong64.mld 64 looped
listRuns=(-n "list m64.mld" "$cli --list m64.mld" -n "list loops.mld" "$cli --list loops.mld"
    -n "list loopsong64.mld" "$cli --list loopsong64.mld")
if [ -n "$baseline" ]; then
    listRuns+=(-n "baseline list m64.mld" "$baseline --list m64.mld"
        -n "baseline list loops.mld" "$baseline --list loops.mld"
        -n "baseline list loopsong64.mld" "$baseline --list loopsong64.mld")
fi
hyperfine "${hyperfineRuns[@]}" --export-csv list.csv "${listRuns[@]}"

echo
echo "== 6. $batchCount small melodies in one call =="
# Each FILE is a run of its own, with its turn at the program folder's lock, its log and its
# save: the per-run costs, summed. The list is fixed first, since the runs add _lp copies.
mkdir -p batch
"$makeMelody" batch/small.mld 0 1 4
for i in $(seq -w 1 "$batchCount"); do cp batch/small.mld "batch/s$i.mld"; done
rm batch/small.mld
batchFiles=$(cd batch && printf 'batch/%s ' s*.mld)
hyperfine --warmup 2 --min-runs 15 --prepare 'rm -f batch/*_lp.mld; sync' --style basic --export-csv batch.csv \
    -n "$batchCount melodies" "$cli $batchFiles" \
    -n "$batchCount melodies with fsync a no-op" "LD_PRELOAD=$noFsync $cli $batchFiles"

turns_bench

echo
echo "== 7. --midi against --list: the 64 MB melody, and a 64 MB melody that sounds =="
# m64.mld is the large melody of the other figures: its events all fall on tick 0 and repeat one
# key and one FF E7, so its MIDI file is tiny. song64.mld is four tracks of notes of many keys
# (tolvane_make_song), whose MIDI file is about twice its size; it plays for a day, so it needs
# a larger --max-minutes. The goal is the large melody's; the song's ratio is for reading, beside
# what writing and flushing its MIDI file alone costs (dd with one block, conv=fsync).
"$makeSong" song64.mld 64
"$cli" --midi --max-minutes 2000 song64.mld >/dev/null
hyperfine "${hyperfineRuns[@]}" --export-csv midi.csv \
    -n "midi m64.mld" "$cli --midi m64.mld" -n "list m64.mld" "$cli --list m64.mld" \
    -n "midi song64.mld" "$cli --midi --max-minutes 2000 song64.mld" -n "list song64.mld" "$cli --list song64.mld" \
    -n "dd song64.mid" "dd if=song64.mid of=song64_dd.mid bs=256M conv=fsync status=none"
printf '%s\n' "$(maxRss "$cli" --midi m64.mld)" >rss_midi_m64.txt
printf '%s\n' "$(maxRss "$cli" --midi --max-minutes 2000 song64.mld)" >rss_midi_song64.txt

echo
echo "== 8. --render against FluidSynth's own file renderer: a tune of 3 minutes, 16 voices =="
# The same tune's MIDI file (--midi) through fluidsynth -F, with the same SoundFont and the
# settings that --render gives FluidSynth: 44.1 kHz, 16-bit WAV, gain 0.2, reverb and chorus
# off, samples loaded as programs are chosen and not locked, the API not locked, and --gain 0,
# FluidSynth's own level. --tail 0, as the MIDI file ends with the play; FluidSynth's player
# renders on a little past its end.
soundFont=/usr/share/sounds/sf2/FluidR3_GM.sf2
"$makeTune" tune.mld 180
"$cli" --midi tune.mld >/dev/null
fluidsynthRun="fluidsynth -ni -q -R 0 -C 0 -g 0.2 -r 44100 -o synth.dynamic-sample-loading=1 -o synth.lock-memory=0 -o synth.threadsafe-api=0 -F tune_fluidsynth.wav $soundFont tune.mid"
hyperfine --warmup 1 --min-runs 5 --prepare sync --style basic --export-csv render.csv \
    -n "render tune.mld" "$cli --render --tail 0 --gain 0 --soundfont $soundFont tune.mld" \
    -n "fluidsynth -F tune.mid" "$fluidsynthRun"
printf '%s\n' "$(maxRss "$cli" --render --tail 0 --gain 0 --soundfont "$soundFont" tune.mld)" >rss_render.txt
printf '%s\n' "$(maxRss $fluidsynthRun)" >rss_fluidsynth.txt
# However long the play: a tune of 30 minutes, at 8 kHz to keep it quick.
"$makeTune" tune30.mld 1800
printf '%s\n' "$(maxRss "$cli" --render --tail 0 --rate 8000 --soundfont "$soundFont" tune30.mld)" >rss_render30.txt

echo
echo "== 9. --picture against --list: the 64 MB melody, and the 64 MB melody that sounds =="
# m64.mld's notes all fall on tick 0; song64.mld's fill a day, each lane merged into runs.
hyperfine "${hyperfineRuns[@]}" --export-csv picture.csv \
    -n "picture m64.mld" "$cli --picture m64.mld" -n "list m64.mld" "$cli --list m64.mld" \
    -n "picture song64.mld" "$cli --picture song64.mld" -n "list song64.mld" "$cli --list song64.mld"

echo
echo "== 10. --render's loudness (measured, the frames held, then written with the gain) against --gain 0 =="
# The same tune, rendered once either way: a measured gain adds the meter (integrated loudness
# and true peak) and the float frames held in an unnamed file and read back.
hyperfine --warmup 1 --min-runs 5 --prepare sync --style basic --export-csv loudness.csv \
    -n "render tune.mld, loudness" "$cli --render --tail 0 --soundfont $soundFont tune.mld" \
    -n "render tune.mld, --gain 0" "$cli --render --tail 0 --gain 0 --soundfont $soundFont tune.mld"
printf '%s\n' "$(maxRss "$cli" --render --tail 0 --rate 8000 --soundfont "$soundFont" tune30.mld)" >rss_loudness30.txt

jobs_bench

echo
echo "== The in-memory walk (Google Benchmark) =="
"$walkBench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 | tee walk.txt

run64=$(median copy.csv "tolvane-cli m64.mld")
run64NoFsync=$(median copy.csv "tolvane-cli with fsync a no-op")
cp64=$(median copy.csv "cp")
cpSync64=$(median copy.csv "cp + sync FILE")
dd64=$(median copy.csv "dd bs=64M")
ddSync64=$(median copy.csv "dd bs=64M conv=fsync")
copyRatio=$(ratio "$run64" "$cp64")

rssKb=$(cat rss_cli_64.txt)
rssMb=$(awk -v k="$rssKb" 'BEGIN { printf "%.1f", k / 1024 }')
size64=$(fileMb m64.mld)
rssLimit=$(awk -v s="$size64" 'BEGIN { printf "%.1f", s + 10 }')
rssExtra=$(awk -v r="$rssMb" -v s="$size64" 'BEGIN { printf "%.1f", r - s }')

perMb() { awk -v t="$(median sizes.csv "$1")" -v s="$(fileMb "$1.mld")" 'BEGIN { print t / s }'; }
perMb16=$(perMb m16)
perMb64=$(perMb m64)
linearRatio=$(awk -v a="$perMb16" -v b="$perMb64" 'BEGIN { r = a / b; if (r < 1) r = 1 / r; printf "%.2f", r }')

runLoops=$(median log.csv "tolvane-cli loops.mld")
appendOnly=$(median log.csv "append the same lines")
logRatio=$(ratio "$runLoops" "$appendOnly")
logLines=$(wc -l <loops.log)

echo
echo "== Summary (medians) =="
row "Figure" "Measured" "Goal" "Result"
row "1. 64 MB run / cp" "$(ms "$run64") / $(ms "$cp64") = ${copyRatio}x" "<= 1.3x" "$(verdict "$copyRatio" 1.3)"
info() { row "   $1 / $2" "$(ms "$3") / $(ms "$4") = $(ratio "$3" "$4")x" "(for reading)" ""; }
info "run" "cp + sync FILE" "$run64" "$cpSync64"
info "run" "dd bs=64M" "$run64" "$dd64"
info "run" "dd bs=64M conv=fsync" "$run64" "$ddSync64"
info "run with fsync a no-op" "cp" "$run64NoFsync" "$cp64"
info "run with fsync a no-op" "dd bs=64M" "$run64NoFsync" "$dd64"
row "   the save's fsync" "$(ms "$(awk -v a="$run64" -v b="$run64NoFsync" 'BEGIN { print a - b }')") of $(ms "$run64")" "(for reading)" ""
row "2. Peak RSS, 64 MB melody" "$rssMb MB = size + $rssExtra MB" "<= $rssLimit MB" "$(verdict "$rssMb" "$rssLimit")"
row "3. Time per MB, 16 MB / 64 MB" "$(ms "$perMb16") / $(ms "$perMb64") = ${linearRatio}x" "<= 1.2x" "$(verdict "$linearRatio" 1.2)"
for mb in 1 16 64; do
    row "   per MB, m$mb / m${mb}note" "$(ms "$(perMb "m$mb")") / $(ms "$(perMb "m${mb}note")")" "(for reading)" ""
done
row "4. $loops loops / append only" "$(ms "$runLoops") / $(ms "$appendOnly") = ${logRatio}x" "<= 1.5x" "$(verdict "$logRatio" 1.5)"
echo "   ($logLines log lines)"
listM64=$(median list.csv "list m64.mld")
listLoops=$(median list.csv "list loops.mld")
if [ -n "$baseline" ]; then
    baseM64=$(median list.csv "baseline list m64.mld")
    baseLoops=$(median list.csv "baseline list loops.mld")
    listRatio=$(ratio "$listM64" "$baseM64")
    row "5. --list m64.mld / baseline" "$(ms "$listM64") / $(ms "$baseM64") = ${listRatio}x" "<= 1.10x" "$(verdict "$listRatio" 1.10)"
    row "   --list loops.mld / baseline" "$(ms "$listLoops") / $(ms "$baseLoops") = $(ratio "$listLoops" "$baseLoops")x" "(for reading)" ""
    listSong=$(median list.csv "list loopsong64.mld")
    baseSong=$(median list.csv "baseline list loopsong64.mld")
    row "   --list loopsong64.mld / baseline" "$(ms "$listSong") / $(ms "$baseSong") = $(ratio "$listSong" "$baseSong")x" "(for reading)" ""
else
    row "5. --list m64.mld / loops.mld" "$(ms "$listM64") / $(ms "$listLoops")" "(a baseline: TOLVANE_BENCH_BASELINE_CLI)" ""
fi
midiRow() { # melody, and "goal" when the time goal is its
    local midi list midiRatio rss limit
    midi=$(median midi.csv "midi $1.mld")
    list=$(median midi.csv "list $1.mld")
    midiRatio=$(ratio "$midi" "$list")
    if [ "${2:-}" = goal ]; then
        row "7. --midi / --list, $1.mld" "$(ms "$midi") / $(ms "$list") = ${midiRatio}x" "<= 2x" "$(verdict "$midiRatio" 2)"
    else
        row "7. --midi / --list, $1.mld" "$(ms "$midi") / $(ms "$list") = ${midiRatio}x" "(for reading)" ""
        local dd
        dd=$(median midi.csv "dd $1.mid")
        row "   writing its MIDI file alone (dd, fsync)" "$(ms "$dd") = $(ratio "$dd" "$list")x --list" "(for reading)" ""
    fi
    rss=$(awk -v k="$(cat "rss_midi_$1.txt")" 'BEGIN { printf "%.1f", k / 1024 }')
    # The MIDI file is streamed to its save, never held: the melody and 10 MB, whatever its size.
    limit=$(awk -v a="$(fileMb "$1.mld")" 'BEGIN { printf "%.1f", a + 10 }')
    row "   peak RSS of --midi, $1.mld" "$rss MB (melody $(fileMb "$1.mld") MB, MIDI $(fileMb "$1.mid") MB)" "<= $limit MB" "$(verdict "$rss" "$limit")"
}
midiRow m64 goal
midiRow song64
pictureRow() { # melody
    local picture list pictureRatio svgMb
    picture=$(median picture.csv "picture $1.mld")
    list=$(median picture.csv "list $1.mld")
    pictureRatio=$(ratio "$picture" "$list")
    row "9. --picture / --list, $1.mld" "$(ms "$picture") / $(ms "$list") = ${pictureRatio}x" "<= 3x" "$(verdict "$pictureRatio" 3)"
    svgMb=$(fileMb "$1.svg")
    row "   its picture, $1.svg" "$svgMb MB" "<= 4 MB" "$(verdict "$svgMb" 4)"
}
pictureRow m64
pictureRow song64
render=$(median render.csv "render tune.mld")
fluidsynthTime=$(median render.csv "fluidsynth -F tune.mid")
renderRatio=$(ratio "$render" "$fluidsynthTime")
wavSeconds() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", (b - 44) / (44100 * 4) }'; }
row "8. --render / fluidsynth -F, tune.mld" "$(ms "$render") / $(ms "$fluidsynthTime") = ${renderRatio}x" "<= 1.0x" "$(verdict "$renderRatio" 1.0)"
row "   seconds of sound, --render / fluidsynth" "$(wavSeconds tune.wav) s / $(wavSeconds tune_fluidsynth.wav) s" "(for reading)" ""
row "   real time, --render / fluidsynth" "$(awk -v s="$render" 'BEGIN { printf "%.0f", 180 / s }')x / $(awk -v s="$fluidsynthTime" 'BEGIN { printf "%.0f", 180 / s }')x" "(for reading)" ""
soundFontMb=$(fileMb "$soundFont")
renderLimit=$(awk -v s="$soundFontMb" 'BEGIN { printf "%.1f", s + 32 }')
row "   peak RSS of --render" "$(kbFile rss_render.txt) MB (SoundFont $soundFontMb MB)" "<= $renderLimit MB" "$(verdict "$(kbFile rss_render.txt)" "$renderLimit")"
row "   peak RSS of --render, 30 minutes" "$(kbFile rss_render30.txt) MB" "<= $renderLimit MB" "$(verdict "$(kbFile rss_render30.txt)" "$renderLimit")"
row "   peak RSS of fluidsynth -F" "$(kbFile rss_fluidsynth.txt) MB" "(for reading)" ""
loudness=$(median loudness.csv "render tune.mld, loudness")
fixedGain=$(median loudness.csv "render tune.mld, --gain 0")
loudnessRatio=$(ratio "$loudness" "$fixedGain")
row "10. --render / --render --gain 0, tune.mld" "$(ms "$loudness") / $(ms "$fixedGain") = ${loudnessRatio}x" "<= 1.3x" "$(verdict "$loudnessRatio" 1.3)"
row "   peak RSS, loudness, 30 minutes" "$(kbFile rss_loudness30.txt) MB" "<= $renderLimit MB" "$(verdict "$(kbFile rss_loudness30.txt)" "$renderLimit")"
jobs_summary
row "6. $batchCount small melodies in one call" "$(ms "$(median batch.csv "$batchCount melodies")")" "(for reading)" ""
row "   with fsync a no-op" "$(ms "$(median batch.csv "$batchCount melodies with fsync a no-op")")" "(for reading)" ""
turns_summary
echo
livePlay
echo
echo "Walk, events per second:"
awk '/^BM_.*_median/ { for (i = 1; i <= NF; ++i) if (sub(/^items_per_second=/, "", $i)) printf "  %-34s %s\n", $1, $i }' walk.txt
echo
echo "Machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
    "scratch folder on $(df --output=fstype . | tail -1)"
exit 0
