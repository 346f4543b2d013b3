// The instrument as a CLAP plug-in: a thin adapter that runs the LV2
// instrument's class (plugin/lv2), so both formats play, prepare keys, tune
// and keep their state alike. It gives the instrument what an LV2 host would:
// a URID map, a worker of its own thread, a port for each control (set from
// the CLAP parameters) and a MIDI sequence (made from CLAP note and MIDI
// events). A block is split where a parameter changes, so every change
// sounds from its own frame.
//
// The instrument is made at activation, when the rate is known, and kept
// while the rate stays. Parameter values and the state's properties live here
// too, so a state loaded before activation is in play from the first block.
//
// Threads, as CLAP names them:
// - create, init, destroy, activate, deactivate, state, params' queries and
//   the render mode: main;
// - startProcessing, stopProcessing, reset, process: audio; params' flush:
//   audio while active, else main;
// - the editor (clap_editor.cpp): main, and its own thread where the host
//   offers no timer.
// What the editor sets reaches render through a queue, and goes to the host
// as parameter events from the next process() or flush(). The patch messages
// it writes to the control port (a tuning file loaded, cleared or asked
// about) reach the instrument's control port in the next process() through
// another; what the instrument writes on notify and patch_out comes back to
// the editor's thread through a third, but for the sounding keys and pedals:
// they are a state, whose latest value alone matters, kept in atomics.
// process() allocates nothing, takes no lock and touches no file; in offline
// rendering (the render extension) it waits for the worker's treatments, so a
// bounce sounds every prepared key from the frame that prepares it.
#pragma once

#include <clap/events.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <lv2/log/log.h>

#include "plugin/clap/atom_record.h"
#include "plugin/clap/clap_state.h"
#include "plugin/clap/editor_bridge.h"
#include "plugin/clap/instrument_worker.h"
#include "plugin/clap/urid_table.h"
#include "plugin/clap/value_queue.h"
#include "plugin/lv2/lv2_instrument.h"

class ClapInstrument : private EditorBridge::Peer {
  public:
    static constexpr const char* kId = "net.korvane.piano";
    // The editor's patch messages that wait for the next process() at most.
    static constexpr std::size_t kEditorAtoms = 16;

    // `dataPath` is the folder holding SampleData (the LV2 bundle's). Null when
    // memory runs out. Thread: main.
    static ClapInstrument* create(const clap_host_t* host, std::string dataPath);
    ~ClapInstrument() override;
    ClapInstrument(const ClapInstrument&) = delete;
    ClapInstrument& operator=(const ClapInstrument&) = delete;

    const clap_plugin_t* plugin() const { return &plugin_; }
    static ClapInstrument* from(const clap_plugin_t* plugin);

    // Thread: main.
    bool init();
    bool activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool setOffline(bool offline);

    // Thread: audio.
    bool startProcessing() { return true; }
    void stopProcessing() {}
    void reset();
    clap_process_status process(const clap_process_t& process);

