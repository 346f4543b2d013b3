// Shows the built editor in a window of its own on $DISPLAY, with a few keys
// prepared and a chord sounding, for the README's picture and for looking at
// it by hand. Loaded as a host loads it; ends after the given seconds.
//   lv2_ui_preview EDITOR_SO BUNDLE_DIR SECONDS
#include <lv2/atom/forge.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "plugin/lv2/notify_message.h"
#include "plugin/lv2/port_values.h"
#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_messages.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "tools/lv2kit/atom_forge.h"
#include "tools/lv2kit/urid_map.h"

namespace {

void ignoreWrite(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lv2_ui_preview EDITOR_SO BUNDLE_DIR SECONDS\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(
                                          dlsym(library, "lv2ui_descriptor"))
                                    : nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (entry == nullptr || display == nullptr) {
        std::fprintf(stderr, "lv2_ui_preview: cannot load %s or open the display\n", argv[1]);
        return 1;
    }
    const LV2UI_Descriptor* ui = entry(0);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              editor::EditorLayout::kDefaultWidth,
                                              editor::EditorLayout::kDefaultHeight, 0, 0, 0);
    XStoreName(display, parent, "Korvane editor preview");
    XMapWindow(display, parent);
    XSync(display, False);

    lv2kit::UridMap urids;
    LV2_Feature parentFeature{LV2_UI__parent,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
    LV2_Feature mapFeature{LV2_URID__map, urids.mapFeature()};
    const LV2_Feature* features[] = {&parentFeature, &mapFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle =
        ui->instantiate(ui, editor::kPluginUri, argv[2], ignoreWrite, nullptr, &widget, features);
    if (handle == nullptr) {
        return 1;
    }
    // Every treatment on a few keys around middle C, at several strengths.
    const struct {
        int note, treatment;
        float strength;
    } keys[] = {{48, 1, 2.0f}, {50, 2, 3.5f}, {52, 3, 1.5f}, {53, 4, 2.0f}, {60, 2, 3.0f},
                {61, 1, 2.5f}, {63, 3, 4.0f}, {66, 4, 2.0f}, {72, 1, 5.0f}, {75, 2, 2.0f}};
    for (const auto& k : keys) {
        const float t = static_cast<float>(k.treatment);
        ui->port_event(handle, lv2ports::treatmentPort(k.note), sizeof t, 0, &t);
        ui->port_event(handle, lv2ports::strengthPort(k.note), sizeof k.strength, 0, &k.strength);
    }
    // A C major chord sounding (C4 in the first word, E4 and G4 in the
    // second) with the sustain pedal down, and a scale in play.
    const lv2notify::SoundingKeysAtom atom = lv2notify::makeAtom(
        lv2notify::mapUrids(*urids.mapFeature()),
        {std::uint64_t{1} << 60, (1u << (64 - 64)) | (1u << (67 - 64))}, {127, false, false});
    ui->port_event(handle, editor::kNotifyPort, sizeof atom, urids(LV2_ATOM__eventTransfer), &atom);
    const editor::Urids ids = editor::Urids::map(*urids.mapFeature());
    const std::vector<std::uint8_t> scale =
        editor::patchSetAtom(ids, editor::FileKind::kScale, "/usr/share/scales/werckmeister3.scl");
    ui->port_event(handle, lv2ports::kPatchOut, static_cast<std::uint32_t>(scale.size()),
                   urids(LV2_ATOM__eventTransfer), scale.data());

    auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(std::atof(argv[3]) * 1000));
    while (std::chrono::steady_clock::now() < until && idle->idle(handle) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ui->cleanup(handle);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    dlclose(library);
    return 0;
}
