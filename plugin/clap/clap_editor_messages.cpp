// The atoms between the editor and the instrument: the patch messages the
// editor writes to the control port, on their way to render, and the messages
// the instrument writes on notify and patch_out, on their way to the editor.
// Both go through queues of fixed records, so render neither allocates nor
// waits for the editor.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <cstdio>
#include <cstring>

#include "plugin/clap/clap_instrument.h"

namespace {

// Calls `take` with each event's atom and its whole size in the sequence
// that `buffer` holds, as far as every size stays inside it.
template <typename Take>
void forEachAtom(const std::vector<std::uint64_t>& buffer, LV2_URID sequenceType, Take take) {
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(buffer.data());
    const std::uint64_t room = buffer.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom);
    if (sequence->atom.type != sequenceType || sequence->atom.size > room ||
        sequence->atom.size < sizeof(LV2_Atom_Sequence_Body)) {
        return;  // nothing written
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sequence->body);
    const std::uint32_t end = sequence->atom.size;
    std::uint32_t position = sizeof(LV2_Atom_Sequence_Body);
    while (position + sizeof(LV2_Atom_Event) <= end) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(bytes + position);
        const std::uint32_t bodySize = event->body.size;
        if (bodySize > end - position - sizeof(LV2_Atom_Event)) {
            return;
        }
        take(&event->body, static_cast<std::uint32_t>(sizeof(LV2_Atom)) + bodySize);
        position += static_cast<std::uint32_t>(
            lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof(LV2_Atom_Event)) + bodySize));
    }
}

}  // namespace

// -- render -------------------------------------------------------------------

void ClapInstrument::clearControl() {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(control_.data());
    sequence->atom.type = sequenceType_;
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
}

void ClapInstrument::takeEditorAtoms() {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(control_.data());
    // The buffer holds as many messages as the queue: every one fits.
    while (editorAtoms_.pop(renderRecord_)) {
        auto* event =
            reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(control_.data()) +
                                              sizeof(LV2_Atom) + sequence->atom.size);
        event->time.frames = 0;
        std::memcpy(&event->body, renderRecord_.bytes, renderRecord_.size);
        sequence->atom.size += static_cast<std::uint32_t>(
            lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof event->time) + renderRecord_.size));
    }
}

void ClapInstrument::readInstrumentNews() {
    forEachAtom(notify_, sequenceType_, [this](const LV2_Atom* atom, std::uint32_t size) {
        lv2notify::SoundingKeys keys{};
        if (!lv2notify::readAtom(notifyUrids_, atom, size, keys)) {
            tellEditor(lv2ports::kNotify, atom, size);
            return;
        }
        sounding_[0].store(keys[0], std::memory_order_relaxed);
        sounding_[1].store(keys[1], std::memory_order_relaxed);
        lv2notify::Pedals pedals;
        if (lv2notify::readPedals(notifyUrids_, atom, size, pedals)) {
            pedals_.store(lv2notify::packPedals(pedals), std::memory_order_relaxed);
        }
    });
    forEachAtom(patchOut_, sequenceType_, [this](const LV2_Atom* atom, std::uint32_t size) {
        tellEditor(lv2ports::kPatchOut, atom, size);
    });
}

void ClapInstrument::tellEditor(std::uint32_t port, const LV2_Atom* atom, std::uint32_t size) {
    // A message larger than a record is none the editor reads (the
    // instrument's are far smaller).
    if (renderRecord_.assign(port, atom, size) && !editorNews_.push(renderRecord_)) {
        editorNewsLost_.store(true, std::memory_order_relaxed);
    }
}

// -- the editor's side --------------------------------------------------------

void ClapInstrument::editorWritesAtom(const void* atom, std::uint32_t size) {
    // The atom as far as its header says: the sequence render builds trusts it.
    LV2_Atom header;
    if (atom == nullptr || size < sizeof header) {
        return;
    }
    std::memcpy(&header, atom, sizeof header);
    if (header.size > size - sizeof header) {
        report("Korvane: the editor sent a message shorter than it says; it is dropped");
        return;
    }
    size = static_cast<std::uint32_t>(sizeof header) + header.size;
    if (!editorRecord_.assign(lv2ports::kControl, atom, size)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Korvane: the editor's message of %u bytes is larger than the %u it may "
                      "send; it is dropped",
                      size, AtomRecord::kRoom);
        report(text);
        return;
    }
    if (!editorAtoms_.push(editorRecord_)) {
        report(
            "Korvane: the editor sent more messages than the plug-in can take before it "
            "plays again; one is dropped");
        return;
    }
    // A host that sleeps the plug-in while nothing plays wakes it for them.
    if (host_ != nullptr && host_->request_process != nullptr) {
        host_->request_process(host_);
    }
}

bool ClapInstrument::nextEditorMessage(AtomRecord& message) {
    if (editorNewsLost_.exchange(false)) {
        // The files' names may be among what was lost: the instrument names
        // them again in answer.
        LV2_Atom_Object get{};
        get.atom.size = sizeof get.body;
        get.atom.type = notifyUrids_.object;
        get.body.otype = patchGet_;
        editorWritesAtom(&get, sizeof get);
    }
    return editorNews_.pop(message);
}

lv2notify::Pedals ClapInstrument::pedals() const {
    return lv2notify::unpackPedals(pedals_.load(std::memory_order_relaxed));
}
