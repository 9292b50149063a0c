#include "LanguageDispatcher.h"

namespace korva::forms {

namespace {
LanguageDispatcher* g_main = nullptr;
} // namespace

LanguageDispatcher::LanguageDispatcher(QObject* parent)
    : QObject(parent)
    , m_languages{QStringLiteral("Portuguese"), QStringLiteral("Spanish"),
                  QStringLiteral("English")} {}

LanguageDispatcher::~LanguageDispatcher() {
    if (g_main == this)
        g_main = nullptr;
}

void LanguageDispatcher::setActiveLanguage(int language) {
    if (language == m_active)
        return;
    m_active = language;
    Q_EMIT activeLanguageChanged(language);
}

LanguageDispatcher* LanguageDispatcher::main() {
    return g_main;
}

void LanguageDispatcher::setMain(LanguageDispatcher* dispatcher) {
    g_main = dispatcher;
}

} // namespace korva::forms
