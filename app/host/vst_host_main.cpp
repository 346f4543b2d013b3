#include "app/host/vst_host_main.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/host/host_messages.h"
#include "app/platform/app_message.h"
#include "app/platform/thread_priority.h"

namespace {

void report(const char* text) {
    showAppMessage(text, kHostMessageCaption);
}

}  // namespace

CVstHostMain::CVstHostMain(WaveNotificationSink* owner, int32_t deviceId, int32_t bufferBytes,
                           int32_t bufferCount, int32_t latencyMs, int32_t periodMs,
                           std::unique_ptr<AudioBackend> backend, const WaveFormat& format)
    : deviceId_(deviceId),
      bufferBytes_(bufferBytes),
      bufferCount_(bufferCount),
      periodMs_(std::max(periodMs, 0)),
      owner_(owner) {
    format_ = format;
    const double rate = format_.samplesPerSec;
    sampleRate_ = static_cast<float>(rate);
    latencyFrames_ = static_cast<int32_t>(std::trunc((latencyMs + periodMs) * 0.001 * rate));
    blockFrames_ = std::max(static_cast<int32_t>(std::trunc(periodMs * rate * 0.002)), 0);
    try {
        device_ = std::make_unique<CWaveOut>(deviceId, &format_, bufferBytes, bufferCount,
                                             std::move(backend));
        renderedPosition_ = std::make_unique<CRingPosition>(bufferBytes, bufferCount, &format_);
        targetPosition_ = std::make_unique<CRingPosition>(bufferBytes, bufferCount, &format_);
        mix_.allocate(blockFrames_, format_);
    } catch (const std::bad_alloc&) {
        report(kMsgOutOfMemory);
        // Passes render nothing without a mix buffer.
        mix_.release();
        blockFrames_ = 0;
        if (!device_) {
            device_ = std::make_unique<CWaveOut>(deviceId, &format_, 0, 0, nullptr);
        }
        if (!renderedPosition_) {
            renderedPosition_ = std::make_unique<CRingPosition>(0, 0, &format_);
        }
        if (!targetPosition_) {
            targetPosition_ = std::make_unique<CRingPosition>(0, 0, &format_);
        }
    }
}

CVstHostMain::~CVstHostMain() {
    if (running_.load()) {
        stop();
    }
    // A plug-in still loaded would otherwise keep its instance and library for
    // the life of the process.
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        unloadPlugin(slot);
    }
}

int CVstHostMain::loadPlugin(int32_t slot, const std::string& path) {
    return installPlugin(slot, [&](CVstPlugin& plugin) { return plugin.load(path); });
}

int CVstHostMain::attachPlugin(int32_t slot, AEffect* effect) {
    return installPlugin(slot, [&](CVstPlugin& plugin) { return plugin.attach(effect); });
}

int CVstHostMain::installPlugin(int32_t slot, const std::function<bool(CVstPlugin&)>& open) {
    if (!validSlot(slot)) {
        report(kMsgBadChannel);
        return 0;
    }
    unloadPlugin(slot);

    // Loading reads the instrument's whole sample set: done outside the lock,
    // as nobody else can reach the new plug-in yet.
    auto plugin = std::make_unique<CVstPlugin>(sampleRate_, blockFrames_, kEventsPerPlugin);
    if (!open(*plugin)) {
        return 0;
    }

    int32_t capacity = 0;
    {
        std::lock_guard lock(engineLock_);
        capacity = kEventsPerPlugin * (pluginCount_ + 1);
    }
    HostEventStore store;
    if (!store.allocate(capacity)) {
        report(kMsgOutOfMemory);
        return 0;
    }

    HostEventStore oldStore;
    {
        std::lock_guard parameters(parameterLock_);
        std::lock_guard lock(engineLock_);
        slots_[slot] = std::move(plugin);
        ++pluginCount_;
        // Waiting events and the plug-ins' lists point into the old store, which
        // goes away: they are dropped rather than left dangling.
        for (auto& loaded : slots_) {
            if (loaded) {
                loaded->clearEvents();
            }
        }
        oldStore = std::move(events_);
        events_ = std::move(store);
    }
    return 1;
}

void CVstHostMain::unloadPlugin(int32_t slot) {
    if (!validSlot(slot)) {
        return;
    }
    std::unique_ptr<CVstPlugin> plugin;
    {
        std::lock_guard parameters(parameterLock_);
        std::lock_guard lock(engineLock_);
        if (!slots_[slot]) {
            return;
        }
        plugin = std::move(slots_[slot]);
        --pluginCount_;
    }
    // Out of the slot, no pass can reach it: closing it needs no lock.
    plugin->unload();
}

void CVstHostMain::resumePlugin(int32_t slot) {
    if (!validSlot(slot)) {
        return;
    }
    std::lock_guard lock(engineLock_);
    if (slots_[slot]) {
        slots_[slot]->resume();
    }
}

