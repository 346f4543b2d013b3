// The editor's LV2 entry points: one-line adapters into EditorInstance. A host
// may call them with nulls; none of them crashes on that.
#include <lv2/ui/ui.h>

#include <string_view>

#include "plugin/lv2_ui/editor_instance.h"
#include "plugin/lv2_ui/editor_ports.h"

using editor::EditorInstance;

namespace {

// The handle is the EditorInstance that instantiate released from its owning pointer.
EditorInstance* self(LV2UI_Handle handle) {
    return static_cast<EditorInstance*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    // Ownership passes to the host as a raw handle. If create yields null, the host receives a
    // null handle, and the other entry points check for it.
    return EditorInstance::create(bundlePath, write, controller, features, widget).release();
}

void cleanup(LV2UI_Handle handle) {
    // Deleting a null pointer does nothing in C++, so this needs no check.
    delete self(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    if (handle != nullptr) {
        self(handle)->portEvent(port, size, format, buffer);
    }
}

int idle(LV2UI_Handle handle) {
    // With no instance, 1 is returned. For idle this tells the host the UI is gone, and for show
    // and hide it reports failure.
    return handle != nullptr ? self(handle)->idle() : 1;
}

int show(LV2UI_Handle handle) {
    return handle != nullptr ? self(handle)->show() : 1;
}

int hide(LV2UI_Handle handle) {
    return handle != nullptr ? self(handle)->hide() : 1;
}

int resize(LV2UI_Feature_Handle handle, int width, int height) {
    // The feature handle is read as the editor instance, as with the other entry points.
    return handle != nullptr ? self(handle)->resize(width, height) : 1;
}

const void* extensionData(const char* uri) {
    // These are function-local statics, so the pointers handed to the host stay valid for the life
    // of the module.
    static const LV2UI_Idle_Interface kIdle = {idle};
    static const LV2UI_Show_Interface kShow = {show, hide};
    static const LV2UI_Resize kResize = {nullptr, resize};
    if (uri == nullptr) {
        return nullptr;
    }
    // The URI is compared by content, because the host's string need not be the same pointer as
    // the library's macro.
    const std::string_view name(uri);
    if (name == LV2_UI__idleInterface) {
        return &kIdle;
    }
    if (name == LV2_UI__showInterface) {
        return &kShow;
    }
    if (name == LV2_UI__resize) {
        return &kResize;
    }
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {editor::kUiUri, instantiate, cleanup, portEvent,
                                      extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    // The module has one UI, at index 0. Any other index returns null, which ends the host's
    // enumeration.
    return index == 0 ? &kDescriptor : nullptr;
}
