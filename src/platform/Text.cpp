/*
 * Shifts each letter by the fixed distance between the two ASCII ranges, whatever the locale:
 * asciiUpper() turns "ação" into "AçãO".
 */
#include "Text.h"

namespace korva::platform {

QString asciiUpper(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return out;
}

QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return out;
}

} // namespace korva::platform
