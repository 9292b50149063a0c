#pragma once
// The multilingual text dispatcher: holds the active language (1 Portuguese, 2 Spanish,
// 3 English) and tells the translators linked to it when it changes. A value outside 1 to
// 3 is passed on unchecked; translators keep their texts for languages they lack.

#include <QObject>
#include <QStringList>

namespace korva::shell {

class LanguageDispatcher : public QObject {
    Q_OBJECT
public:
    explicit LanguageDispatcher(QObject* parent = nullptr);

    QStringList languages() const { return m_languages; }
    int activeLanguage() const { return m_active; }
    void setActiveLanguage(int language);

Q_SIGNALS:
    void activeLanguageChanged(int language);

private:
    QStringList m_languages;
    int m_active = 1;
};

} // namespace korva::shell
