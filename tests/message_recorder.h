// Records the application's message boxes instead of showing them, for as long
// as it lives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/platform/app_message.h"

class MessageRecorder {
  public:
    MessageRecorder() {
        previous_ = setAppMessageHandler(
            [this](const std::string& text, const std::string&) { texts_.push_back(text); });
    }
    ~MessageRecorder() { setAppMessageHandler(std::move(previous_)); }
    const std::vector<std::string>& texts() const { return texts_; }
    void clear() { texts_.clear(); }

  private:
    AppMessageHandler previous_;
    std::vector<std::string> texts_;
};
