#pragma once
// The application-wide exception route. Every event handler of the library's windows runs
// through guard(): an exception it raises goes to the one application exception handler and
// never into Qt's event loop. SilentAbort ends a handler without any message.
//
// The handler starts as a plain error box (the exception's text). The library's application
// object replaces it when the error translator is installed. Everything here runs on the
// user-interface thread.

#include <QObject>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace korva::forms {

// Ends the current event handler without a message. The guard swallows it and the
// application exception handler never shows it. A validation that has shown its own message
// box ends with it.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override;
};

// Throws SilentAbort.
[[noreturn]] void abortSilently();

// Receives every exception that escapes a guarded handler. `sender` is the object whose event
// was being handled (may be null).
using ExceptionHandler = std::function<void(QObject* sender, const std::exception& e)>;

// Installs the application exception handler and returns the previous one. An empty
// function restores the plain error box.
ExceptionHandler setApplicationExceptionHandler(ExceptionHandler handler);

// Hands an exception to the application exception handler. SilentAbort is dropped. An
// exception thrown by the handler itself is written to the log and goes no further.
void handleApplicationException(QObject* sender, const std::exception& e) noexcept;

// The text shown for an exception that is not a std::exception.
const char* unknownExceptionText() noexcept;

// Runs `handler` as the event handler of `sender`. SilentAbort is swallowed; any other
// std::exception, and any exception of another type (as a generic message), goes to the
// application exception handler. Nothing escapes. Returns true when the handler returned
// normally.
bool guard(QObject* sender, const std::function<void()>& handler) noexcept;

// Wraps a callable so that every call runs through guard(sender, ...). Meant for connecting
// signals: connect(button, &QAbstractButton::clicked, form, guarded(button, [this] {...})).
// Arguments of the signal are passed on to the callable when it takes them.
template <typename F> auto guarded(QObject* sender, F f) {
    return [sender, f = std::move(f)](auto&&... args) mutable {
        guard(sender, [&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        });
    };
}

// connect() whose slot runs through the guard with `sender` as the sender.
template <typename Sender, typename Signal, typename F>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, const QObject* context, F f) {
    return QObject::connect(sender, signal, context, guarded(sender, std::move(f)));
}

} // namespace korva::forms
