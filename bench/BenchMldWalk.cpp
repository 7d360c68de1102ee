// The in-memory walk on its own, without disk or log: events per second for each kind of
// event the walk meets. Each melody is one track of a single kind, without markers, so a
// walk changes nothing and the same stream is walked again from its start.

#include "BenchMelodies.h"
#include "MldWalk.h"

#include <benchmark/benchmark.h>

namespace {

using tolvane::bench::EventKind;

constexpr std::size_t eventsPerMelody = 1 << 20;

void walkEvents(benchmark::State &state, EventKind kind)
{
    const auto noteExtension = static_cast<std::uint16_t>(state.range(0));
    tolvane::test::MldBuilder builder;
    if (noteExtension != 0)
        builder.noteExtension(noteExtension);
    builder.track(tolvane::bench::eventRun(kind, eventsPerMelody, noteExtension));
    tolvane::MemoryStream melody(builder.build());
    const tolvane::LogSink discard
        = [](const std::string &line) { benchmark::DoNotOptimize(line.data()); };

    for (auto _ : state) {
        melody.seek(0);
        auto result = tolvane::patchLoopPoints(melody, tolvane::defaultLoopCounts, discard);
        benchmark::DoNotOptimize(result);
        if (result != tolvane::WalkResult::Complete) {
            state.SkipWithError("the benchmark melody does not walk to its end");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(eventsPerMelody));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(melody.size()));
}

void BM_NoteEvents(benchmark::State &state) { walkEvents(state, EventKind::Note); }
void BM_ShortExtendedEvents(benchmark::State &state)
{
    walkEvents(state, EventKind::ShortExtended);
}
void BM_LongExtendedEvents(benchmark::State &state) { walkEvents(state, EventKind::LongExtended); }

} // namespace

// The argument is the note extension E; it only matters to note events.
BENCHMARK(BM_NoteEvents)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortExtendedEvents)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongExtendedEvents)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
