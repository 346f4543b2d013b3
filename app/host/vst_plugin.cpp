/*
 * Loads a VST 2 instance and drives it. load opens the library with dlopen, finds its entry
 * function, takes the AEffect record it returns and checks its magic before open. open sends open,
 * rate and block size to the instance and sizes one float buffer per channel from the clamped
 * counts. Events wait in a pointer-word array laid out as a VstEvents record: addEvent appends,
 * flushEvents dispatches them and empties the list, and process then renders into the outputs.
 * unload closes the instance before releasing the library, and dispatch sends nothing while no
 * instance is held.
 */
#include "app/host/vst_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "app/host/host_callback.h"
#include "app/host/host_messages.h"
#include "app/platform/app_message.h"

namespace {

void report(const char* text) {
    showAppMessage(text, kHostMessageCaption);
}

// When std::filesystem::absolute reports an error, the path is returned unchanged instead of
// failing the load.
std::string absolutePath(const std::string& path) {
    // dlopen searches the library path for a bare name; the plug-in is meant
    // to be the file at this path, nothing else.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

VstEntryProc findEntry(void* library) {
    // The first of the two names that resolves is used.
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = dlsym(library, name)) {
            return reinterpret_cast<VstEntryProc>(symbol);
        }
    }
    return nullptr;
}

// Pointer-sized words in front of the events array of VstEvents; the pointer list starts this many
// words into pendingStorage_.
constexpr std::size_t kEventListHeaderWords = offsetof(VstEvents, events) / sizeof(intptr_t);

}  // namespace

CVstPlugin::CVstPlugin(float sampleRate, int32_t blockSize, int32_t maxEvents)
    : blockSize_(std::max(blockSize, 0)),
      sampleRate_(sampleRate),
      maxEvents_(std::max(maxEvents, 0)) {
    // These two checks make the header end on a word boundary and make each event pointer fill
    // exactly one word, so the intptr_t array can hold the record.
    static_assert(offsetof(VstEvents, events) % sizeof(intptr_t) == 0);
    static_assert(sizeof(VstEvent*) == sizeof(intptr_t));
    // Sized once; addEvent stops at maxEvents_, so the list never grows. With maxEvents 0 only the
    // header fits and every event is dropped.
    pendingStorage_ = std::make_unique<intptr_t[]>(kEventListHeaderWords + maxEvents_);
}

CVstPlugin::~CVstPlugin() {
    if (library_ != nullptr || effect_ != nullptr) {
        unload();
    }
}

VstEvents* CVstPlugin::pendingEvents() const {
    return reinterpret_cast<VstEvents*>(pendingStorage_.get());
}

VstEvent** CVstPlugin::pendingList() const {
    return reinterpret_cast<VstEvent**>(pendingStorage_.get() + kEventListHeaderWords);
}

int32_t CVstPlugin::pendingEventCount() const {
    return pendingEvents()->numEvents;
}

intptr_t CVstPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (effect_ == nullptr || effect_->dispatcher == nullptr) {
        return 0;
    }
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void CVstPlugin::releaseLibrary() {
    if (library_ != nullptr) {
        dlclose(library_);
        library_ = nullptr;
    }
}

bool CVstPlugin::load(const std::string& path) {
    if (library_ != nullptr || effect_ != nullptr) {
        unload();
    }
    // RTLD_NOW resolves every symbol at load, so missing symbols fail here and not during a render
    // call.
    library_ = dlopen(absolutePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        report(kMsgPluginLoadFailed);
        return false;
    }
    const VstEntryProc entry = findEntry(library_);
    if (entry == nullptr) {
        report(kMsgPluginEntryMissing);
        // Each failure path releases the library and leaves effect_ null, so the object ends
        // empty.
        releaseLibrary();
        return false;
    }
    // The instance calls back into the host through hostCallback.
    AEffect* effect = entry(&hostCallback);
    if (effect == nullptr) {
        report(kMsgInstanceFailed);
        releaseLibrary();
        return false;
    }
    if (effect->magic != kEffectMagic) {
        // Not a record we understand: nothing may be sent to it, not even a close.
        report(kMsgNotVstPlugin);
        releaseLibrary();
        return false;
    }
    open(effect);
    return true;
}

bool CVstPlugin::attach(AEffect* effect) {
    if (library_ != nullptr || effect_ != nullptr) {
        unload();
    }
    if (effect == nullptr || effect->magic != kEffectMagic) {
        report(kMsgNotVstPlugin);
        return false;
    }
    open(effect);
    return true;
}

