#include "FormStyle.h"

namespace korva::forms {

namespace {

const QString kFormFamily = QStringLiteral("MS Sans Serif");

void registerSubstitutes() {
    static const bool done = [] {
        QFont::insertSubstitutions(
            kFormFamily, {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)done;
}

} // namespace

QFont formFont() {
    registerSubstitutes();
    QFont font(kFormFamily);
    font.setPixelSize(11);
    return font;
}

QFont toolBarButtonFont() {
    QFont font = formFont();
    font.setBold(true);
    return font;
}

} // namespace korva::forms
