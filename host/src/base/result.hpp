#pragma once
// Errors are values (std::expected). BREVANT_TRY keeps call sites linear where an error is
// passed up unchanged.
#include <expected>
#include <utility>

// Evaluates `expr`, a std::expected: on failure the enclosing function returns its error, else the
// expression yields the value. A statement expression (g++ and clang); not for coroutines.
#define BREVANT_TRY(expr)                                                                         \
    ({                                                                                            \
        auto&& brevant_try_result_ = (expr);                                                      \
        if (!brevant_try_result_) return std::unexpected(std::move(brevant_try_result_).error()); \
        std::move(brevant_try_result_).value();                                                   \
    })
