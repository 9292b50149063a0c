#pragma once
// The one exception type of the report engine: a layout that cannot be printed (a band
// taller than the page, an element name that does not exist), a font that is not
// installed, a data field the pipeline does not have, or an output device that failed.

#include <QString>

#include <stdexcept>

namespace korva::report {

class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace korva::report