void CVstHostMain::suspendPlugin(int32_t slot) {
    if (!validSlot(slot)) {
        return;
    }
    std::lock_guard lock(engineLock_);
    if (slots_[slot]) {
        slots_[slot]->suspend();
    }
}

void CVstHostMain::setPluginProgram(int32_t slot, int32_t program) {
    if (!validSlot(slot)) {
        return;
    }
    std::lock_guard lock(engineLock_);
    if (slots_[slot]) {
        slots_[slot]->setProgram(program);
    }
}

void CVstHostMain::setPluginParameter(int32_t slot, int32_t index, float value) {
    if (!validSlot(slot)) {
        return;
    }
    // Not under the engine lock: a treatment rewrites a sample for several
    // milliseconds, and the plug-in already keeps its render call safe from it.
    // The parameter lock only keeps the slot's plug-in loaded meanwhile.
    std::lock_guard parameters(parameterLock_);
    if (CVstPlugin* plugin = slots_[slot].get()) {
        plugin->setParameter(index, value);
    }
}

void CVstHostMain::sendMidiMessage(int status, int data1, int data2) {
    bool storeFull = false;
    {
        std::lock_guard lock(engineLock_);
        if (events_.full()) {
            // Without any plug-in there is no store, and nothing to complain about.
            storeFull = events_.count() != 0 || events_.capacity() != 0;
        } else {
            // In the low-latency mode the next callback is the earliest the
            // device can play it.
            int32_t due = 0;
            if (!callbackMode_.driven()) {
                // Unsigned arithmetic: the frame counters may wrap, the offset does not.
                const uint32_t dueFrame =
                    device_->position() + static_cast<uint32_t>(latencyFrames_);
                due = static_cast<int32_t>(dueFrame - renderedPosition_->absoluteFrame());
            }
            events_.add(due, status, data1, data2);
        }
    }
    if (storeFull) {
        report(kMsgEventStoreFull);
    }
}

bool CVstHostMain::start(RenderDrive drive) {
    if (running_.load()) {
        return true;
    }
    if (drive == RenderDrive::device) {
        if (blockFrames_ > 0 &&
            device_->backend().openCallback(deviceId_, static_cast<uint32_t>(kSampleRate), this)) {
            {
                std::lock_guard parameters(parameterLock_);
                std::lock_guard lock(engineLock_);
                useSampleRate(static_cast<float>(device_->backend().callbackRate()));
                callbackMode_.begin();
                // Sent before start: due with the first callback.
                events_.dueNow();
            }
            {
                std::lock_guard lock(wakeMutex_);
                running_.store(true);
            }
            callbackMode_.markReady();
            return true;
        }
        drive = RenderDrive::thread;
    }
    {
        std::lock_guard parameters(parameterLock_);
        std::lock_guard lock(engineLock_);
        useSampleRate(static_cast<float>(format_.samplesPerSec));
    }
    if (!device_->queryFormat() || !device_->open(owner_)) {
        return false;
    }
    if (!device_->queueAll()) {
        // Left open, the device would refuse every later start as already open.
        device_->reset();
        device_->close();
        return false;
    }
    device_->restart();
    {
        std::lock_guard lock(engineLock_);
        renderedPosition_->set(0);
        targetPosition_->set(0);
        silencedFrame_ = 0;
    }
    {
        std::lock_guard lock(wakeMutex_);
        running_.store(true);
    }
    if (drive == RenderDrive::thread) {
        renderThread_ = std::thread(&CVstHostMain::renderLoop, this);
    }
    return true;
}

void CVstHostMain::stop() {
    {
        std::lock_guard lock(wakeMutex_);
        running_.store(false);
    }
    if (callbackMode_.takeReady()) {
        // Returns after the device's last callback.
        device_->backend().close();
        std::lock_guard lock(engineLock_);
        callbackMode_.end();
        return;
    }
    wake_.notify_all();
    if (renderThread_.joinable()) {
        renderThread_.join();
    }
    // The buffers the reset hands back arrive while not running and are ignored.
    device_->reset();
    device_->close();
}

void CVstHostMain::onWaveBufferDone(WaveHeader* header) {
    if (!running_.load()) {
        return;
    }
    device_->requeue(header);
}

void CVstHostMain::renderLoop() {
    RaiseAudioThreadPriority();
    const auto period = std::chrono::milliseconds(periodMs_);
    std::unique_lock lock(wakeMutex_);
    while (running_.load()) {
        lock.unlock();
        renderPass();
        lock.lock();
        wake_.wait_for(lock, period, [this] { return !running_.load(); });
    }
}

