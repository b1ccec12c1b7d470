// Errors as values: a small stand-in for std::expected until the toolchain has it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qv {

// The failure side of a Result; any Result<T> can be built straight from an Error.
struct Error {
    std::string message;
};

// Holds exactly one of a T (variant index 0) or an Error (index 1); ok() and the bool conversion
// test that index.
template <typename T>
class [[nodiscard]] Result {
public:
    // Implicit constructors let a function return either a plain T or an Error.
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // value(), operator-> and operator* read index 0, so on an Error std::get throws
    // std::bad_variant_access; test ok() first.
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The reverse of value(): it throws unless ok() is false.
    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Result<void>: success carries nothing.
struct Ok {};
using Status = Result<Ok>;

// Builds an Error that converts to any Result<T> through its Error constructor.
inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace qv
