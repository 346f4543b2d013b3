// Which voice plays what: note on and off, the pedals, stealing, and voices
// moved out of play to fade.
#include "plugin/engine/voices.h"

#include <algorithm>
#include <limits>

#include "plugin/engine/damper_curve.h"

// setCount clamps the count, so a count of 0 in the options still gives one voice.
Voices::Voices(const VoiceOptions& options) : options_(options) {
    setCount(options.count);
}

void Voices::setCount(int count) {
    // Shrinking fades the dropped voices into tails rather than cutting them. For example, going
    // from 16 to 8 moves voices 8 to 15 out over kStealFadeSeconds; growing starts nothing.
    const int wanted = std::clamp(count, 1, kMaxCount);
    for (int i = wanted; i < count_; ++i) {
        fadeOut(voices_[static_cast<std::size_t>(i)], kStealFadeSeconds);
    }
    count_ = wanted;
}

void Voices::noteOn(std::int32_t key, std::int32_t velocity) {
    // A key the tuning leaves silent takes no voice, steals none and ends no tails.
    if (!tuning_.sounds(key)) {
        return;
    }
    if (options_.pedals) {
        // A piano has one set of strings per key: struck again, the key's
        // sounding voice makes way for the new one and fades out.
        for (int i = 0; i < count_; ++i) {
            Voice& voice = voices_[static_cast<std::size_t>(i)];
            if (voice.sounding() && voice.key == key) {
                // All of the key's older tails go before this voice becomes one, so after a
                // restrike the key has exactly one fading tail beside its new voice. The same slot
                // is reused for the new strike.
                endTailsOfKey(key, 0);
                fadeOut(voice, kRestrikeFadeSeconds);
                start(voice, key, velocity);
                return;
            }
        }
        // Its voices may all be fading (struck again, then stolen): the newest
        // stays beside the new voice.
        endTailsOfKey(key, 1);
    }
    // The first voice that is neither gated nor releasing is taken.
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (!voice.gate && !voice.releasing) {
            start(voice, key, velocity);
            return;
        }
    }
    // With no free voice and stealing off, the note is dropped.
    if (options_.stealing) {
        Voice& voice = voiceToSteal();
        fadeOut(voice, kStealFadeSeconds);
        start(voice, key, velocity);
    }
}

void Voices::noteOff(std::int32_t key) {
    if (options_.pedals) {
        // Key -1 stands for every key.
        if (key == -1) {
            allNotesOff();
            return;
        }
        for (int i = 0; i < count_; ++i) {
            Voice& voice = voices_[static_cast<std::size_t>(i)];
            // Only keyDown is cleared here; a sustain or sostenuto hold keeps gate on, so the note
            // sounds until releaseUnheld lets it go.
            if (voice.keyDown && voice.key == key) {
                voice.keyDown = false;
                if (!pedalHolds(voice)) {
                    release(voice);
                }
            }
        }
        return;
    }
    // Without pedals, gate alone marks a held note. A matching gated voice starts its release from
    // full level.
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.gate && voice.key == key) {
            voice.gate = false;
            voice.releasing = true;
            voice.releaseLevel = 1.0;
        } else if (key == -1) {
            voice.gate = false;
        }
    }
}

void Voices::setSustain(bool down) {
    setSustainPedal(down ? 127 : 0);
}

void Voices::setSustainPedal(int value) {
    if (!options_.pedals) {
        return;
    }
    sustainValue_ = std::clamp(value, 0, 127);
    // Only a contact of exactly 0 holds notes (see pedalHolds); a pedal part-way down changes
    // damperContact_ but neither catches nor releases.
    const double contact = damper::contact(sustainValue_);
    const bool wasHolding = damperContact_ == 0.0;
    damperContact_ = contact;
    // Voices act only when the contact crosses 0. Reaching 0 catches the releases, and leaving it
    // releases every voice whose key is up.
    if (contact == 0.0 && !wasHolding) {
        catchReleases();
    } else if (contact > 0.0 && wasHolding) {
        releaseUnheld();
    }
}

void Voices::setSostenuto(bool down) {
    // A repeated press or lift is ignored, so a second press cannot catch keys struck after the
    // first one.
    if (!options_.pedals || down == sostenuto_) {
        return;
    }
    sostenuto_ = down;
    // It catches the keys down at this moment; keys struck later are not its.
    sostenutoKeys_.reset();
    if (down) {
        for (int i = 0; i < count_; ++i) {
            const Voice& voice = voices_[static_cast<std::size_t>(i)];
            if (voice.keyDown) {
                // The & 0x7F keeps the index inside the 128-bit set.
                sostenutoKeys_.set(static_cast<std::size_t>(voice.key & 0x7F));
            }
        }
    } else {
        // sostenuto_ is already false here, so pedalHolds now answers for the sustain alone.
        releaseUnheld();
    }
}

