// The plug-in's reports and the instrument's LV2 log, both on the host's log
// ("clap.log") where it offers one, else on standard error.
#include <cstdio>
#include <cstring>

#include "plugin/clap/clap_instrument.h"

namespace {

// The CLAP log extension, which the CLAP headers at hand leave out; its
// layout and severities are fixed by CLAP 1.x.
constexpr const char* kHostLogId = "clap.log";
constexpr std::int32_t kLogDebug = 0;
constexpr std::int32_t kLogInfo = 1;
constexpr std::int32_t kLogWarning = 2;
constexpr std::int32_t kLogError = 3;
struct HostLog {
    void (*log)(const clap_host_t* host, std::int32_t severity, const char* text);
};

}  // namespace

void ClapInstrument::report(const char* text) const {
    report(text, kLogWarning);
}

void ClapInstrument::report(const char* text, std::int32_t severity) const {
    const auto* log = host_ != nullptr && host_->get_extension != nullptr
                          ? static_cast<const HostLog*>(host_->get_extension(host_, kHostLogId))
                          : nullptr;
    if (log != nullptr && log->log != nullptr) {
        log->log(host_, severity, text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

int ClapInstrument::logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = logVprintf(handle, type, format, arguments);
    va_end(arguments);
    return written;
}

int ClapInstrument::logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format,
                               va_list arguments) {
    auto* self = static_cast<ClapInstrument*>(handle);
    if (self == nullptr || format == nullptr) {
        return 0;
    }
    // A line of the instrument's is a sentence and a file name: a longer one
    // is cut rather than allocated for.
    char text[1024];
    const int written = std::vsnprintf(text, sizeof text, format, arguments);
    if (written < 0) {
        return written;
    }
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) {
        text[--length] = '\0';
    }
    std::int32_t severity = kLogInfo;
    if (type == self->urids_.map(LV2_LOG__Error)) {
        severity = kLogError;
    } else if (type == self->urids_.map(LV2_LOG__Warning)) {
        severity = kLogWarning;
    } else if (type == self->urids_.map(LV2_LOG__Trace)) {
        severity = kLogDebug;
    }
    self->report(text, severity);
    return written;
}
