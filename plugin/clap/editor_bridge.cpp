/*
 * Hosts the LV2 editor inside the CLAP plug-in. `open` loads the editor library from the bundle
 * and checks that its first descriptor has the expected URI. It then instantiates the editor with
 * the host window as parent and a URID map, registering the static `write` with this bridge as
 * controller. From then on, `write` routes the editor's control writes, patch atoms and notes to
 * the `Peer`. `idle` pushes to the editor whatever changed since it was last told. `told_`,
 * `toldKeys_` and `toldPedals_` keep that last-told state, so unchanged values are not resent.
 */
#include "plugin/clap/editor_bridge.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>

#include "plugin/keyboard/instrument_names.h"

std::unique_ptr<EditorBridge> EditorBridge::open(const std::string& bundle, unsigned long parent,
                                                 UridTable& urids, Peer& peer, std::string& error) {
    // Held in a `unique_ptr` so every early return runs the destructor. That destructor closes the
    // library and cleans up only what was actually opened.
    std::unique_ptr<EditorBridge> self(new EditorBridge);
    const std::string path = bundle + "/korvane_ui.so";
    self->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (self->library_ == nullptr) {
        const char* reason = dlerror();
        // `dlerror` can return null, and then the path is reported instead.
        error = "the editor cannot be loaded: " + std::string(reason != nullptr ? reason : path);
        return nullptr;
    }
    using Entry = const LV2UI_Descriptor* (*)(std::uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(self->library_, "lv2ui_descriptor"));
    // Only descriptor 0 is used.
    self->descriptor_ = entry != nullptr ? entry(0) : nullptr;
    if (self->descriptor_ == nullptr || self->descriptor_->URI == nullptr ||
        std::strcmp(self->descriptor_->URI, keyboard::kUiUri) != 0) {
        error = "the editor in " + path + " is not Korvane's";
        return nullptr;
    }
    self->peer_ = &peer;
    self->eventTransfer_ = urids.map(LV2_ATOM__eventTransfer);
    self->midiEvent_ = urids.map(LV2_MIDI__MidiEvent);
    self->notifyUrids_ = lv2notify::mapUrids(*urids.mapFeature());
    LV2_Feature parentFeature{LV2_UI__parent,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
    LV2_Feature mapFeature{LV2_URID__map, urids.mapFeature()};
    // LV2 feature lists end with a null entry.
    const LV2_Feature* features[] = {&parentFeature, &mapFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    self->handle_ =
        self->descriptor_->instantiate(self->descriptor_, keyboard::kPluginUri, bundle.c_str(),
                                       write, self.get(), &widget, features);
    if (self->handle_ == nullptr) {
        error = "the editor did not open (it says why on standard error)";
        return nullptr;
    }
    // Every interface here is optional. A missing idle or show interface counts as success, and a
    // missing resize interface as failure.
    if (self->descriptor_->extension_data != nullptr) {
        self->idle_ = static_cast<const LV2UI_Idle_Interface*>(
            self->descriptor_->extension_data(LV2_UI__idleInterface));
        self->show_ = static_cast<const LV2UI_Show_Interface*>(
            self->descriptor_->extension_data(LV2_UI__showInterface));
        self->resize_ =
            static_cast<const LV2UI_Resize*>(self->descriptor_->extension_data(LV2_UI__resize));
    }
    // Sends every value at once so the editor starts in step with the plug-in; this also fills
    // `told_` for later comparisons.
    self->tellControls(true);
    self->tellMessages();
    return self;
}

EditorBridge::~EditorBridge() {
    if (handle_ != nullptr) {
        // `cleanup` runs before `dlclose`, because its code lives in the library being closed.
        descriptor_->cleanup(handle_);
    }
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

void EditorBridge::write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                         std::uint32_t format, const void* buffer) {
    auto* self = static_cast<EditorBridge*>(controller);
    if (self == nullptr || buffer == nullptr) {
        return;
    }
    // Format 0 is a plain float control value.
    if (format == 0 && size == sizeof(float) && lv2ports::isControlPort(port)) {
        float value;
        std::memcpy(&value, buffer, sizeof value);
        self->told_[port] = value;  // the editor shows it already
        self->peer_->editorSetsControl(port, value);
        return;
    }
    // Anything else must be an event-transfer atom with at least a full header.
    if (format != self->eventTransfer_ || size < sizeof(LV2_Atom)) {
        return;
    }
    // A patch message of the tuning files, for the control port: the atom
    // whole, as far as its header says and the bytes given reach.
    if (port == lv2ports::kControl) {
        LV2_Atom atom;
        std::memcpy(&atom, buffer, sizeof atom);
        // `size >= sizeof atom` was checked above, so the subtraction cannot wrap. With 40 bytes
        // given and an 8-byte header, a body of up to 32 bytes passes, and header plus body is
        // forwarded.
        if (atom.size <= size - sizeof atom) {
            self->peer_->editorWritesAtom(buffer,
                                          static_cast<std::uint32_t>(sizeof atom) + atom.size);
        }
        return;
    }
    // A note the editor plays: a MIDI atom for the MIDI input.
    if (port == lv2ports::kMidiIn && size >= sizeof(LV2_Atom) + 3) {
        LV2_Atom atom;
        std::memcpy(&atom, buffer, sizeof atom);
        // Atoms of the wrong type, or with fewer than 3 body bytes, are dropped. Longer MIDI atoms
        // pass only their first three bytes.
        if (atom.type == self->midiEvent_ && atom.size >= 3 && atom.size <= size - sizeof atom) {
            std::uint8_t message[3];
            std::memcpy(message, static_cast<const std::uint8_t*>(buffer) + sizeof atom, 3);
            self->peer_->editorPlaysMidi(message);
        }
    }
}

void EditorBridge::tellControls(bool all) {
    for (std::uint32_t port = 0; port < lv2ports::kPortCount; ++port) {
        if (!lv2ports::isControlPort(port)) {
            continue;
        }
        const float value = peer_->controlValue(port);
        // Comparing bits means a NaN value that stays NaN is not resent on every idle, which it
        // would be with `!=`.
        if (all || std::memcmp(&value, &told_[port], sizeof value) != 0) {
            told_[port] = value;
            descriptor_->port_event(handle_, port, sizeof value, 0, &value);
        }
    }
    const lv2notify::SoundingKeys keys = peer_->soundingKeys();
    const lv2notify::Pedals pedals = peer_->pedals();
    if (all || keys != toldKeys_ || pedals != toldPedals_) {
        toldKeys_ = keys;
        toldPedals_ = pedals;
        // Keys and pedals go out together as one atom on the notify port.
        const lv2notify::SoundingKeysAtom atom = lv2notify::makeAtom(notifyUrids_, keys, pedals);
        descriptor_->port_event(handle_, lv2ports::kNotify, sizeof atom, eventTransfer_, &atom);
    }
}

void EditorBridge::tellMessages() {
    // Drains every waiting message. Ones for other ports are consumed and not forwarded.
    while (peer_->nextEditorMessage(message_)) {
        if (message_.port == lv2ports::kNotify || message_.port == lv2ports::kPatchOut) {
            descriptor_->port_event(handle_, message_.port, message_.size, eventTransfer_,
                                    message_.bytes);
        }
    }
}

bool EditorBridge::idle() {
    tellControls(false);
    tellMessages();
    // A nonzero return from the editor's idle means its window is gone.
    return idle_ == nullptr || idle_->idle(handle_) == 0;
}

bool EditorBridge::resize(int width, int height) {
    // Without the resize interface, resizing reports failure.
    return resize_ != nullptr && resize_->ui_resize != nullptr &&
           resize_->ui_resize(handle_, width, height) == 0;
}

bool EditorBridge::show() {
    return show_ == nullptr || show_->show(handle_) == 0;
}

bool EditorBridge::hide() {
    return show_ == nullptr || show_->hide(handle_) == 0;
}
