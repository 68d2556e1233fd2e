// What an operation that can fail gives back: success (with its value), or
// a failure with the reason, worded for the user.
//
// Every operation of every layer that can fail with a message returns an
// Outcome (no value) or a Result<T>; the base holds nothing else, so that
// every layer may include it. Both read forward:
// `if (!outcome) show(outcome.reason());`.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qlkp {

struct Failure {
    std::string reason;
};

inline Failure failure(std::string reason) { return Failure{std::move(reason)}; }

class [[nodiscard]] Outcome {
public:
    Outcome() = default;  // success
    Outcome(Failure failed)
        : failed_(true), reason_(std::move(failed.reason)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Why it failed; empty on success.
    const std::string& reason() const { return reason_; }
    // The failure alone, to pass on as another operation's outcome.
    Failure failure() const { return Failure{reason_}; }

private:
    bool failed_ = false;
    std::string reason_;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}          // NOLINT(google-explicit-constructor)
    Result(Failure failed) : value_(std::move(failed)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }

    // The value; only on success.
    T& value() { return std::get<T>(value_); }
    const T& value() const { return std::get<T>(value_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Why it failed; only on failure.
    const std::string& reason() const { return std::get<Failure>(value_).reason; }
    // The failure alone, to pass on as another operation's outcome.
    Failure failure() const { return std::get<Failure>(value_); }

private:
    std::variant<T, Failure> value_;
};

}  // namespace qlkp