void Voices::setSoft(bool down) {
    if (options_.pedals) {
        soft_ = down;
    }
}

std::bitset<KeyRecordings::kKeyCount> Voices::raisedDampers() const {
    // Raised dampers are the sostenuto's keys while it is down, plus every key still held.
    // Example: sostenuto caught key 60 and key 64 is down, so both are set.
    std::bitset<KeyRecordings::kKeyCount> keys =
        sostenuto_ ? sostenutoKeys_ : std::bitset<KeyRecordings::kKeyCount>{};
    for (int i = 0; i < count_; ++i) {
        const Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.keyDown) {
            keys.set(static_cast<std::size_t>(voice.key & 0x7F));
        }
    }
    return keys;
}

void Voices::liftPedals() {
    // Each lift releases whatever it alone was holding; the sostenuto's release then sees the
    // sustain already up.
    setSustain(false);
    setSostenuto(false);
    setSoft(false);
}

void Voices::allNotesOff() {
    if (!options_.pedals) {
        noteOff(-1);
        return;
    }
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.keyDown) {
            voice.keyDown = false;
            // This is the noteOff rule applied to every held key: keys the pedals hold keep
            // sounding.
            if (!pedalHolds(voice)) {
                release(voice);
            }
        }
    }
}

void Voices::allSoundOff() {
    if (!options_.pedals) {
        noteOff(-1);
        return;
    }
    // Everything stops with no release: tails are dropped and voices go silent, so soundingCount
    // falls to 0. Without pedals, noteOff(-1) instead leaves releasing voices and tails sounding.
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        voice.gate = false;
        voice.releasing = false;
        voice.keyDown = false;
    }
    tailCount_ = 0;
}

void Voices::reset() {
    voices_.fill(Voice{});
    tailCount_ = 0;
    strikes_ = 0;
    sustainValue_ = 0;
    // A contact of 1.0 means the dampers are fully on, which matches sustainValue_ 0 and holds
    // nothing.
    damperContact_ = 1.0;
    sostenuto_ = false;
    soft_ = false;
    sostenutoKeys_.reset();
    softTone_ = {};
}

int Voices::soundingCount() const {
    const auto end = voices_.begin() + count_;
    // Every tail in use counts as sounding, on top of the voices.
    return tailCount_ + static_cast<int>(std::count_if(
                            voices_.begin(), end, [](const Voice& v) { return v.sounding(); }));
}

int Voices::soundingCount(std::int32_t key) const {
    int sounding = 0;
    for (int i = 0; i < count_; ++i) {
        const Voice& voice = voices_[static_cast<std::size_t>(i)];
        sounding += voice.sounding() && voice.key == key ? 1 : 0;
    }
    for (int i = 0; i < tailCount_; ++i) {
        sounding += tails_[static_cast<std::size_t>(i)].key == key ? 1 : 0;
    }
    return sounding;
}

std::array<std::uint64_t, 2> Voices::soundingKeys() const {
    std::array<std::uint64_t, 2> keys{};
    const auto mark = [&keys](const Voice& voice) {
        const auto key = static_cast<std::uint32_t>(voice.key) & 0x7F;
        // There are two 64-bit words. Key 69, for example, sets bit 5 of word 1.
        keys[key >> 6] |= std::uint64_t{1} << (key & 63);
    };
    for (int i = 0; i < count_; ++i) {
        const Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.sounding()) {
            mark(voice);
        }
    }
    for (int i = 0; i < tailCount_; ++i) {
        mark(tails_[static_cast<std::size_t>(i)]);
    }
    return keys;
}

void Voices::start(Voice& voice, std::int32_t key, std::int32_t velocity) {
    voice.gate = true;
    voice.releasing = false;
    voice.keyDown = true;
    voice.key = key;
    voice.velocity = velocity;
    voice.position = 0.0;
    voice.stepsTaken = 0.0;
    voice.stepLength = 0.0;
    // NaN compares unequal to every pitch, so the concert voice's cached step and decay are worked
    // out again on its first block.
    voice.pacePitch = std::numeric_limits<double>::quiet_NaN();
    // strength keeps the soft pedal's gain from the moment of the strike; lifting the pedal later
    // does not change it.
    voice.strength = soft_ ? velocity * options_.softPedalGain : velocity;
    voice.soft = soft_;
    voice.fadeSeconds = 0.0;
    voice.fadeLevel = 1.0;
    // Strike numbers start at 1 and only grow, so a larger struck is always a later strike.
    voice.struck = ++strikes_;
    // layerCount is cleared before startConcert, so a voice without a concert set plays its key's
    // recording.
    voice.layerCount = 0;
    if (concert_ != nullptr) {
        startConcert(voice, key, velocity);
    }
}

