/*
 * Each command shows a file dialog first and returns 0 on cancel without touching any file or the
 * block. Otherwise the whole SettingsBlock, sizeof(SettingsBlock) raw bytes, is written or read,
 * and that call's result is returned.
 */
#include "app/ui/settings_commands.h"

#include <string>

#include "app/session/settings_file.h"
#include "app/ui/file_dialogs.h"

namespace {
constexpr const char* kSettingsExtension = "dat";
constexpr const char* kSettingsFilter = "data files|*.dat|";
}  // namespace

int SaveSettingsAs(const SettingsBlock& block) {
    std::string path;
    if (ShowSaveDialog(path, kSettingsExtension, kSettingsFilter) == 0) {
        return 0;
    }
    return WriteWholeBlock(path, &block, sizeof(SettingsBlock));
}

int LoadSettingsFrom(SettingsBlock& block) {
    std::string path;
    if (ShowOpenDialog(path, kSettingsExtension, kSettingsFilter) == 0) {
        return 0;
    }
    return ReadWholeBlock(path, &block, sizeof(SettingsBlock));
}
