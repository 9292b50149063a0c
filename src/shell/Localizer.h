#pragma once
// Translation of the grid and editor controls' built-in texts, loaded from the translation
// file beside the host's program. The file is INI text: one section per language, in the
// file's order, each holding "key=text" lines. Selecting a language by index (from 0)
// beyond the languages present falls back to the last one.

#include <QHash>
#include <QString>
#include <QStringList>

namespace korva::shell {

class Localizer {
public:
    // Reads the file; false (and nothing loaded) when it cannot be read.
    bool loadFromFile(const QString& path);
    QStringList languages() const { return m_sectionNames; }
    void selectLanguage(int index);
    int selectedLanguage() const { return m_selected; }
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }
    // The translated text for a key, or the fallback when inactive or not translated.
    QString text(const QString& key, const QString& fallback) const;

private:
    QStringList m_sectionNames;
    QList<QHash<QString, QString>> m_sections;
    int m_selected = -1;
    bool m_active = false;
};

} // namespace korva::shell
