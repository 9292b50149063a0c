/*
 * Keeps the active language and announces changes by signal. The dispatcher registered in g_main
 * also pushes its language into the message boxes and Qt's own texts, both at registration and at
 * each later change.
 */
#include "LanguageDispatcher.h"

#include "MessageBoxes.h"

#include <platform/Platform.h>

namespace korva::forms {

namespace {

LanguageDispatcher* g_main = nullptr;

// The main dispatcher's language reaches what has no translator of its own.
void applyToApplication(int language) {
    // Needed because locale() turns unknown numbers into Portuguese: without it, language 7 would
    // switch the application's texts.
    if (language < 1 || language > 3)
        return;
    MessageBoxes::setTexts(MessageBoxTexts::forLanguage(language));
    platform::useQtTexts(LanguageDispatcher::locale(language));
}

} // namespace

LanguageDispatcher::LanguageDispatcher(QObject* parent)
    : QObject(parent)
    , m_languages{QStringLiteral("Portuguese"), QStringLiteral("Spanish"),
                  QStringLiteral("English")} {}

LanguageDispatcher::~LanguageDispatcher() {
    // Leaves no dangling g_main behind.
    if (g_main == this)
        setMain(nullptr);
}

void LanguageDispatcher::setActiveLanguage(int language) {
    if (language == m_active)
        return;
    m_active = language;
    // Applied before the signal, so slots already find the new message box texts.
    if (g_main == this)
        applyToApplication(language);
    Q_EMIT activeLanguageChanged(language);
}

LanguageDispatcher* LanguageDispatcher::main() {
    return g_main;
}

void LanguageDispatcher::setMain(LanguageDispatcher* dispatcher) {
    if (dispatcher == g_main)
        return;
    // A replacement dispatcher skips this, as applyToApplication() below installs its own texts.
    if (g_main && !dispatcher)
        platform::dropQtTexts();
    g_main = dispatcher;
    if (dispatcher)
        applyToApplication(dispatcher->activeLanguage());
}

QLocale LanguageDispatcher::locale(int language) {
    switch (language) {
    case 2:
        return QLocale(QLocale::Spanish, QLocale::Spain);
    case 3:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    default:
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    }
}

} // namespace korva::forms
