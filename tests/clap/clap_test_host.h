// A small CLAP host for the tests: it loads a .clap with dlopen, takes the
// plug-in from its factory, activates it and processes blocks with note, MIDI
// and parameter events at their frames, and saves and loads its state through
// byte streams, as a DAW does. The plug-in renders into fresh buffers; how
// much the processing thread allocated is counted for each block, and the
// parameter values it sends the host are kept. The host offers a timer
// (timer-support) unless told not to; the test fires it.
#pragma once

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace claptest {

// One event of a block: a note on or off, a MIDI message or a parameter value.
struct Event {
    std::uint32_t frame = 0;
    enum class Kind { kNoteOn, kNoteOff, kMidi, kParameter } kind = Kind::kMidi;
    std::int16_t key = 0;
    std::int16_t channel = 0;
    double value = 0.0;  // velocity, or the parameter's value
    std::uint8_t midi[3] = {};
    clap_id parameter = 0;
};

Event noteOn(std::uint32_t frame, int key, double velocity, int channel = 0);
Event noteOff(std::uint32_t frame, int key, int channel = 0);
Event midi(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
Event parameter(std::uint32_t frame, clap_id id, double value);

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    bool operator==(const Stereo&) const = default;
};

class Module {
  public:
    // dlopen and clap_entry's init; ok() says whether both worked.
    explicit Module(const std::string& path);
    // An entry linked into this program, given the path of the plug-in it
    // stands for, so that a test may reach the plug-in's own objects.
    Module(const clap_plugin_entry_t& entry, const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool ok() const { return factory_ != nullptr; }
    const clap_plugin_factory_t* factory() const { return factory_; }

  private:
    void* library_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
};

class Host {
  public:
    // Creates and initialises the plug-in; activate() makes it ready to process.
    explicit Host(const Module& module, bool offerTimers = true);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool ok() const { return plugin_ != nullptr; }
    const clap_plugin_t* plugin() const { return plugin_; }
    bool activate(double rate = 44100.0, std::uint32_t maxFrames = 4096);
    void deactivate();
    // Through the render extension: false when the plug-in has none.
    bool setOffline(bool offline);

    // One block; the events are handed over in time order.
    Stereo process(std::uint32_t frames, std::vector<Event> events = {});
    long lastAllocations() const { return lastAllocations_; }
    // The parameter values the plug-in sent in the last process() or flush().
    const std::vector<std::pair<clap_id, double>>& sentValues() const { return sent_; }
    int flushRequests() const { return flushRequests_; }

    // The timer the plug-in registered (CLAP_INVALID_ID: none), its period,
    // and one tick of it.
    clap_id timer() const { return timer_; }
    std::uint32_t timerPeriod() const { return timerPeriod_; }
    void fireTimer();

    // Parameters.
    const clap_plugin_params_t* params() const;
    std::uint32_t parameterCount() const;
    clap_param_info_t parameterInfo(std::uint32_t index) const;
    // The id of the parameter named `symbol` by the table's rule, found
    // through the plug-in's own list.
    clap_id parameterId(const std::string& name) const;
    double parameterValue(clap_id id) const;
    // Values through params.flush, as a host sets them while not processing.
    void flush(const std::vector<Event>& events);
    int rescans() const { return rescans_; }
    // What the plug-in wrote on the host's log (clap.log), from any thread.
    std::vector<std::string> logged() const {
        const std::lock_guard<std::mutex> lock(logMutex_);
        return logged_;
    }

    // State.
    std::optional<std::string> saveState() const;
    bool loadState(const std::string& bytes);

  private:
    static const void* hostExtension(const clap_host_t* host, const char* id);
    clap_host_t host_{};
    clap_host_params_t hostParams_{};
    clap_host_timer_support_t hostTimers_{};
    struct HostLog {
        void (*log)(const clap_host_t* host, std::int32_t severity, const char* text);
    } hostLog_{};
    mutable std::mutex logMutex_;
    std::vector<std::string> logged_;
    bool offerTimers_ = true;
    clap_id timer_ = CLAP_INVALID_ID;
    std::uint32_t timerPeriod_ = 0;
    int rescans_ = 0;
    int flushRequests_ = 0;
    std::vector<std::pair<clap_id, double>> sent_;
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    long lastAllocations_ = 0;
};

}  // namespace claptest
