// The plug-in's state: every parameter's value and the instrument's own
// properties (the tuning files' contents), as clap_state.h writes them.
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "plugin/clap/clap_instrument.h"
#include "plugin/clap/parameter_table.h"
#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2/tuning_jobs.h"

namespace {

// The tuning file a state key holds the contents of, if it is one of them.
std::optional<TuningFileKind> tuningTextKind(const std::string& key) {
    // Only the keys holding a tuning file's contents give a kind; the keys naming the files, and
    // every other key, give nullopt, so checkProperties parses only the contents.
    if (key == keyboard::kScaleTextUri) {
        return TuningFileKind::kScale;
    }
    if (key == keyboard::kKeymapTextUri) {
        return TuningFileKind::kKeymap;
    }
    return std::nullopt;
}

// The handle retrieveProperty is given: the properties to read from and the table that turns a
// key's URID back into its URI. Both are borrowed for one restore call.
struct PropertyRetrieval {
    const std::vector<clapstate::Property>* properties;
    UridTable* urids;
};

// Unmaps the asked URID and compares it with each property's key. A URID the table cannot unmap,
// or a key no property has, gives null.
const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                             std::uint32_t* type, std::uint32_t* flags) {
    const auto* retrieval = static_cast<const PropertyRetrieval*>(handle);
    const char* uri = retrieval->urids->unmap(key);
    if (uri == nullptr) {
        return nullptr;
    }
    for (const clapstate::Property& property : *retrieval->properties) {
        if (property.key == uri) {
            *size = property.value.size();
            *type = retrieval->urids->map(property.type.c_str());
            *flags = property.flags;
            // The first property with the key wins when keys repeat. The pointer is into the
            // vector's own string, so the vector must outlive the restore call.
            return property.value.data();
        }
    }
    return nullptr;
}

// The handle storeProperty is given: the vector each saved property is appended to, and the table
// that unmaps key and type URIDs.
struct PropertyStore {
    std::vector<clapstate::Property>* properties;
    UridTable* urids;
};

LV2_State_Status storeProperty(LV2_State_Handle handle, std::uint32_t key, const void* value,
                               std::size_t size, std::uint32_t type, std::uint32_t flags) {
    const auto* store = static_cast<const PropertyStore*>(handle);
    const char* keyUri = store->urids->unmap(key);
    const char* typeUri = store->urids->unmap(type);
    // A null value is refused only when its size is above zero, so an empty value is kept as an
    // empty string.
    if (keyUri == nullptr || typeUri == nullptr || (value == nullptr && size > 0)) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    clapstate::Property property;
    property.key = keyUri;
    property.type = typeUri;
    property.flags = flags;
    property.value.assign(static_cast<const char*>(value), size);
    // Each call appends, so a key saved twice is kept twice, and retrieveProperty would return the
    // first.
    store->properties->push_back(std::move(property));
    return LV2_STATE_SUCCESS;
}

}  // namespace

// Without an instrument, this returns the properties kept by the last load, which is empty if none
// ran. Otherwise it asks the instrument's save to pass each property through storeProperty.
std::vector<clapstate::Property> ClapInstrument::instrumentProperties() {
    if (instrument_ == nullptr) {
        return properties_;
    }
    std::vector<clapstate::Property> properties;
    PropertyStore store{&properties, &urids_};
    instrument_->save(storeProperty, &store, 0, nullptr);
    return properties;
}

bool ClapInstrument::checkProperties(const std::vector<clapstate::Property>& properties,
                                     std::string& error) {
    // The instrument would read a file named without its contents, and could
    // then take one tuning file and not the other: the plug-in always saves
    // the contents, so a state without them is not one of its own.
    const auto has = [&properties](const char* key) {
        return std::any_of(properties.begin(), properties.end(),
                           [key](const clapstate::Property& p) { return p.key == key; });
    };
    // For example, a state holding kScaleUri but no kScaleTextUri is refused here, before any
    // value changes.
    if ((has(keyboard::kScaleUri) && !has(keyboard::kScaleTextUri)) ||
        (has(keyboard::kKeymapUri) && !has(keyboard::kKeymapTextUri))) {
        error = "the state names a tuning file without its contents";
        return false;
    }
    for (const clapstate::Property& property : properties) {
        const std::optional<TuningFileKind> kind = tuningTextKind(property.key);
        if (!kind) {
            continue;  // names and properties of later versions are left to the instrument
        }
        // Contents must be typed as an atom String; a parse is tried only after this check passes.
        if (property.type != LV2_ATOM__String) {
            error = "a tuning file's contents in the state are not text";
            return false;
        }
        // Building through c_str() stops at the first null byte, so a terminating null stored with
        // the text is dropped before parsing.
        const std::string text(property.value.c_str());
        if (text.empty()) {
            continue;  // no file
        }
        // The parse only validates the text, and its result is discarded. On failure,
        // parseTuningFile has already filled `error`.
        if (parseTuningFile(*kind, {}, text, error) == nullptr) {
            return false;
        }
    }
    return true;
}

