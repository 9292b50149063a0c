#pragma once
// The multilingual text dispatcher: holds the active language (1 Portuguese, 2 Spanish,
// 3 English) and tells the translators linked to it when it changes. A value outside 1 to
// 3 is passed on unchecked; translators keep their texts for languages they lack.
//
// The shared data module owns the library's main dispatcher and registers it with
// setMain(); translators of forms created afterwards link to it (see Translator.h).

#include <QObject>
#include <QStringList>

namespace korva::forms {

class LanguageDispatcher : public QObject {
    Q_OBJECT
public:
    explicit LanguageDispatcher(QObject* parent = nullptr);
    ~LanguageDispatcher() override;

    QStringList languages() const { return m_languages; }
    int activeLanguage() const { return m_active; }
    void setActiveLanguage(int language);

    // The library's main dispatcher, or null when none is registered. The registration ends
    // by itself when that dispatcher is destroyed.
    static LanguageDispatcher* main();
    static void setMain(LanguageDispatcher* dispatcher);

Q_SIGNALS:
    void activeLanguageChanged(int language);

private:
    QStringList m_languages;
    int m_active = 1;
};

} // namespace korva::forms