void CVstPlugin::open(AEffect* effect) {
    // effect_ is set first, because dispatch sends nothing while it is null.
    effect_ = effect;

    dispatch(effOpen, 0, 0, nullptr, 0.0f);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate_);
    dispatch(effSetBlockSize, 0, blockSize_, nullptr, 0.0f);

    // Counts from a foreign record are clamped so that a bad one cannot make us
    // index with a negative size.
    numParams_ = std::max(effect_->numParams, 0);
    numPrograms_ = std::max(effect_->numPrograms, 0);
    numInputs_ = std::max(effect_->numInputs, 0);
    numOutputs_ = std::max(effect_->numOutputs, 0);

    // Each buffer holds blockSize_ zeroed floats: two outputs at a block size of 512 give two
    // vectors of 512.
    inputs_.assign(numInputs_, std::vector<float>(blockSize_, 0.0f));
    outputs_.assign(numOutputs_, std::vector<float>(blockSize_, 0.0f));
    inputPointers_.clear();
    outputPointers_.clear();
    // The pointers stay valid because the vectors are not resized again until the next open or
    // unload.
    for (auto& buffer : inputs_) {
        inputPointers_.push_back(buffer.data());
    }
    for (auto& buffer : outputs_) {
        outputPointers_.push_back(buffer.data());
    }
    // A new instance starts with an empty list, so events queued for the previous one are never
    // sent to it.
    pendingEvents()->numEvents = 0;
}

void CVstPlugin::unload() {
    inputPointers_.clear();
    outputPointers_.clear();
    inputs_.clear();
    outputs_.clear();
    if (effect_ != nullptr) {
        // effect_ is cleared only after effClose, since dispatch needs it; the destructor then
        // finds nothing to close.
        dispatch(effClose, 0, 0, nullptr, 0.0f);
        effect_ = nullptr;
    }
    // Released after the close, because the instance's code lives in the library; for an attached
    // instance library_ is null and nothing happens.
    releaseLibrary();
    pendingEvents()->numEvents = 0;
    numParams_ = numPrograms_ = numInputs_ = numOutputs_ = 0;
}

void CVstPlugin::addEvent(VstMidiEvent* event) {
    VstEvents* list = pendingEvents();
    // A null event or a full list drops the event: with maxEvents 1024, the 1025th event before a
    // flush is lost.
    if (event == nullptr || list->numEvents >= maxEvents_) {
        return;
    }
    pendingList()[list->numEvents++] = reinterpret_cast<VstEvent*>(event);
}

void CVstPlugin::flushEvents() {
    VstEvents* list = pendingEvents();
    // Nothing is dispatched for an empty list or without an instance; the list is emptied whatever
    // the plug-in returns.
    if (effect_ == nullptr || list->numEvents <= 0) {
        return;
    }
    dispatch(effProcessEvents, 0, 0, list, 0.0f);
    list->numEvents = 0;
}

void CVstPlugin::clearEvents() {
    pendingEvents()->numEvents = 0;
}

void CVstPlugin::process(int32_t frames) {
    // An instance without replacing rendering is not run, so its output buffers keep their last
    // contents.
    if (effect_ == nullptr || (effect_->flags & effFlagsCanReplacing) == 0 ||
        effect_->processReplacing == nullptr) {
        return;
    }
    // 700 frames with a block size of 512 render only 512; a negative count becomes 0.
    frames = std::clamp(frames, 0, blockSize_);
    // A plug-in with no channels on one side gets a null array there.
    effect_->processReplacing(effect_, inputPointers_.empty() ? nullptr : inputPointers_.data(),
                              outputPointers_.empty() ? nullptr : outputPointers_.data(), frames);
}

void CVstPlugin::setParameter(int32_t index, float value) {
    // The index is checked against the clamped count, so a negative numParams from the record
    // admits no index.
    if (effect_ == nullptr || effect_->setParameter == nullptr || index < 0 ||
        index >= numParams_) {
        return;
    }
    effect_->setParameter(effect_, index, value);
}

void CVstPlugin::setProgram(int32_t program) {
    dispatch(effSetProgram, 0, program, nullptr, 0.0f);
}

void CVstPlugin::resume() {
    dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    resumed_ = true;
}

void CVstPlugin::suspend() {
    dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    resumed_ = false;
}

void CVstPlugin::setSampleRate(float rate) {
    // An unchanged rate sends nothing, so repeating the call does not suspend the plug-in.
    if (rate == sampleRate_) {
        return;
    }
    sampleRate_ = rate;
    // The suspend and resume pair is sent only when the plug-in was resumed, leaving it in the
    // state it had.
    if (resumed_) {
        dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate_);
    if (resumed_) {
        dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    }
}
