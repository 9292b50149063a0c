/*
 * Parses INI text into one key-to-text table per section and answers lookups from the section
 * selected by index. loadFromFile() replaces the tables and clears the selection, so
 * selectLanguage() must follow each load; until then, or while inactive, text() gives back its
 * fallback.
 */
#include "Localizer.h"

#include <QFile>
#include <QStringDecoder>

namespace korva::shell {

bool Localizer::loadFromFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray raw = f.readAll();
    // UTF-8 when it decodes cleanly, else the Windows code page such files are written in.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(raw);
    if (utf8.hasError())
        text = QString::fromLatin1(raw);
    QStringList names;
    QList<QHash<QString, QString>> sections;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            names << line.mid(1, line.size() - 2).trimmed();
            sections.append(QHash<QString, QString>());
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || sections.isEmpty())
            continue;
        // Only the key is trimmed here, so blanks right after the '=' stay in the text. A repeated
        // key keeps its last text.
        sections.last().insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    m_sectionNames = names;
    m_sections = sections;
    m_selected = -1;
    return true;
}

void Localizer::selectLanguage(int index) {
    if (m_sections.isEmpty()) {
        m_selected = -1;
        return;
    }
    // With three sections, index 7 selects 2 and index -1 selects 0.
    m_selected = qBound(0, index, static_cast<int>(m_sections.size()) - 1);
}

QString Localizer::text(const QString& key, const QString& fallback) const {
    if (!m_active || m_selected < 0)
        return fallback;
    return m_sections.at(m_selected).value(key, fallback);
}

} // namespace korva::shell
