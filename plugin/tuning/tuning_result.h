// What reading a tuning file answers: the value, or an error that says where
// and why. A bad file is an ordinary outcome of a user's choice, so it is a
// value to report, never an exception or a silent fallback.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tuning {

struct TuningError {
    std::string file;  // the file's name as the caller gave it; may be empty
    int line = 0;      // counted from 1; 0 when the error concerns the file as a whole
    std::string message;

    // "<file>, line <n>: <message>", leaving out what is not known.
    // Thread: any.
    std::string text() const;
};

// Either a T or the error that kept it from being read. Thread: owner (per
// object).
template <class T>
class TuningResult {
  public:
    TuningResult(T value) : state_(std::move(value)) {}
    TuningResult(TuningError error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    // Only when ok().
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    // Only when !ok().
    const TuningError& error() const { return std::get<TuningError>(state_); }

  private:
    std::variant<T, TuningError> state_;
};

}  // namespace tuning
