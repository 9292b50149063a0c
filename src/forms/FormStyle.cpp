#include "FormStyle.h"

namespace korva::forms {

namespace {

// A literal, not a QString object: the library makes its error window while it is being
// loaded, possibly before this file's objects are constructed.
constexpr QLatin1StringView kFormFamily{"MS Sans Serif"};

void registerSubstitutes() {
    static const bool done = [] {
        QFont::insertSubstitutions(QString(kFormFamily), {QStringLiteral("Liberation Sans"),
                                                          QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)done;
}

} // namespace

QFont formFont() {
    registerSubstitutes();
    QFont font{QString(kFormFamily)};
    font.setPixelSize(11);
    return font;
}

QFont toolBarButtonFont() {
    QFont font = formFont();
    font.setBold(true);
    return font;
}

} // namespace korva::forms
