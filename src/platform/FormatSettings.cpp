/*
 * Keeps one settings object for the whole process and parses numbers in two passes, first with a
 * decimal point, then with the configured separators.
 */
#include "FormatSettings.h"

namespace korva::platform {

FormatSettings& formatSettings() {
    static FormatSettings s;
    return s;
}

double parseNumber(const QString& text, bool* ok) {
    QString t = text.trimmed();
    bool good = false;
    double v = t.toDouble(&good);
    if (!good) {
        const FormatSettings& f = formatSettings();
        // Thousand separators must go first: with the defaults "1.234,5" becomes "1234,5", then
        // "1234.5".
        t.remove(f.thousandSeparator);
        t.replace(f.decimalSeparator, u'.');
        v = t.toDouble(&good);
    }
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

} // namespace korva::platform
