#pragma once
// Which language a text of Qt's own dialogs is in, as Qt's installed catalogues tell it
// (qtbase_pt_BR.qm and qtbase_es.qm, read here, not through the translator under test).
//
// Each language's vocabulary is the texts it shows: for Portuguese and Spanish their
// catalogue's translations, for English the catalogues' source texts. A text is foreign to a
// session's language when another language's vocabulary has it and the session's does not:
// "&Yes" in a Portuguese session (Qt's Portuguese says "&Sim"), "&Sim" in an English one.
// Texts of fewer than two letters never count. The library's own texts that the session's
// language keeps on purpose are added with allow() (the Spanish boxes' "OK").

#include <QHash>
#include <QSet>
#include <QString>

namespace korva::test {

class QtVocabulary {
public:
    // The catalogues of the machine, read once. Throws std::runtime_error when one cannot be
    // read.
    static QtVocabulary& installed();

    // True when `text` belongs to another language's vocabulary and not to `language`'s
    // (1 Portuguese, 2 Spanish, 3 English).
    bool isForeign(const QString& text, int language) const;
    void allow(int language, const QString& text);

    int size(int language) const { return static_cast<int>(m_words.value(language).size()); }

private:
    QtVocabulary();
    QHash<int, QSet<QString>> m_words;
};

// The messages of a .qm file: context, source text and translations. Throws
// std::runtime_error when the file cannot be read or is not a catalogue.
struct QmMessage {
    QString context;
    QString source;
    QStringList translations;
};
QList<QmMessage> readQmCatalogue(const QString& path);

} // namespace korva::test