bool Voices::pedalHolds(const Voice& voice) const {
    return damperContact_ == 0.0 ||
           (sostenuto_ && sostenutoKeys_.test(static_cast<std::size_t>(voice.key & 0x7F)));
}

void Voices::release(Voice& voice) {
    // A voice that is already releasing keeps its falling level instead of restarting at 1.0.
    if (voice.gate) {
        voice.gate = false;
        voice.releasing = true;
        voice.releaseLevel = 1.0;
    }
}

void Voices::catchReleases() {
    // The dampers leave the strings where they are: the note goes on from the
    // level its release reached, which becomes its level while held, so a
    // later lift releases it from there without a jump.
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.releasing) {
            // Example: strength 100 caught at releaseLevel 0.4 becomes strength 40 with
            // releaseLevel 1, so the level stays at 40.
            voice.strength *= voice.releaseLevel;
            // A concert voice's level lies in its layers' gains.
            for (int layer = 0; layer < voice.layerCount; ++layer) {
                voice.layers[static_cast<std::size_t>(layer)].gain *= voice.releaseLevel;
            }
            voice.releaseLevel = 1.0;
            voice.releasing = false;
            voice.gate = true;
        }
    }
}

void Voices::releaseUnheld() {
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        // Only gated voices whose key is up are released; keys still held keep sounding.
        if (voice.gate && !voice.keyDown && !pedalHolds(voice)) {
            release(voice);
        }
    }
}

void Voices::fadeOut(Voice& voice, double seconds) {
    if (!voice.sounding()) {
        return;
    }
    Voice* tail = nullptr;
    // The tail takes a copy of the voice and the slot is freed, so the caller can start a new note
    // in it at once.
    if (tailCount_ < kTailCount) {
        tail = &tails_[static_cast<std::size_t>(tailCount_++)];
    } else {
        // Every tail in use: the one nearest its end gives way, cut short.
        tail = &tails_[0];
        // Every tail is in use here, so the whole array is scanned.
        for (Voice& other : tails_) {
            if (other.fadeLevel < tail->fadeLevel) {
                tail = &other;
            }
        }
    }
    *tail = voice;
    tail->keyDown = false;
    tail->fadeSeconds = seconds;
    tail->fadeLevel = 1.0;
    voice.gate = false;
    voice.releasing = false;
    voice.keyDown = false;
}

void Voices::endTailsOfKey(std::int32_t key, int keep) {
    // The oldest go first; a key's tails are few, so a count and a scan suffice.
    int ofKey = 0;
    for (int i = 0; i < tailCount_; ++i) {
        ofKey += tails_[static_cast<std::size_t>(i)].key == key ? 1 : 0;
    }
    // Each pass removes the key's tail with the smallest struck value, so the newest ones stay.
    // Since ofKey > keep ≥ 0, a match always exists.
    while (ofKey > keep) {
        int oldest = -1;
        for (int i = 0; i < tailCount_; ++i) {
            const Voice& tail = tails_[static_cast<std::size_t>(i)];
            if (tail.key == key &&
                (oldest < 0 || tail.struck < tails_[static_cast<std::size_t>(oldest)].struck)) {
                oldest = i;
            }
        }
        // The last tail fills the hole, which changes the tails' order; the scan finds the oldest
        // by struck, not by place.
        tails_[static_cast<std::size_t>(oldest)] = tails_[static_cast<std::size_t>(--tailCount_)];
        --ofKey;
    }
}

Voice& Voices::voiceToSteal() {
    Voice* quietest = nullptr;
    double quietestLevel = 0.0;
    Voice* oldest = &voices_[0];
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.releasing) {
            // A releasing voice is weighed by its current level. Example: 0.5 × 80 = 40 loses to
            // 0.2 × 100 = 20, so the second is stolen.
            const double level = voice.releaseLevel * voice.strength;
            if (quietest == nullptr || level < quietestLevel) {
                quietest = &voice;
                quietestLevel = level;
            }
        }
        if (voice.struck < oldest->struck) {
            oldest = &voice;
        }
    }
    // With no voice releasing, the earliest struck voice is taken.
    return quietest != nullptr ? *quietest : *oldest;
}
