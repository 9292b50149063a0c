#pragma once
// The common base of the library's own errors: DbError, ReportError, FileError, SoapError,
// the merge's and the lookup's errors all derive from it, so a caller that means "any error
// of ours" catches korva::Error. The message is for the user, in the plant's language;
// what() gives the same text in UTF-8.

#include <QString>

#include <stdexcept>

namespace korva {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace korva
