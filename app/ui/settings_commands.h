// The two settings commands of the main dialog: save the preparations under a
// name the user chooses, or read them from such a file. Neither moves where
// config.dat is written at exit.
#pragma once

#include "app/session/settings_block.h"

// Save dialog ("dat", "data files|*.dat|", asks before overwriting), then the
// whole block into the chosen file. 1 when written; 0 when cancelled or the
// write failed (reported). Thread: UI.
int SaveSettingsAs(const SettingsBlock& block);

// Open dialog ("dat", "data files|*.dat|"), then the chosen file into the block.
// 1 when read (a short file is reported and read as far as it goes); 0 when
// cancelled or the file cannot be opened (reported; the block is unchanged).
// Thread: UI.
int LoadSettingsFrom(SettingsBlock& block);
