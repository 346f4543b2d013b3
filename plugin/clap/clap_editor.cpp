// The plug-in's editor through CLAP's gui extension: the LV2 instrument's
// editor (see editor_bridge.h), embedded in the host's X11 window and driven
// by the host's timer, or by a thread of its own where the host has none.
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plugin/clap/clap_instrument.h"
#include "plugin/clap/parameter_table.h"
#include "plugin/lv2_ui/editor_layout.h"

namespace {

// How often the editor handles its window's events and redraws.
constexpr std::uint32_t kEditorPeriodMs = 30;

const clap_host_timer_support_t* hostTimers(const clap_host_t* host) {
    if (host == nullptr || host->get_extension == nullptr) {
        return nullptr;
    }
    const auto* timers = static_cast<const clap_host_timer_support_t*>(
        host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    return timers != nullptr && timers->register_timer != nullptr &&
                   timers->unregister_timer != nullptr
               ? timers
               : nullptr;
}

}  // namespace

bool ClapInstrument::editorApiSupported(const char* api, bool floating) {
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}

// A second create without a destroy in between is refused. The size goes back to the default each
// time, so a size set for an earlier editor does not carry over into this one.
bool ClapInstrument::createEditor(const char* api, bool floating) {
    if (editorCreated_ || !editorApiSupported(api, floating)) {
        return false;
    }
    // The editor itself opens with the parent window (setEditorParent).
    editorCreated_ = true;
    editorWidth_ = editor::EditorLayout::kDefaultWidth;
    editorHeight_ = editor::EditorLayout::kDefaultHeight;
    return true;
}

// The timer is unregistered and the thread joined before the bridge is reset. That way no idle
// call can still be running on an editor being freed. The destructor also calls this; with no
// editor, each step finds nothing to do.
void ClapInstrument::destroyEditor() {
    if (timer_ != CLAP_INVALID_ID) {
        if (const clap_host_timer_support_t* timers = hostTimers(host_)) {
            timers->unregister_timer(host_, timer_);
        }
        timer_ = CLAP_INVALID_ID;
    }
    if (editorThread_.joinable()) {
        // The loop checks this flag on every turn, so the join waits at most one 30 ms period plus
        // one idle call.
        editorThreadEnds_.store(true);
        editorThread_.join();
    }
    // onTimer, editorLoop, show and hide all read editor_ under this same lock.
    const std::lock_guard<std::mutex> lock(editorLock_);
    editor_.reset();
    editorCreated_ = false;
}

bool ClapInstrument::editorSize(std::uint32_t& width, std::uint32_t& height) const {
    if (!editorCreated_) {
        return false;
    }
    width = editorWidth_;
    height = editorHeight_;
    return true;
}

// The size is only raised to the minimum and there is no maximum, so this never fails. For
// example, 100 by 50 becomes kMinWidth by kMinHeight.
bool ClapInstrument::adjustEditorSize(std::uint32_t& width, std::uint32_t& height) const {
    width = std::max<std::uint32_t>(width, editor::EditorLayout::kMinWidth);
    height = std::max<std::uint32_t>(height, editor::EditorLayout::kMinHeight);
    return true;
}

// The clamped size is stored even before a bridge exists, and setEditorParent applies it when it
// opens one. With no bridge yet, the answer is true.
bool ClapInstrument::setEditorSize(std::uint32_t width, std::uint32_t height) {
    adjustEditorSize(width, height);
    editorWidth_ = width;
    editorHeight_ = height;
    const std::lock_guard<std::mutex> lock(editorLock_);
    return editor_ == nullptr || editor_->resize(static_cast<int>(width), static_cast<int>(height));
}

// This is refused before createEditor, when a bridge is already open (a second parent), or for any
// window that is not X11.
bool ClapInstrument::setEditorParent(const clap_window_t& window) {
    if (!editorCreated_ || editor_ != nullptr || window.api == nullptr ||
        std::strcmp(window.api, CLAP_WINDOW_API_X11) != 0) {
        return false;
    }
    // What the instrument told while no editor listened is old news; the
    // editor asks for the files' names as it opens.
    editorNews_.clear();
    // With this flag cleared, nextEditorMessage does not send a patch:Get of its own on top of the
    // one the editor makes as it opens.
    editorNewsLost_.store(false);
    std::string error;
    std::unique_ptr<EditorBridge> bridge;
    // Only an allocation failure is caught here; it is reported like any other failure to open.
    try {
        bridge = EditorBridge::open(dataPath_, window.x11, urids_, *this, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (bridge == nullptr) {
        report(("Korvane: " + error).c_str());
        return false;
    }
    // A resize is only needed when the host set a size between createEditor and this call.
    if (editorWidth_ != editor::EditorLayout::kDefaultWidth ||
        editorHeight_ != editor::EditorLayout::kDefaultHeight) {
        bridge->resize(static_cast<int>(editorWidth_), static_cast<int>(editorHeight_));
    }
    {
        // The bridge is built outside the lock, so a timer tick or the editor thread is not held
        // up while the window opens.
        const std::lock_guard<std::mutex> lock(editorLock_);
        editor_ = std::move(bridge);
    }
    const clap_host_timer_support_t* timers = hostTimers(host_);
    // The host's timer is preferred, and its ticks reach onTimer. Otherwise a thread of the
    // plug-in's own drives idle at the same period.
    if (timers != nullptr && timers->register_timer(host_, kEditorPeriodMs, &timer_)) {
        return true;
    }
    // An invalid id makes onTimer ignore stray ticks and keeps destroyEditor from unregistering an
    // id the host never gave.
    timer_ = CLAP_INVALID_ID;
    editorThreadEnds_.store(false);
    try {
        editorThread_ = std::thread([this] { editorLoop(); });
    } catch (const std::system_error&) {
        std::fprintf(stderr, "Korvane: the editor has neither the host's timer nor a thread\n");
    }
    // The answer is true either way, since the bridge is already in place and destroyEditor
    // releases it.
    return true;
}

// The lock covers only the idle call, not the sleep, so the host's show, hide and resize wait for
// at most one idle.
void ClapInstrument::editorLoop() {
    while (!editorThreadEnds_.load()) {
        {
            const std::lock_guard<std::mutex> lock(editorLock_);
            if (editor_ != nullptr) {
                editor_->idle();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kEditorPeriodMs));
    }
}

void ClapInstrument::onTimer(clap_id timer) {
    // Only the id registered in setEditorParent drives the editor; ticks for any other id are
    // ignored.
    if (timer != timer_ || timer == CLAP_INVALID_ID) {
        return;
    }
    const std::lock_guard<std::mutex> lock(editorLock_);
    if (editor_ != nullptr) {
        editor_->idle();
    }
}

// Without an open bridge, both show and hide answer false.
bool ClapInstrument::showEditor() {
    const std::lock_guard<std::mutex> lock(editorLock_);
    return editor_ != nullptr && editor_->show();
}

bool ClapInstrument::hideEditor() {
    const std::lock_guard<std::mutex> lock(editorLock_);
    return editor_ != nullptr && editor_->hide();
}

// -- the editor's peer --------------------------------------------------------------

void ClapInstrument::editorSetsControl(std::uint32_t port, float value) {
    // The editor names controls by LV2 port; a port with no parameter behind it is ignored.
    const ParameterTable& table = parameters();
    const std::optional<std::uint32_t> index = table.indexOfPort(port);
    if (!index) {
        return;
    }
    // The value is clamped to the control's range before render sees it. Render then copies it
    // into ports_ when takeEditorChanges pops the index.
    values_[*index].store(controls::clampedValue(table.at(*index).control.control, value));
    if (!editorChanges_.push(*index)) {
        // Render takes every value in at its next block; only the host's
        // record of this one change is lost.
        valuesChanged_.store(true);
    }
    // This asks the host for a params flush, so the queued change is taken up without waiting for
    // a playing block.
    if (host_ != nullptr && host_->get_extension != nullptr) {
        const auto* params =
            static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        if (params != nullptr && params->request_flush != nullptr) {
            params->request_flush(host_);
        }
    }
}

// The three bytes wait in the queue until process pops them at frame 0 of the next block.
void ClapInstrument::editorPlaysMidi(const std::uint8_t message[3]) {
    editorMidi_.push({message[0], message[1], message[2]});
}

// A port that no parameter uses reads as 0.0.
float ClapInstrument::controlValue(std::uint32_t port) const {
    const std::optional<std::uint32_t> index = parameters().indexOfPort(port);
    return index ? values_[*index].load(std::memory_order_relaxed) : 0.0f;
}

// readInstrumentNews writes these two words during render, each with a relaxed store.
lv2notify::SoundingKeys ClapInstrument::soundingKeys() const {
    return {sounding_[0].load(std::memory_order_relaxed),
            sounding_[1].load(std::memory_order_relaxed)};
}
