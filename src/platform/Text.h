#pragma once
// Letter case as the suite's database does it: only the letters a to z (or A to Z) change;
// accented letters and everything else stay as they are.

#include <QString>

namespace korva::platform {

QString asciiUpper(const QString& text);
QString asciiLower(const QString& text);

} // namespace korva::platform
