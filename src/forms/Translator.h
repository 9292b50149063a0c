#pragma once
// A form's translator: a table of texts per language for properties of the form's objects
// (a caption, a hint) and for the captions and buttons of the message boxes. Linked to a
// language dispatcher, it follows the dispatcher's active language.
//
// Languages are numbered from 1 in the order given to the constructor. Setting a language
// the table lacks changes nothing: the texts of the current language stay.

#include "MessageBoxes.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace korva::forms {

class LanguageDispatcher;

class Translator : public QObject {
    Q_OBJECT
public:
    // Starts in language 1 of `languages` (by default Portuguese, Spanish, English), linked
    // to no dispatcher.
    explicit Translator(QObject* parent = nullptr,
                        const QStringList& languages = {QStringLiteral("Portuguese"),
                                                        QStringLiteral("Spanish"),
                                                        QStringLiteral("English")});
    ~Translator() override;

    QStringList languages() const;
    int language() const;
    // Applies the texts of `language` (from 1). Outside the table nothing changes.
    void setLanguage(int language);

    // Sets the texts of `property` of `target`, one per language in order, replacing any
    // earlier entry for the same property. The target is not owned; a destroyed target is
    // skipped. The texts of the current language are applied at once.
    void setTexts(QObject* target, const char* property, const QStringList& texts);
    // Drops the entry: the property keeps whatever text it has.
    void removeTexts(QObject* target, const char* property);
    // The text of an entry in `language`, or a null string when there is none.
    QString text(QObject* target, const char* property, int language) const;

    // Sets the message-box captions and button texts of one language. They are global
    // (MessageBoxes::setTexts): the translator that applied a language last wins.
    void setMessageBoxTexts(int language, const MessageBoxTexts& texts);

    // Links the translator to a dispatcher (null unlinks): it takes the dispatcher's active
    // language at once and follows its changes. The dispatcher is not owned; its
    // destruction unlinks it.
    void setDispatcher(LanguageDispatcher* dispatcher);
    LanguageDispatcher* dispatcher() const;

Q_SIGNALS:
    void languageChanged(int language);

private:
    void apply();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace korva::forms
