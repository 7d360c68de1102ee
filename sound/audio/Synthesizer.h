#pragma once

// FluidSynth's synthesizer, driven by the play's events and rendered block by block (Linux).
//
// FluidSynth starts every event at the start of one of its 64-frame blocks. Were one
// synthesizer to play a whole loop for ever, each pass would start at another place in that
// grid, and its notes a few frames earlier or later than in the pass before: the passes would
// differ, and a file that loops would click where it wraps. So each pass of a loop for ever
// sounds in a synthesizer of its own, a layer, made when the pass starts, so that its blocks
// start there: the notes struck in a pass sound in its layer and ring on there into the next
// pass while the next layer begins; the channel state (program, volume, pan, modulation, pitch
// bend and its range) goes to every layer that still sounds, and a new layer begins with the
// state of the one before it. The layers are mixed into one output. A layer goes once its notes
// have died away; none is used again, since a synthesizer that has played keeps its voices in
// another order than a new one, and adds them up with other roundings. Every layer shares the
// one SoundFont, loaded once by the first, which plays the intro.

#include "PlaySequence.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct _fluid_synth_t;
struct _fluid_hashtable_t;
struct _fluid_sfont_t;

namespace tolvane::sound {

// A SoundFont that cannot be read or loaded; the message names it and says why.
class SoundFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A setting FluidSynth refuses, such as a sample rate outside its range; the message says which.
class SettingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Synthesizer {
public:
    // Layers that sound at once, at most: a pass whose notes ring on longer than three passes
    // after it would make more.
    static constexpr unsigned mostLayers = 4;

    // FluidSynth's own settings but for these: reverb and chorus off (no event of the play asks
    // for them, and their free-running modulation would make no two passes alike), samples
    // loaded as the programs are chosen, not locked into memory. Raises SoundFontError, and
    // SettingError for a rate FluidSynth cannot render at.
    Synthesizer(const std::string &soundFont, unsigned rate);
    ~Synthesizer();
    Synthesizer(const Synthesizer &) = delete;
    Synthesizer &operator=(const Synthesizer &) = delete;

    // A Channel event, at the frame the next render() starts with.
    void play(const SoundEvent &event);
    // A pass of the loop for ever starts at the next frame rendered: the notes from here on
    // sound in a new layer. Past mostLayers layers that still sound, they go on in the newest,
    // as in one synthesizer.
    void beginPass();
    // The next `frames` frames, every layer mixed: stereo, interleaved, into `out`.
    void render(float *out, std::size_t frames);
    // As it was made, but for the SoundFont it keeps: every sound cut off at once, every channel
    // at its defaults, one layer. A live player starts each segment of a play from here, without
    // loading the SoundFont again.
    void reset();

private:
    struct Layer;
    Layer &newLayer();
    void release(); // every layer and the settings
    void copyChannelState(const Layer &from, Layer &to) const;
    void renderLayer(Layer &layer, float *into, std::size_t frames, bool add);
    void dropSilentLayers();

    _fluid_hashtable_t *m_settings = nullptr;
    std::vector<std::unique_ptr<Layer>> m_layers; // the first holds the SoundFont, and stays
    _fluid_sfont_t *m_soundFont = nullptr; // the first layer's, lent to the others
    Layer *m_current = nullptr; // where notes are struck
    std::array<Layer *, 16 * 128> m_noteLayer {}; // by channel x 128 + key: where it sounds
    std::array<std::optional<std::uint8_t>, 16> m_program {}; // the last program change
    std::vector<float> m_scratch;
};

} // namespace tolvane::sound
