// The instrument's voices: note on and note off, the pedals, and the rendering
// of one stretch of frames in which nothing changes (a chunk between two
// messages).
//
// Every voice is made with the object: changing how many are in use, starting,
// stealing and fading voices allocate nothing.
//
// Thread: render (whichever thread the owner lets render); nothing
// here allocates, locks or touches a file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "plugin/concert/concert_set.h"
#include "plugin/engine/key_recordings.h"
#include "plugin/engine/soft_tone.h"
#include "plugin/engine/voice.h"
#include "plugin/tuning/tuning_table.h"

// What a chunk is rendered with; fixed for its length.
struct ChunkSettings {
    double bend = 0.0;  // semitones, added to every voice's key
    double volume = 1.0;
    double expression = 1.0;
    // Recordings are stepped through at their own rate against this one, and
    // releases last as long at every rate as at the reference rate.
    double outputRate = 44100.0;
};

// How the voices behave, chosen when they are made. The defaults are the
// VST 2 instrument's: 16 voices, no pedals, a note dropped when all sound.
struct VoiceOptions {
    static constexpr int kDefaultCount = 16;
    static constexpr int kMaxCount = 128;
    // -4 dB. A few dB is what a piano's soft pedal takes off; 4 dB is
    // clearly heard yet less than one step of dynamics (a velocity of 127
    // becomes about 80), so the pedal shades a phrase rather than acting as a
    // volume switch. Its notes are also darker (plugin/engine/soft_tone.h).
    static constexpr double kSoftPedalGain = 0.630957344480193;  // 10^(-4/20)

    int count = kDefaultCount;  // voices in use at first: 1..kMaxCount
    // Controllers 64 (sustain), 66 (sostenuto), 67 (soft) and 121 act; 123
    // releases the keys into the pedals and 120 silences every voice at once;
    // a key struck again while it sounds fades its older voice out. Without
    // them 123 and 120 both silence the held voices and let releases go on.
    bool pedals = false;
    // A note struck while every voice sounds takes the quietest releasing
    // voice, or else the oldest, which fades out; without it the note is dropped.
    bool stealing = false;
    double softPedalGain = kSoftPedalGain;
    // The strings answer what is played (plugin/engine/string_resonance.h), as
    // loud as Synth::setResonance says; without it they take no memory.
    bool resonance = false;
};

class Voices {
  public:
    static constexpr int kDefaultCount = VoiceOptions::kDefaultCount;
    static constexpr int kMaxCount = VoiceOptions::kMaxCount;
    // Room for voices fading out after they were struck again or stolen: they
    // play beside the voices in use and free themselves when silent. Should
    // more fade at once, the one nearest its end is cut short.
    static constexpr int kTailCount = 64;
    // The rate at which a release's per-frame factor is 1 - f / 110000.
    static constexpr double kReferenceRate = 44100.0;
    // A key struck again fades its older voice out over this time: long enough
    // to leave no click on a low note, short enough to be heard as one key.
    static constexpr double kRestrikeFadeSeconds = 0.030;
    // A stolen voice, or one beyond a lowered voice count, fades out over this.
    static constexpr double kStealFadeSeconds = 0.005;

    explicit Voices(const VoiceOptions& options = {});

    const VoiceOptions& options() const { return options_; }

    // The number of voices in use: `count` clamped to 1..kMaxCount. Voices
    // beyond a lowered count fade out. Allocates nothing.
    void setCount(int count);
    int count() const { return count_; }

    // Starts a voice of `key` at position 0 (see VoiceOptions for what happens
    // when all voices sound); nothing for a key the tuning leaves silent. Without pedals a key
    // already sounding gets one more voice; with them its older voice fades out, so a key has at
    // most two: struck a third time within one fade, the key's earlier fading voice ends there,
    // already partly faded.
    void noteOn(std::int32_t key, std::int32_t velocity);
    // Releases every held voice of `key`, or with pedals, lets a pedal that
    // holds it keep it sounding. Key -1 (without pedals) silences every held
    // voice at once, while voices already releasing go on.
    void noteOff(std::int32_t key);

    // The pedals, down or up; without the pedals option they change nothing.
    // setSustain(down) is the sustain pedal at 127 or 0.
    void setSustain(bool down);
    // The sustain pedal at a controller value 0..127 (plugin/engine/damper_curve.h):
    // part-way down, keys that are up release more slowly; fully down, they are
    // held, and a note still fading is caught at the level it has reached.
    void setSustainPedal(int value);
    void setSostenuto(bool down);
    void setSoft(bool down);
    // The pedals as they are now: the sustain's controller value (0..127) and
    // whether sostenuto and soft are down.
    int sustainValue() const { return sustainValue_; }
    bool sostenuto() const { return sostenuto_; }
    bool soft() const { return soft_; }
    // How far the dampers touch the strings of keys that are up: 1 (pedal up) .. 0.
    double damperContact() const { return damperContact_; }
    // Keys whose dampers are off their strings: held down, or held by sostenuto.
    std::bitset<KeyRecordings::kKeyCount> raisedDampers() const;
    // Controller 121: every pedal up.
    void liftPedals();
    // Controller 123: with pedals every held key is released, and the pedals
    // keep what they hold; without them, as noteOff(-1).
    void allNotesOff();
    // Controller 120: with pedals every voice falls silent at once, releases
    // and fades included; without them, as noteOff(-1).
    void allSoundOff();

