#pragma once
// The multilingual text dispatcher: holds the active language (1 Portuguese, 2 Spanish,
// 3 English) and tells the translators linked to it when it changes. A value outside 1 to
// 3 is passed on unchecked; translators keep their texts for languages they lack.
//
// The shared data module owns the library's main dispatcher and registers it with
// setMain(); translators of forms created afterwards link to it (see Translator.h). The main
// dispatcher's language, from its registration on, is also that of the message boxes'
// captions and buttons (MessageBoxTexts::forLanguage) and of Qt's own texts in the standard
// dialogs (platform::useQtTexts, in locale()); a value outside 1 to 3 leaves both as they
// are. When it stops being the main one, Qt's texts it installed are removed.

#include <QLocale>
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

    // The locale of a language: Brazilian Portuguese (1, and any number outside 1 to 3),
    // Spanish (2), English (3).
    static QLocale locale(int language);

Q_SIGNALS:
    void activeLanguageChanged(int language);

private:
    QStringList m_languages;
    int m_active = 1;
};

} // namespace korva::forms
