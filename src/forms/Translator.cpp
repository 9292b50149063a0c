/*
 * Keeps a table of texts per object property and writes those of the current language into the
 * objects. Each language change, whether called directly or signalled by the linked dispatcher,
 * goes through setLanguage(), which applies the table and the message-box texts and then emits
 * languageChanged. Languages count from 1 while the text lists count from 0, hence the "- 1" at
 * each lookup.
 */
#include "Translator.h"

#include "LanguageDispatcher.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <map>
#include <vector>

namespace korva::forms {

namespace {

struct Entry {
    // Turns null when the object is destroyed; the entry stays in the table and apply() passes
    // over it.
    QPointer<QObject> target;
    QByteArray property;
    QStringList texts;
};

} // namespace

struct Translator::Private {
    QStringList languages;
    int language = 1;
    std::vector<Entry> entries;
    std::map<int, MessageBoxTexts> messageBoxTexts;
    QPointer<LanguageDispatcher> dispatcher;
    QMetaObject::Connection dispatcherConnection;

    // The property name is compared by content, not by pointer. setTexts() searches here before it
    // inserts, which keeps one entry per object and property.
    std::vector<Entry>::iterator find(QObject* target, const char* property) {
        return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.target == target && e.property == property;
        });
    }
};

Translator::Translator(QObject* parent, const QStringList& languages)
    : QObject(parent)
    , d(std::make_unique<Private>()) {
    d->languages = languages;
}

Translator::~Translator() = default;

QStringList Translator::languages() const {
    return d->languages;
}

int Translator::language() const {
    return d->language;
}

void Translator::setLanguage(int language) {
    // With three languages, 0 and 4 return here, and no signal is sent.
    if (language < 1 || language > d->languages.size())
        return;
    d->language = language;
    // Applied before the signal, so listeners already see the new texts. Choosing the current
    // language again repeats both steps.
    apply();
    Q_EMIT languageChanged(language);
}

void Translator::setTexts(QObject* target, const char* property, const QStringList& texts) {
    if (!target || !property)
        return;
    auto it = d->find(target, property);
    if (it == d->entries.end())
        it = d->entries.insert(d->entries.end(), Entry{target, QByteArray(property), {}});
    it->texts = texts;
    // value() gives a null string past the end of the list: in language 3 with two texts, index 2
    // is missing and the property is left as it is. An empty but non-null text is written and
    // clears the property.
    const QString current = texts.value(d->language - 1);
    if (!current.isNull())
        target->setProperty(property, current);
}

void Translator::removeTexts(QObject* target, const char* property) {
    const auto it = d->find(target, property);
    if (it != d->entries.end())
        d->entries.erase(it);
}

QString Translator::text(QObject* target, const char* property, int language) const {
    const auto it = d->find(target, property);
    return it == d->entries.end() ? QString() : it->texts.value(language - 1);
}

void Translator::setMessageBoxTexts(int language, const MessageBoxTexts& texts) {
    d->messageBoxTexts[language] = texts;
    // Texts for another language only wait in the table until apply() runs for that language.
    if (language == d->language)
        MessageBoxes::setTexts(texts);
}

void Translator::setDispatcher(LanguageDispatcher* dispatcher) {
    // Without this the previous dispatcher would go on switching the language after a new one is
    // linked.
    if (d->dispatcherConnection)
        disconnect(d->dispatcherConnection);
    d->dispatcher = dispatcher;
    if (!dispatcher)
        return;
    d->dispatcherConnection = connect(dispatcher, &LanguageDispatcher::activeLanguageChanged, this,
                                      &Translator::setLanguage);
    // The signal reports only later changes, so the present language is fetched here. If the table
    // lacks it, the translator keeps its own language but stays linked.
    setLanguage(dispatcher->activeLanguage());
}

LanguageDispatcher* Translator::dispatcher() const {
    return d->dispatcher;
}

void Translator::apply() {
    const int index = d->language - 1;
    for (const Entry& entry : d->entries) {
        const QString text = entry.texts.value(index);
        if (entry.target && !text.isNull())
            entry.target->setProperty(entry.property.constData(), text);
    }
    // A language without message-box texts leaves the global ones as they were last set.
    const auto it = d->messageBoxTexts.find(d->language);
    if (it != d->messageBoxTexts.end())
        MessageBoxes::setTexts(it->second);
}

} // namespace korva::forms
