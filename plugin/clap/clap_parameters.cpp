// The plug-in's parameters: their descriptions, values and texts, and the
// values a host sets while not processing (flush).
#include <clap/ext/params.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/clap/clap_instrument.h"
#include "plugin/clap/parameter_table.h"
#include "plugin/keyboard/instrument_names.h"

// Answers the host's parameter queries from the shared parameter table. Each parameter maps to a
// control, and for per-key controls to a key, and its range, default, stepping and text form come
// from that control's info. Values live in `values_`, one atomic per table index. `flush` writes
// them from host events while not processing and raises `valuesChanged_` so the ports pick them up
// at the next block. `valueToText` and `textToValue` clamp through the same control, so text shown
// and text typed stay in the control's range.
std::uint32_t ClapInstrument::parameterCount() const {
    return parameters().count();
}

bool ClapInstrument::parameterInfo(std::uint32_t index, clap_param_info_t& info) const {
    const ParameterTable& table = parameters();
    if (index >= table.count()) {
        return false;
    }
    const Parameter& parameter = table.at(index);
    const controls::ControlInfo& control = controls::info(parameter.control.control);
    // Zero-fills the struct, so `module` stays blank for parameters that belong to no key.
    info = {};
    info.id = parameter.id;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (control.kind != controls::Kind::kContinuous) {
        info.flags |= CLAP_PARAM_IS_STEPPED;
    }
    const std::string name = controls::name(parameter.control.control, parameter.control.key,
                                            keyboard::Language::kEnglish);
    // `snprintf` cuts a long name to the fixed field and always ends it with a terminator.
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    if (parameter.control.key >= 0) {
        const int key = parameter.control.key;
        // Key 60 gives octave 60 / 12 - 1 = 4.
        std::snprintf(info.module, sizeof info.module, "Keys/%s%d",
                      keyboard::kNoteNames[key % keyboard::kNotesPerOctave], key / 12 - 1);
    }
    info.min_value = control.minimum;
    info.max_value = control.maximum;
    info.default_value = control.fallback;
    return true;
}

bool ClapInstrument::parameterValue(clap_id id, double& value) const {
    const std::optional<std::uint32_t> index = parameters().indexOf(id);
    if (!index) {
        return false;
    }
    // Relaxed load: only this one value is read, with no ordering against other parameters.
    value = values_[*index].load(std::memory_order_relaxed);
    return true;
}

bool ClapInstrument::valueToText(clap_id id, double value, char* text, std::uint32_t size) const {
    const std::optional<std::uint32_t> index = parameters().indexOf(id);
    if (!index || text == nullptr || size == 0) {
        return false;
    }
    const controls::Control control = parameters().at(*index).control.control;
    // Clamping first means an out-of-range host value is shown as the nearest bound, and the
    // treatment name lookup below gets an index within the table.
    const float clamped = controls::clampedValue(control, static_cast<float>(value));
    const controls::ControlInfo& info = controls::info(control);
    if (control == controls::Control::kTreatment) {
        std::snprintf(text, size, "%s",
                      keyboard::kTreatmentNamesEnglish[controls::integerValue(control, clamped)]);
    } else if (info.kind != controls::Kind::kContinuous) {
        std::snprintf(text, size, "%d", controls::integerValue(control, clamped));
    } else {
        const char* unit = info.unit == controls::Unit::kDecibel ? " dB"
                           : info.unit == controls::Unit::kHertz ? " Hz"
                                                                 : "";
        // For example, -6.5 on a decibel control reads "-6.50 dB".
        std::snprintf(text, size, "%.2f%s", static_cast<double>(clamped), unit);
    }
    return true;
}

bool ClapInstrument::textToValue(clap_id id, const char* text, double& value) const {
    const std::optional<std::uint32_t> index = parameters().indexOf(id);
    if (!index || text == nullptr) {
        return false;
    }
    const controls::Control control = parameters().at(*index).control.control;
    // Treatment names must match exactly and case-sensitively; any other text falls through to the
    // number parse, so "2" is accepted too.
    if (control == controls::Control::kTreatment) {
        for (int i = 0; i < keyboard::kTreatmentCount; ++i) {
            if (std::strcmp(text, keyboard::kTreatmentNamesEnglish[i]) == 0) {
                value = i;
                return true;
            }
        }
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // Only an unparsed start is refused, so trailing text is ignored: "3.5 dB" gives 3.5.
    // Infinities and NaN are refused.
    if (end == text || !std::isfinite(number)) {
        return false;
    }
    value = controls::clampedValue(control, static_cast<float>(number));
    return true;
}

void ClapInstrument::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    takeEditorChanges(out);
    // A null list or a missing `size` function counts as no events.
    const std::uint32_t count = in != nullptr && in->size != nullptr ? in->size(in) : 0;
    const ParameterTable& table = parameters();
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get != nullptr ? in->get(in, i) : nullptr;
        // Only core parameter-value events at least as large as the struct are read, so the cast
        // below never reads past what the host handed over. Events for ids the table does not know
        // are dropped.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE ||
            header->size < sizeof(clap_event_param_value_t)) {
            continue;
        }
        const auto& event = *reinterpret_cast<const clap_event_param_value_t*>(header);
        const std::optional<std::uint32_t> index = table.indexOf(event.param_id);
        if (index) {
            values_[*index].store(controls::clampedValue(table.at(*index).control.control,
                                                         static_cast<float>(event.value)));
        }
    }
    // The ports take the values at the next block.
    valuesChanged_.store(true);
}

// Asks the host to re-read values only, not infos. It does nothing when there is no host or the
// host lacks the params extension.
void ClapInstrument::rescanValues() {
    if (host_ == nullptr || host_->get_extension == nullptr) {
        return;
    }
    const auto* params =
        static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
    if (params != nullptr && params->rescan != nullptr) {
        params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    }
}
