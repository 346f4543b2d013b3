// An editor sink that records what the editor sends, for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugin/lv2_ui/editor_model.h"

// Each override appends to its own vector in call order, so a test can check the whole sequence
// the editor sent; clear() empties every record but leaves hostDialog as it was set.
struct RecordingSink : editor::EditorSink {
    std::vector<std::pair<std::uint32_t, float>> writes;
    std::vector<std::array<std::uint8_t, 3>> midi;
    std::vector<std::pair<editor::FileKind, std::string>> files;
    bool hostDialog = false;  // whether the host offers its own file dialog
    std::vector<editor::FileKind> requests;

    void writeControl(std::uint32_t port, float value) override {
        writes.emplace_back(port, value);
    }
    void sendMidi(const std::uint8_t message[3]) override {
        midi.push_back({message[0], message[1], message[2]});
    }
    void sendFile(editor::FileKind kind, const std::string& path) override {
        files.emplace_back(kind, path);
    }
    // The request is recorded before the answer, so a test sees that the editor asked whether
    // hostDialog is true or false.
    bool requestFile(editor::FileKind kind) override {
        requests.push_back(kind);
        return hostDialog;
    }
    void clear() {
        writes.clear();
        midi.clear();
        files.clear();
        requests.clear();
    }
};
