// The preparation table's algorithms, free of any widget: the main dialog, the
// preparation dialog and the offline renderer call these.
#pragma once

#include <cstdint>
#include <optional>

#include "app/session/settings_block.h"

class CVstHostMain;

inline constexpr int kNoteCount = 128;
inline constexpr std::int32_t kTreatmentCount = 5;  // 0 none .. 4 reverse

// Range slider of the preparation dialog: position = range * 10.
inline constexpr int kRangePositionMin = 10;
inline constexpr int kRangePositionMax = 50;

// Every method 0, every range 2.0. Thread: UI.
void ResetPreparations(SettingsBlock& block);

// a + (r mod (b - a + 1)) with r the next std::rand value; a and b are swapped
// when a > b; a when equal. The sequence is never seeded (every run draws the
// same values) and its state is process-wide. Thread: UI.
int RandomInRange(int a, int b);

// Per note 0..127: method RandomInRange(1, 4), then range RandomInRange(10, 50)
// times the float 0.1. Thread: UI.
void RandomizePreparations(SettingsBlock& block);

// For every note 0..127 in order: ApplyPreparation(note, method, range), the
// unprepared notes included. What ﾘｾｯﾄ and 自動 send. Thread: UI.
void ApplyAllPreparations(CVstHostMain& host, const SettingsBlock& block);

// A whole stored block (start-up, 設定読込, korvane-render --settings), applied
// so that every prepared key (method 1..4) sounds with its treatment wherever it
// is the highest prepared key of those sharing its recording, and no unprepared
// key undoes a prepared neighbour: first the keys that `previous` (the block
// the instrument was last given; null for a freshly loaded instrument) left
// prepared and `block` does not prepare are cleared with method 0, then the
// prepared keys of `block` are applied in ascending order. Thread: UI.
void ApplySettingsBlock(CVstHostMain& host, const SettingsBlock& block,
                        const SettingsBlock* previous);

struct KeyColour {
    std::uint8_t r, g, b;
    friend bool operator==(const KeyColour&, const KeyColour&) = default;
};

// The key colour of treatments 1..4; nullopt for 0 (the key's natural colour)
// and for every invalid value, which the caller tells apart. Thread: any.
std::optional<KeyColour> TreatmentColour(std::int32_t method);

// The preparation dialog's list selection for a stored method: the method when
// 0..4, else -1 (no selection). Thread: any.
int InitialTreatmentSelection(std::int32_t method);

// The slider position for a stored range: range * 10.0 (double) truncated toward
// zero, clamped to 10..50. NaN gives 10, the lower end: casting NaN or a huge
// value to int is undefined, so the clamp happens in floating point first.
// Thread: any.
int InitialRangePosition(float range);

// The range a slider position stands for: position * 0.1f in float arithmetic.
// Thread: any.
float RangeFromPosition(int position);
