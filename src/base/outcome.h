#pragma once
// The outcome of one of Kelvra's own operations (open the I/O driver, send a port request, make an
// OSD window): its value, or the failure as the text that the trace, a tool or a test shows,
// with the system code behind it where there is one.
//
// os::Result is the boundary's report of a single system call and carries only its code; the
// layers above turn such codes into their own texts ("ReadIo ERR 5") and pass them on as an
// Outcome, so that a caller gets the value and the reason from the call itself instead of
// from an out-parameter or a text left behind in a member.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelvra {

// Why an operation failed: the text as it is shown, and the system code where one caused it.
struct Failure {
    std::wstring text;
    std::optional<std::uint32_t> code;
};

// A failure with its text, and the system code where one caused it.
inline Failure Fail(std::wstring text, std::optional<std::uint32_t> code = std::nullopt) {
    return Failure{std::move(text), code};
}

template <typename T>
class [[nodiscard]] Outcome {
  public:
    // A success carries its value; a Failure (from Fail) converts to any Outcome, so that a
    // failure is passed on unchanged: `return opened.failure();`.
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    // Only for a success.
    const T& value() const { return *std::get_if<0>(&state_); }
    // Only for a failure.
    const Failure& failure() const { return *std::get_if<1>(&state_); }
    // The failure's text; empty for a success.
    const std::wstring& error() const { return ok() ? Empty() : failure().text; }
    // The failure's system code, if one caused it; none for a success.
    std::optional<std::uint32_t> code() const { return ok() ? std::nullopt : failure().code; }

  private:
    static const std::wstring& Empty() {
        static const std::wstring empty;
        return empty;
    }

    std::variant<T, Failure> state_;
};

// An operation that yields nothing but succeeds or fails; default-constructed it is a success.
template <>
class [[nodiscard]] Outcome<void> {
  public:
    Outcome() = default;
    Outcome(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }
    // Only for a failure.
    const Failure& failure() const { return *failure_; }
    const std::wstring& error() const { return ok() ? Empty() : failure_->text; }
    std::optional<std::uint32_t> code() const { return ok() ? std::nullopt : failure_->code; }

  private:
    static const std::wstring& Empty() {
        static const std::wstring empty;
        return empty;
    }

    std::optional<Failure> failure_;
};

}  // namespace kelvra
