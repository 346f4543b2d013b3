// The plug-in's only export: the descriptor of the instrument.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstring>

#include "plugin/lv2/lv2_instrument.h"

namespace {

// Recovers the instance that instantiate handed the host as its handle.
Lv2Instrument* self(LV2_Handle handle) {
    return static_cast<Lv2Instrument*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    // Ownership passes from create's unique_ptr to the host. A null from create, after a missing
    // feature or a failed sample-set load, reaches the host as a failed instantiation.
    return Lv2Instrument::create(rate, bundlePath, features).release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    self(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle) {
    self(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    self(handle)->run(frames);
}

void cleanup(LV2_Handle handle) {
    // Frees the instance released in instantiate; the host's handle is dead from here on.
    delete self(handle);
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
    return self(handle)->work(respond, respondHandle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* body) {
    return self(handle)->workResponse(size, body);
}

// The third slot, end_run, is left empty: the instrument needs no call after each block.
const LV2_Worker_Interface workerInterface = {work, workResponse, nullptr};

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, uint32_t flags,
                           const LV2_Feature* const* features) {
    return self(handle)->save(store, state, flags, features);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, uint32_t flags,
                              const LV2_Feature* const* features) {
    return self(handle)->restore(retrieve, state, flags, features);
}

const LV2_State_Interface stateInterface = {saveState, restoreState};

char* midnamDocument(LV2_Handle handle) {
    return self(handle)->midnam();
}

char* midnamModel(LV2_Handle handle) {
    return self(handle)->model();
}

void freeMidnamText(char* text) {
    Lv2Instrument::freeText(text);
}

// Strings from midnamDocument and midnamModel are allocated by the instrument and must come back
// through freeMidnamText, which releases them with std::free.
const midnam::Interface midnamInterface = {midnamDocument, midnamModel, freeMidnamText};

// URIs are compared by content, not by pointer. A null or unrecognised URI yields null, which
// tells the host the extension is absent.
const void* extensionData(const char* uri) {
    if (uri == nullptr) {
        return nullptr;
    }
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) {
        return &workerInterface;
    }
    if (std::strcmp(uri, LV2_STATE__interface) == 0) {
        return &stateInterface;
    }
    if (std::strcmp(uri, midnam::kInterfaceUri) == 0) {
        return &midnamInterface;
    }
    return nullptr;
}

// The deactivate slot is null, so the host calls nothing when processing stops.
const LV2_Descriptor descriptor = {
    Lv2Instrument::kUri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData,
};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Only index 0 names a plug-in. Any other index returns null, which ends a host's enumeration
    // of the bundle.
    return index == 0 ? &descriptor : nullptr;
}