    // The pitch of every key from the next chunk on: a voice sounds at its
    // key's tuned pitch plus the bend, and a key the table leaves silent
    // starts no voice. Voices already sounding follow the new pitches. A copy
    // of fixed size: allocates nothing. Standard tuning until set.
    void setTuning(const tuning::TuningTable& table) { tuning_ = table; }
    const tuning::TuningTable& tuning() const { return tuning_; }

    // The concert set: from the next strike on every key plays `set` (null: the
    // recordings of `keys` in renderChunk, the classic sound), in stereo, the
    // velocity crossfading its layers. Voices already sounding play on. The set
    // must outlive every voice that plays it. Without a call, the classic sound.
    void setConcert(const concert::ConcertSet* set) { concert_ = set; }
    const concert::ConcertSet* concert() const { return concert_; }

    // How strikes of `key` on the concert set are treated from the next one on:
    // `method` a PreparationMethod value (others: none), `strength` 1.0..5.0
    // (clamped; NaN: 1.0). The voice treats both recordings and both channels
    // as it plays them, so a prepared key keeps its touch and its stereo. Keys
    // outside 0..127 change nothing.
    void setConcertTreatment(int key, int method, double strength);

    // The concert set's stereo image, 0..1 (clamped; NaN: the default): 0 sums
    // each voice to mono, 1 keeps each recording's own stereo and places the
    // keys from bass at the left to treble at the right, as the player hears
    // them. Classic voices are unchanged by it.
    static constexpr double kDefaultWidth = 1.0;
    void setWidth(double width);
    double width() const { return width_; }

    // Every voice free and every pedal up, as constructed; the count stays.
    void reset();

    // Adds `length` frames of every sounding voice into left[0..] and right[0..],
    // each voice reading what `keys` holds for its key at this moment.
    void renderChunk(const KeyRecordings& keys, const ChunkSettings& settings, float* left,
                     float* right, std::int32_t length);

    // Voice `index` of those in use (0..count() - 1).
    const Voice& operator[](int index) const { return voices_[static_cast<std::size_t>(index)]; }
    // Voices sounding, those fading out included.
    int soundingCount() const;
    // The keys with at least one sounding voice: bit k of word k / 64 is key k.
    std::array<std::uint64_t, 2> soundingKeys() const;
    // Voices of `key` sounding, those fading out included.
    int soundingCount(std::int32_t key) const;
    int fadingCount() const { return tailCount_; }

  private:
    void start(Voice& voice, std::int32_t key, std::int32_t velocity);
    // Whether a pedal keeps `voice` sounding once its key is up.
    bool pedalHolds(const Voice& voice) const;
    static void release(Voice& voice);
    // Releases every voice whose key is up and that no pedal holds any more.
    void releaseUnheld();
    // The sustain pedal fully down: every releasing voice is held again.
    void catchReleases();
    // Moves `voice` into a tail fading out over `seconds` and frees it.
    void fadeOut(Voice& voice, double seconds);
    // Ends the oldest fading voices of `key` until at most `keep` remain.
    void endTailsOfKey(std::int32_t key, int keep);
    Voice& voiceToSteal();
    // Whether every sounding voice's recording is mono.
    bool allRecordingsMono(const KeyRecordings& keys) const;
    // Main voices never fade; tails (kFading) always do. A null `right`: the
    // voice adds to left alone (its recording is mono and right copies left).
    template <bool kFading>
    void renderVoice(Voice& voice, const WaveSample& recording, const ChunkSettings& settings,
                     float* left, float* right, std::int32_t length);

    // Fills the concert part of a voice just started on `key`; leaves it
    // classic when the set answers no recording (concert_voices.cpp).
    void startConcert(Voice& voice, std::int32_t key, std::int32_t velocity);
    // Adds `length` frames of a concert voice; a tail (`fading`) fades out.
    void renderConcertVoice(Voice& voice, const ChunkSettings& settings, float* left, float* right,
                            std::int32_t length, bool fading);
    // Renders the voices struck with the soft pedal into softTone_'s bus and
    // adds them, darkened, to left and right (right null: left alone).
    void renderSoftVoices(const KeyRecordings& keys, const ChunkSettings& settings, float* left,
                          float* right, std::int32_t length);

    VoiceOptions options_;
    const concert::ConcertSet* concert_ = nullptr;
    struct ConcertTreatment {
        int method = 0;
        double strength = 1.0;
    };
    std::array<ConcertTreatment, KeyRecordings::kKeyCount> concertTreatments_{};
    double width_ = kDefaultWidth;
    tuning::TuningTable tuning_;
    SoftTone softTone_;
    int count_ = kDefaultCount;
    std::array<Voice, kMaxCount> voices_{};
    // Fading voices, tails_[0..tailCount_ - 1].
    std::array<Voice, kTailCount> tails_{};
    int tailCount_ = 0;
    std::uint64_t strikes_ = 0;
    int sustainValue_ = 0;
    double damperContact_ = 1.0;  // of the sustain pedal: 0 holds every key
    bool sostenuto_ = false;
    bool soft_ = false;
    std::bitset<KeyRecordings::kKeyCount> sostenutoKeys_;  // keys down when sostenuto went down
};