void CVstHostMain::renderPass() {
    const auto asked = std::chrono::steady_clock::now();
    std::lock_guard lock(engineLock_);
    lateness_.noteLockWait(asked);

    // Measured on the absolute frames: around the ring a lag of a whole ring
    // would look like none. Absolute frame 0 is where every start begins.
    const uint32_t played = device_->position();
    targetPosition_->set(played + static_cast<uint32_t>(latencyFrames_));
    const uint32_t rendered = renderedPosition_->absoluteFrame();
    silencePlayed(played);
    // A pass that comes late catches up on everything up to the target: the
    // latency is there to absorb such delays. Only frames the device has
    // already played unrendered are lost; they sounded as silence and the
    // rendering continues from the play position. The start-up lag is not
    // counted.
    int32_t lost = static_cast<int32_t>(played - rendered);
    if (lost > 0) {
        if (rendered != 0) {
            lateness_.notePassLate();
        }
        renderedPosition_->set(played);
    } else {
        lost = 0;
    }
    const auto total =
        static_cast<int32_t>(targetPosition_->absoluteFrame() - renderedPosition_->absoluteFrame());
    if (total <= 0 || blockFrames_ <= 0) {
        return;
    }

    for (int32_t start = 0; start < total; start += blockFrames_) {
        const int32_t frames = std::min(total - start, blockFrames_);
        renderPiece(lost + start, frames, start == 0);
        device_->write(renderedPosition_->bufferIndex(), renderedPosition_->frameOffset(),
                       mix_.samples(), frames);
        renderedPosition_->set(renderedPosition_->absoluteFrame() + static_cast<uint32_t>(frames));
    }
    events_.keepLaterEvents(lost + total);
}

void CVstHostMain::renderBlock(int16_t* mono, uint32_t frames, bool late) {
    if (!callbackMode_.ready() || blockFrames_ <= 0) {
        std::fill(mono, mono + frames, int16_t{0});
        return;
    }
    const auto asked = std::chrono::steady_clock::now();
    std::lock_guard lock(engineLock_);
    lateness_.noteLockWait(asked);

    const auto total = static_cast<int32_t>(frames);
    for (int32_t start = 0; start < total; start += blockFrames_) {
        const int32_t count = std::min(total - start, blockFrames_);
        renderPiece(start, count, start == 0);
        std::copy(mix_.samples(), mix_.samples() + count, mono + start);
    }
    // Every message waiting was due at the first frame: none is kept.
    events_.clear();

    // A callback that takes longer than its block plays for cannot keep up:
    // the device runs dry however many periods it holds.
    const auto spent = std::chrono::steady_clock::now() - asked;
    const bool slow =
        spent > std::chrono::duration<double>(frames / static_cast<double>(sampleRate_));
    // An underrun at start-up is the device settling, not a late callback.
    const bool first = callbackMode_.countBlock();
    lateness_.noteCallback(late && !first, slow);
}

void CVstHostMain::renderPiece(int32_t from, int32_t frames, bool first) {
    events_.handEvents(slots_, from, frames, first);
    for (auto& plugin : slots_) {
        if (plugin) {
            plugin->flushEvents();
            plugin->process(frames);
        }
    }
    mix_.mix(slots_, frames, outputGain.load(std::memory_order_relaxed));
}

void CVstHostMain::useSampleRate(float rate) {
    if (rate <= 0.0f) {
        return;
    }
    sampleRate_ = rate;
    for (auto& plugin : slots_) {
        if (plugin) {
            plugin->setSampleRate(rate);
        }
    }
}

void CVstHostMain::silencePlayed(uint32_t played) {
    // What the device has played is cleared behind it, so that frames a stalled
    // render thread never wrote sound as silence, not as an echo of the sound
    // one ring earlier. A lag beyond the ring clears the whole ring once.
    const auto behind = static_cast<int32_t>(played - silencedFrame_);
    if (behind <= 0) {
        return;
    }
    const int32_t ring = bufferCount_ * renderedPosition_->framesPerBuffer();
    const int32_t frames = std::min(behind, ring);
    if (frames <= 0) {
        return;
    }
    CRingPosition from(bufferBytes_, bufferCount_, &format_);
    from.set(played - static_cast<uint32_t>(frames));
    device_->silence(from.bufferIndex(), from.frameOffset(), frames);
    silencedFrame_ = played;
}

CVstPlugin* CVstHostMain::plugin(int32_t slot) {
    if (!validSlot(slot)) {
        return nullptr;
    }
    std::lock_guard lock(engineLock_);
    return slots_[slot].get();
}

int32_t CVstHostMain::pluginCount() {
    std::lock_guard lock(engineLock_);
    return pluginCount_;
}

int32_t CVstHostMain::eventCapacity() {
    std::lock_guard lock(engineLock_);
    return events_.capacity();
}

int32_t CVstHostMain::eventCount() {
    std::lock_guard lock(engineLock_);
    return events_.count();
}

uint32_t CVstHostMain::renderedFrame() {
    std::lock_guard lock(engineLock_);
    return renderedPosition_->absoluteFrame();
}