    // Parameters. Thread: main, but flush (see above).
    std::uint32_t parameterCount() const;
    bool parameterInfo(std::uint32_t index, clap_param_info_t& info) const;
    bool parameterValue(clap_id id, double& value) const;
    bool valueToText(clap_id id, double value, char* text, std::uint32_t size) const;
    bool textToValue(clap_id id, const char* text, double& value) const;
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);

    // The editor (clap_editor.cpp): X11, embedded in the host's window.
    // Thread: main.
    static bool editorApiSupported(const char* api, bool floating);
    bool createEditor(const char* api, bool floating);
    void destroyEditor();
    bool editorSize(std::uint32_t& width, std::uint32_t& height) const;
    bool adjustEditorSize(std::uint32_t& width, std::uint32_t& height) const;
    bool setEditorSize(std::uint32_t width, std::uint32_t height);
    bool setEditorParent(const clap_window_t& window);
    bool showEditor();
    bool hideEditor();
    void onTimer(clap_id timer);
    // What the editor's bridge talks to; a test drives it as the editor
    // would. Thread: the editor's.
    EditorBridge::Peer& editorPeer() { return *this; }
    // The URID map the editor is given. Thread: any.
    LV2_URID_Map& uridMap() { return *urids_.mapFeature(); }

    // State. Thread: main.
    bool save(const clap_ostream_t& stream);
    bool load(const clap_istream_t& stream);

  private:
    ClapInstrument(const clap_host_t* host, std::string dataPath);

    // The instrument's own state properties (kept here while it does not exist).
    std::vector<clapstate::Property> instrumentProperties();
    // Checks every property the instrument would take; false with `error` for
    // one it would refuse, so a refused state changes nothing.
    bool checkProperties(const std::vector<clapstate::Property>& properties, std::string& error);
    bool restoreProperties(const std::vector<clapstate::Property>& properties);
    // Ends the worker after its jobs, hands the instrument their answers and
    // frees it. Thread: main, while nothing renders.
    void dropInstrument();
    void rescanValues();

    // The editor's peer. Thread: the editor's.
    void editorSetsControl(std::uint32_t port, float value) override;
    void editorPlaysMidi(const std::uint8_t message[3]) override;
    float controlValue(std::uint32_t port) const override;
    void editorWritesAtom(const void* atom, std::uint32_t size) override;
    lv2notify::SoundingKeys soundingKeys() const override;
    lv2notify::Pedals pedals() const override;
    bool nextEditorMessage(AtomRecord& message) override;
    void editorLoop();
    // A line on the host's log, or on standard error where it has none, as
    // a warning or with a CLAP severity. Thread: any but audio.
    void report(const char* text) const;
    void report(const char* text, std::int32_t severity) const;
    // The LV2 log the instrument is given, which writes on the host's log.
    // Thread: any but audio (the instrument does not log from run()).
    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format,
                          va_list arguments);

    // Thread: audio.
    void takeParameterEvent(const clap_event_param_value_t& event);
    void takeNoteEvent(const clap_event_header_t& header, std::uint32_t frame);
    void appendMidi(std::uint32_t frame, const std::uint8_t* bytes, std::uint32_t size);
    // Runs the instrument from `position_` to `frame`.
    void runTo(std::uint32_t frame);
    void runInstrument(std::uint32_t offset, std::uint32_t frames);
    void deliverAnswers();
    void settleOffline();
    void clearMidi();
    // Takes in what the editor set since the last block and tells the host.
    void takeEditorChanges(const clap_output_events_t* out);
    // Takes the editor's patch messages into the control port's sequence,
    // which the instrument reads in its next run.
    void takeEditorAtoms();
    void clearControl();
    // Keeps the sounding keys and pedals the instrument wrote on notify, and
    // hands the editor its other messages and those on patch_out.
    void readInstrumentNews();
    void tellEditor(std::uint32_t port, const LV2_Atom* atom, std::uint32_t size);
    void offerNotifyRoom();

    clap_plugin_t plugin_{};
    const clap_host_t* host_;
    std::string dataPath_;
    UridTable urids_;
    LV2_Log_Log log_{};
    std::unique_ptr<InstrumentWorker> worker_;
    std::unique_ptr<Lv2Instrument> instrument_;
    double rate_ = 0.0;
    std::vector<clapstate::Property> properties_;  // while there is no instrument

    // Each parameter's value by its index, as the host and the state see it.
    std::unique_ptr<std::atomic<float>[]> values_;
    // Set when values_ changed away from render: render copies them to the
    // ports at its next block.
    std::atomic<bool> valuesChanged_{true};
    std::atomic<bool> offline_{false};
    bool active_ = false;  // main

    // Render's: the ports, the MIDI of the part of the block not yet run, and
    // the block's outputs.
    std::array<float, lv2ports::kPortCount> ports_{};
    std::vector<std::uint64_t> midi_;
    LV2_URID midiEvent_ = 0;
    LV2_URID sequenceType_ = 0;
    lv2notify::Urids notifyUrids_{};
    float* left_ = nullptr;
    float* right_ = nullptr;
    std::uint32_t position_ = 0;  // frames of the block already run
    bool settleOwed_ = false;     // offline: a parameter changed since the last settle

    // The notify port's buffer, and the keys and pedals it last told (render
    // writes, the editor reads).
    std::vector<std::uint64_t> notify_;
    std::array<std::atomic<std::uint64_t>, 2> sounding_{};
    std::atomic<std::int64_t> pedals_{0};
    // The control port's sequence (render fills it from editorAtoms_) and
    // patch_out's buffer.
    std::vector<std::uint64_t> control_;
    std::vector<std::uint64_t> patchOut_;
    LV2_URID patchGet_ = 0;
    AtomRecord renderRecord_{};  // render's, for a message to the editor
    // Editor -> render: parameters it set (by index) and notes it plays.
    ValueQueue<std::uint32_t, 1024> editorChanges_;
    ValueQueue<std::array<std::uint8_t, 3>, 256> editorMidi_;
    ValueQueue<AtomRecord, kEditorAtoms> editorAtoms_;
    AtomRecord editorRecord_{};  // the editor's, for a message to render
    // Render -> editor: the instrument's messages. Set when one found the
    // queue full: the editor's side then asks the instrument to name its
    // files again, as those may be what was lost.
    ValueQueue<AtomRecord, 32> editorNews_;
    std::atomic<bool> editorNewsLost_{false};

    // The editor (main). Where the host has no timer, a thread of its own
    // drives it, and every call into it holds editorLock_.
    std::unique_ptr<EditorBridge> editor_;
    bool editorCreated_ = false;
    std::uint32_t editorWidth_ = 0;
    std::uint32_t editorHeight_ = 0;
    clap_id timer_ = CLAP_INVALID_ID;
    std::mutex editorLock_;
    std::thread editorThread_;
    std::atomic<bool> editorThreadEnds_{false};
};