// Success needs exactly LV2_STATE_SUCCESS from the instrument's restore, which reads each property
// back through retrieveProperty.
bool ClapInstrument::restoreProperties(const std::vector<clapstate::Property>& properties) {
    PropertyRetrieval retrieval{&properties, &urids_};
    return instrument_->restore(retrieveProperty, &retrieval, 0, nullptr) == LV2_STATE_SUCCESS;
}

bool ClapInstrument::save(const clap_ostream_t& stream) {
    if (stream.write == nullptr) {
        return false;
    }
    std::string bytes;
    // An allocation failure while building the state returns false before anything is written.
    try {
        clapstate::State state;
        const ParameterTable& table = parameters();
        state.values.reserve(table.count());
        for (std::uint32_t i = 0; i < table.count(); ++i) {
            state.values.emplace_back(table.at(i).symbol, values_[i].load());
        }
        state.properties = instrumentProperties();
        bytes = clapstate::write(state);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::size_t written = 0;
    // Loops because a stream may take fewer bytes than offered. A zero, a negative count, or a
    // count above what was offered ends the save as failed.
    while (written < bytes.size()) {
        const std::int64_t wrote =
            stream.write(&stream, bytes.data() + written, bytes.size() - written);
        if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > bytes.size() - written) {
            return false;
        }
        written += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool ClapInstrument::load(const clap_istream_t& stream) {
    if (stream.read == nullptr) {
        return false;
    }
    try {
        std::string bytes;
        char chunk[65536];
        for (;;) {
            const std::int64_t got = stream.read(&stream, chunk, sizeof chunk);
            // A count above the chunk's size is refused like an error, so `bytes` never takes more
            // than was read.
            if (got < 0 || static_cast<std::uint64_t>(got) > sizeof chunk) {
                return false;
            }
            if (got == 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
            // The limit is checked after each chunk, so reading stops at most one chunk past
            // kMaxStateBytes.
            if (bytes.size() > clapstate::kMaxStateBytes) {
                report("Korvane: the state is larger than any Korvane saves");
                return false;
            }
        }
        std::string error;
        std::optional<clapstate::State> state = clapstate::read(bytes, error);
        // Both the parse and the property check run before anything is changed, so a refused state
        // leaves values and properties untouched.
        if (!state || !checkProperties(state->properties, error)) {
            report(("Korvane: " + error + "; the plug-in keeps its settings").c_str());
            return false;
        }
        // A control the state does not name takes its default, as in a new
        // instance; one this version does not know is left out.
        const ParameterTable& table = parameters();
        // The values are built in a local vector first, and values_ is written only once the
        // properties are accepted.
        std::vector<float> values(table.count());
        for (std::uint32_t i = 0; i < table.count(); ++i) {
            values[i] = controls::info(table.at(i).control.control).fallback;
        }
        for (const auto& [symbol, value] : state->values) {
            const std::optional<std::uint32_t> index = table.indexOfSymbol(symbol);
            if (index) {
                // A stored value is clamped to its control's range before use.
                values[*index] = controls::clampedValue(table.at(*index).control.control, value);
            }
        }
        // With no instrument yet, the properties are kept here for it. With one, a failed restore
        // returns before the parameter values change.
        if (instrument_ != nullptr) {
            if (!restoreProperties(state->properties)) {
                return false;
            }
        } else {
            properties_ = std::move(state->properties);
        }
        for (std::uint32_t i = 0; i < table.count(); ++i) {
            values_[i].store(values[i]);
        }
        // Raised after every value is stored, so render copies the full new set to the ports at
        // its next block.
        valuesChanged_.store(true);
    } catch (const std::bad_alloc&) {
        return false;
    }
    rescanValues();
    return true;
}
