/*
 * Reads Qt's compiled catalogues byte by byte and sorts their texts into one set of words per
 * language, against which a shown text is judged. The constructor passes the Portuguese and
 * Spanish files through readQmCatalogue; translations go to the set of their own language and
 * source texts to English, whichever file they come from. All callers share the one instance from
 * installed(), so a text added with allow() stays for the rest of the process. A file that cannot
 * be read or does not parse ends in a std::runtime_error that starts with its path.
 */
#include "QtVocabulary.h"

#include <QFile>
#include <QLibraryInfo>
#include <QtEndian>

#include <stdexcept>

namespace korva::test {

namespace {

// The .qm format: a 16-byte magic number, then blocks of a tag byte and a 32-bit big-endian
// length. The messages block is a run of tagged fields, each message ended by tag 1.
constexpr uchar kMagic[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                              0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
constexpr uchar kMessagesBlock = 0x69;
enum Tag : uchar {
    End = 1,
    SourceText16 = 2,
    Translation = 3,
    Context16 = 4,
    Obsolete1 = 5,
    SourceText = 6,
    Context = 7,
    Comment = 8,
};

[[noreturn]] void fail(const QString& path, const char* what) {
    const QString message = path + QStringLiteral(": ") + QString::fromLatin1(what);
    throw std::runtime_error(message.toStdString());
}

// Does no bounds check: the caller must have made sure that four bytes are left at `at`.
quint32 be32(const QByteArray& data, qsizetype at) {
    return qFromBigEndian<quint32>(data.constData() + at);
}

// Stops at the second letter. "OK" counts, while "&X" or "100 %" does not, since such texts say
// nothing about a language.
bool hasLetters(const QString& text) {
    int letters = 0;
    for (const QChar c : text)
        if (c.isLetter() && ++letters >= 2)
            return true;
    return false;
}

} // namespace

QList<QmMessage> readQmCatalogue(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, "cannot be read");
    const QByteArray data = file.readAll();
    if (data.size() < 16 || memcmp(data.constData(), kMagic, 16) != 0)
        fail(path, "is not a Qt catalogue");
    QByteArray messages;
    // Five bytes are the tag and the length, the least a block can have; a shorter remainder ends
    // the loop without an error.
    for (qsizetype at = 16; at + 5 <= data.size();) {
        const uchar tag = uchar(data.at(at));
        const quint32 length = be32(data, at + 1);
        // The length is widened to qsizetype before the sum, so a huge value in a damaged file
        // exceeds the size instead of wrapping round.
        if (at + 5 + qsizetype(length) > data.size())
            fail(path, "has a block past its end");
        if (tag == kMessagesBlock)
            messages = data.mid(at + 5, length);
        at += 5 + length;
    }
    QList<QmMessage> list;
    QmMessage current;
    for (qsizetype at = 0; at < messages.size();) {
        const uchar tag = uchar(messages.at(at++));
        if (tag == End) {
            list.append(current);
            current = QmMessage();
            continue;
        }
        if (tag == Obsolete1)
            continue;
        if (at + 4 > messages.size())
            fail(path, "has a field past its end");
        const quint32 length = be32(messages, at);
        at += 4;
        // Must come before the bounds check, which would take this marker for a field running past
        // the end. The message gets no entry for it.
        if (tag == Translation && length == 0xffffffffu)
            continue; // a null translation
        if (at + qsizetype(length) > messages.size())
            fail(path, "has a field past its end");
        const QByteArray field = messages.mid(at, length);
        at += length;
        switch (tag) {
        case Translation:
        case SourceText16:
        case Context16: {
            // The field holds 16-bit units, so 10 bytes make 5 characters, converted from
            // big-endian to the machine's order.
            QString text(field.size() / 2, Qt::Uninitialized);
            qFromBigEndian<char16_t>(field.constData(), text.size(), text.data());
            if (tag == Translation)
                current.translations << text;
            else if (tag == SourceText16)
                current.source = text;
            else
                current.context = text;
            break;
        }
        case SourceText:
            current.source = QString::fromUtf8(field);
            break;
        case Context:
            current.context = QString::fromUtf8(field);
            break;
        case Comment:
            break;
        // An unknown tag stops the reading, as nothing vouches for the bytes after it being a
        // length.
        default:
            fail(path, "has a field of an unknown kind");
        }
    }
    return list;
}

QtVocabulary& QtVocabulary::installed() {
    // Built on the first call. If the constructor throws, the object does not count as built and
    // the next call tries again.
    static QtVocabulary vocabulary;
    return vocabulary;
}

QtVocabulary::QtVocabulary() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QList<QPair<int, QString>> catalogues{{1, QStringLiteral("qtbase_pt_BR.qm")},
                                                {2, QStringLiteral("qtbase_es.qm")}};
    for (const auto& [language, file] : catalogues) {
        for (const QmMessage& m : readQmCatalogue(folder + u'/' + file)) {
            if (hasLetters(m.source))
                m_words[3].insert(m.source);
            for (const QString& t : m.translations)
                if (hasLetters(t))
                    m_words[language].insert(t);
        }
    }
}

bool QtVocabulary::isForeign(const QString& text, int language) const {
    // The session's own words are looked up first, so a text that two languages share is never
    // foreign to either. An unknown language has an empty set.
    if (!hasLetters(text) || m_words.value(language).contains(text))
        return false;
    for (auto it = m_words.cbegin(); it != m_words.cend(); ++it)
        if (it.key() != language && it.value().contains(text))
            return true;
    return false;
}

void QtVocabulary::allow(int language, const QString& text) {
    // The text also becomes evidence against the other languages: after allow(2, "OK"), "OK" is
    // foreign in any session whose own set lacks it.
    m_words[language].insert(text);
}

} // namespace korva::test
