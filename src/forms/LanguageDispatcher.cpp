#include "LanguageDispatcher.h"

namespace korva::shell {

LanguageDispatcher::LanguageDispatcher(QObject* parent)
    : QObject(parent)
    , m_languages{QStringLiteral("Portuguese"), QStringLiteral("Spanish"),
                  QStringLiteral("English")} {}

void LanguageDispatcher::setActiveLanguage(int language) {
    if (language == m_active)
        return;
    m_active = language;
    Q_EMIT activeLanguageChanged(language);
}

} // namespace korva::shell
