// The editor of the CLAP plug-in: the LV2 instrument's own editor,
// korvane_ui.so in the LV2 bundle, loaded with dlopen only when a host opens
// the editor, so that korvane.clap itself needs neither X11 nor cairo. This
// is the LV2 host the editor expects: it gives it the host's window as its
// parent and a URID map, hands its control writes, notes and patch messages
// (the tuning files it loads, clears and asks about) to the plug-in, and tells
// it every control's value, the keys that sound, the pedals and what the
// instrument writes on notify and patch_out, as port events. The editor keeps
// talking to its sink and knows nothing of CLAP.
//
// Thread: the editor's (the host's main thread, or the plug-in's own editor
// thread where the host has no timer), for every member.
#pragma once

#include <lv2/ui/ui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "plugin/clap/atom_record.h"
#include "plugin/clap/urid_table.h"
#include "plugin/lv2/notify_message.h"
#include "plugin/lv2/port_values.h"

class EditorBridge {
  public:
    // The plug-in's side, which the editor sets and reads.
    class Peer {
      public:
        virtual ~Peer() = default;
        // A control port the editor set, and a MIDI message it plays.
        virtual void editorSetsControl(std::uint32_t port, float value) = 0;
        virtual void editorPlaysMidi(const std::uint8_t message[3]) = 0;
        // An atom the editor writes to the control port: `size` bytes, its
        // header included, checked against what the editor handed over.
        virtual void editorWritesAtom(const void* atom, std::uint32_t size) = 0;
        // A control port's value now, and the keys that sound and the pedals now.
        virtual float controlValue(std::uint32_t port) const = 0;
        virtual lv2notify::SoundingKeys soundingKeys() const = 0;
        virtual lv2notify::Pedals pedals() const = 0;
        // The next message the instrument wrote on notify or patch_out for
        // the editor (not its sounding keys and pedals, which the two above
        // tell); false when none waits.
        virtual bool nextEditorMessage(AtomRecord& message) = 0;
    };

    // The editor of the bundle at `bundle` in the X11 window `parent`, or
    // null with `error` saying why.
    static std::unique_ptr<EditorBridge> open(const std::string& bundle, unsigned long parent,
                                              UridTable& urids, Peer& peer, std::string& error);
    ~EditorBridge();
    EditorBridge(const EditorBridge&) = delete;
    EditorBridge& operator=(const EditorBridge&) = delete;

    // Tells the editor what changed since the last call, then lets it handle
    // its window's events and redraw. False once its window is gone.
    bool idle();
    bool resize(int width, int height);
    bool show();
    bool hide();

  private:
    EditorBridge() = default;
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t format, const void* buffer);
    void tellControls(bool all);
    void tellMessages();

    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle handle_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    const LV2UI_Show_Interface* show_ = nullptr;
    const LV2UI_Resize* resize_ = nullptr;
    Peer* peer_ = nullptr;
    LV2_URID eventTransfer_ = 0;
    LV2_URID midiEvent_ = 0;
    lv2notify::Urids notifyUrids_{};
    // What the editor was last told.
    std::array<float, lv2ports::kPortCount> told_{};
    lv2notify::SoundingKeys toldKeys_{};
    lv2notify::Pedals toldPedals_{};
    // The instrument's message being handed on; a member, as it is large.
    AtomRecord message_{};
};
