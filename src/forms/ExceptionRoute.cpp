#include "ExceptionRoute.h"

#include "MessageBoxes.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcRoute, "korva.forms.exceptions", QtWarningMsg)

namespace korva::forms {

namespace {

// Until the error translator is installed, an error is shown as a plain error box; without
// a widget application (a batch run) it goes to standard error.
void plainErrorBox(QObject*, const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        MessageBoxes::show(MessageType::Error, text, QMessageBox::Ok, nullptr,
                           QStringLiteral("Erro"));
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Stands in for an exception that is not a std::exception; holds no allocated text.
class UnknownException : public std::exception {
public:
    const char* what() const noexcept override { return unknownExceptionText(); }
};

ExceptionHandler& currentHandler() {
    static ExceptionHandler handler = plainErrorBox;
    return handler;
}

} // namespace

const char* SilentAbort::what() const noexcept {
    return "Operação interrompida.";
}

void abortSilently() {
    throw SilentAbort();
}

const char* unknownExceptionText() noexcept {
    return "Ocorreu um erro inesperado.";
}

ExceptionHandler setApplicationExceptionHandler(ExceptionHandler handler) {
    ExceptionHandler previous = std::move(currentHandler());
    currentHandler() = handler ? std::move(handler) : ExceptionHandler(plainErrorBox);
    return previous;
}

void handleApplicationException(QObject* sender, const std::exception& e) noexcept {
    if (dynamic_cast<const SilentAbort*>(&e))
        return;
    try {
        // A copy: the handler may replace itself while it runs.
        const ExceptionHandler handler = currentHandler();
        handler(sender, e);
    } catch (const std::exception& inner) {
        qCCritical(lcRoute).noquote()
            << "the exception handler failed:" << QString::fromUtf8(inner.what())
            << "while handling:" << QString::fromUtf8(e.what());
    } catch (...) {
        qCCritical(lcRoute).noquote()
            << "the exception handler failed while handling:" << QString::fromUtf8(e.what());
    }
}

bool guard(QObject* sender, const std::function<void()>& handler) noexcept {
    try {
        if (handler)
            handler();
        return true;
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        handleApplicationException(sender, e);
    } catch (...) {
        handleApplicationException(sender, UnknownException());
    }
    return false;
}

} // namespace korva::forms
