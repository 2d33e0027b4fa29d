#pragma once

#include "core/Error.h"

#include <concepts>
#include <optional>
#include <utility>
#include <variant>

// A value or the Error that kept it from being made (GCC 12 has no std::expected). Result<> is
// the outcome of an operation that yields nothing but success. Reading the side that is not there
// is a programming error (std::get throws).
template <typename T = void> class Result
{
public:
    // A success holding T's default value (QCoro::waitFor needs one to assign to).
    Result() requires std::default_initializable<T> : m_outcome(std::in_place_index<0>) {}
    Result(T value) : m_outcome(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_outcome(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_outcome.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_outcome); }
    T&& value() && { return std::get<0>(std::move(m_outcome)); }
    const Error& error() const { return std::get<1>(m_outcome); }

    friend bool operator==(const Result&, const Result&) = default;

private:
    std::variant<T, Error> m_outcome;
};

template <> class Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

    friend bool operator==(const Result&, const Result&) = default;

private:
    std::optional<Error> m_error;
};
