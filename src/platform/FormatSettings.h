#pragma once
// The library's formatting settings: how dates and numbers are turned into text and read
// back when no explicit format is given. Set once at start-up.

#include <QString>

namespace korva::platform {

struct FormatSettings {
    // Qt date pattern of the short date format ("dd/mm/yyyy" in the suite's notation).
    QString shortDateFormat = QStringLiteral("dd/MM/yyyy");
    QChar decimalSeparator = u',';
    QChar thousandSeparator = u'.';
};

FormatSettings& formatSettings();

// A number written with the library's separators, or with a point; nullopt-like: ok=false
// when the text is not a number.
double parseNumber(const QString& text, bool* ok);

} // namespace korva::platform
