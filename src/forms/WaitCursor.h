#pragma once
// The hourglass while long work runs (a query, a report), back to the default cursor
// however the work ends, an exception included.

#include <QCursor>
#include <QGuiApplication>

namespace korva::forms {

class WaitCursor {
public:
    explicit WaitCursor(Qt::CursorShape shape = Qt::WaitCursor) {
        QGuiApplication::setOverrideCursor(shape);
    }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace korva::forms
