#pragma once
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>

namespace plumleaf {
// Runs fn on the global pool and resumes on the caller's thread with its result. Unlike a bare
// QtConcurrent::run, an exception thrown by fn reaches the awaiting caller as itself (Qt would
// wrap anything that is not a QException into QUnhandledException).
//
// GCC 12 destroys a lambda temporary twice when it is created in the same full expression as a
// co_await (`x = co_await run([s] {...})`). Callers therefore name the lambda first and pass it
// with std::move, as done below.
template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> runOffThread(Fn fn)
{
    using R = std::invoke_result_t<Fn>;
    if constexpr (std::is_void_v<R>) {
        // The job is a named local: GCC 12 destroys a lambda temporary inside a co_await
        // expression twice (its captures are freed twice).
        auto job = [fn = std::move(fn)]() mutable -> std::exception_ptr {
            try {
                fn();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        };
        std::exception_ptr error = co_await QtConcurrent::run(std::move(job));
        if (error)
            std::rethrow_exception(error);
    } else {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        auto job = [fn = std::move(fn)]() mutable -> Outcome {
            try {
                return Outcome{fn(), nullptr};
            } catch (...) {
                return Outcome{std::nullopt, std::current_exception()};
            }
        };
        Outcome outcome = co_await QtConcurrent::run(std::move(job));
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }
}
} // namespace plumleaf
