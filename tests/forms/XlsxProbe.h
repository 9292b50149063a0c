/*
 * Loads a whole workbook in one go when the probe is constructed and then only answers queries
 * from memory. The workbook part comes first, and an empty one sets the error and ends the read.
 * Otherwise the relationships, cell formats and shared texts are loaded before any sheet, because
 * sheets are found by relationship id and cells point by index into the format and text tables.
 * Every part is fetched by its own run of `unzip` and parsed as a stream.
 */
#pragma once
// Reads an .xlsx file back for the tests without the writer: the parts are taken out with
// `unzip` and their XML read here. Sheets in workbook order with their names, each cell's
// type, value and number format, and the column widths.

#include <QDate>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>

namespace korva::forms::test {

struct XlsxCell {
    QString type;   // "n" number, "s" shared text, "inlineStr", "str", "b"
    QString value;  // the number as written, or the text
    // Reads "?" when the cell's style names a format id that the styles part does not define and
    // that is not seeded in readFormats().
    QString format; // number format code; "General" when none
    bool isText() const { return type == u"s" || type == u"inlineStr" || type == u"str"; }
    // A cell element with no type and no value also counts as a number, with an empty value.
    bool isNumber() const { return type == u"n"; }
};

struct XlsxSheet {
    QString name;
    // The keys sort as text, so "A10" comes before "A2".
    QMap<QString, XlsxCell> cells; // by reference, "A1"
    // A stored width of 10.7109375 reads as 10: (74.977 - 5) / 7 is 9.997, rounded to 2 decimals.
    QMap<int, double> widths;      // by column from 1, only those set, in characters
};

class XlsxProbe {
public:
    explicit XlsxProbe(const QString& path)
        : m_path(path) {
        const QByteArray workbook = part(QStringLiteral("xl/workbook.xml"));
        if (workbook.isEmpty()) {
            m_error = QStringLiteral("no workbook in ") + path;
            return;
        }
        // These three tables must be filled before the loop below, since readSheet() resolves
        // styles and shared texts while it parses.
        const QHash<QString, QString> targets = relationships();
        readFormats();
        readSharedStrings();
        QXmlStreamReader xml(workbook);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet") {
                XlsxSheet sheet;
                sheet.name = xml.attributes().value(QStringLiteral("name")).toString();
                const QString id = xml.attributes().value(QStringLiteral("r:id")).toString();
                // Targets are taken as relative to xl/, so "worksheets/sheet1.xml" becomes
                // "xl/worksheets/sheet1.xml".
                readSheet(QStringLiteral("xl/") + targets.value(id), sheet);
                m_sheets << sheet;
            }
        }
    }

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    const QList<XlsxSheet>& sheets() const { return m_sheets; }
    QStringList sheetNames() const {
        QStringList names;
        for (const XlsxSheet& s : m_sheets)
            names << s.name;
        return names;
    }
    // Counts from 0 and must be in range; after a failed read there is no sheet to ask for.
    const XlsxSheet& sheet(int i) const { return m_sheets.at(i); }

    // The serial number of a date in the format's 1900 system.
    static double serial(const QDate& date) {
        // Counting from 30 December 1899 makes up for the 29 February 1900 that the 1900 system
        // wrongly includes, so it agrees from 1 March 1900 (61) on. 25 December 2026 gives 46381.
        return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
    }

private:
    // The file stores a width as characters of the default font's widest digit (7 pixels)
    // plus 5 pixels of padding, in 1/256 steps; back to characters, to 2 decimals.
    static double characters(double stored) { return std::round((stored * 7 - 5) / 7 * 100) / 100; }

    // With -p the content goes to standard output, so an entry or archive that cannot be read
    // comes back as empty bytes.
    QByteArray part(const QString& name) const {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), m_path, name});
        unzip.waitForFinished(30000);
        return unzip.readAllStandardOutput();
    }

    QHash<QString, QString> relationships() const {
        QHash<QString, QString> targets;
        QXmlStreamReader xml(part(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"Relationship")
                targets.insert(xml.attributes().value(QStringLiteral("Id")).toString(),
                               xml.attributes().value(QStringLiteral("Target")).toString());
        }
        return targets;
    }

    void readFormats() {
        // Built-in formats have no numFmt element in the file, so the two known here are seeded by
        // id.
        QHash<int, QString> codes{{0, QStringLiteral("General")}, {14, QStringLiteral("mm-dd-yy")}};
        bool inCellXfs = false;
        QXmlStreamReader xml(part(QStringLiteral("xl/styles.xml")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"numFmt")
                codes.insert(xml.attributes().value(QStringLiteral("numFmtId")).toInt(),
                             xml.attributes().value(QStringLiteral("formatCode")).toString());
            // Only the xf elements inside cellXfs count, because a cell's "s" is a position in
            // that list; those of cellStyleXfs would shift every index.
            if (xml.name() == u"cellXfs")
                inCellXfs = xml.isStartElement();
            if (inCellXfs && xml.isStartElement() && xml.name() == u"xf")
                m_xfFormats << codes.value(
                    xml.attributes().value(QStringLiteral("numFmtId")).toInt(),
                    QStringLiteral("?"));
        }
    }

    void readSharedStrings() {
        QXmlStreamReader xml(part(QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        bool inSi = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"si") {
                inSi = true;
                current.clear();
            } else if (xml.isEndElement() && xml.name() == u"si") {
                inSi = false;
                // Appends even an empty text, so that positions keep matching the indexes in the
                // cells.
                m_shared << current;
            } else if (inSi && xml.isStartElement() && xml.name() == u"t") {
                // A text with mixed formatting is split into several runs, which are joined here.
                current += xml.readElementText();
            }
        }
    }

    void readSheet(const QString& name, XlsxSheet& sheet) {
        QXmlStreamReader xml(part(name));
        XlsxCell cell;
        QString ref;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) {
                // The cell is stored at its end tag, once its value or inline text has been read.
                if (xml.isEndElement() && xml.name() == u"c")
                    sheet.cells.insert(ref, cell);
                continue;
            }
            const auto a = xml.attributes();
            if (xml.name() == u"col") {
                // One col element may cover a range: min 2 and max 4 set columns 2, 3 and 4.
                for (int c = a.value(QStringLiteral("min")).toInt();
                     c <= a.value(QStringLiteral("max")).toInt(); ++c)
                    sheet.widths.insert(c, characters(a.value(QStringLiteral("width")).toDouble()));
            } else if (xml.name() == u"c") {
                ref = a.value(QStringLiteral("r")).toString();
                // Starts afresh so that a cell without a value does not inherit the previous
                // one's.
                cell = XlsxCell{};
                cell.type = a.hasAttribute(QStringLiteral("t"))
                                ? a.value(QStringLiteral("t")).toString()
                                : QStringLiteral("n");
                // A missing style attribute converts to 0, the first cell format.
                const int s = a.value(QStringLiteral("s")).toInt();
                cell.format = m_xfFormats.value(s, QStringLiteral("General"));
            } else if (xml.name() == u"v") {
                // For a shared text this is first an index, replaced below by the text it points
                // to.
                cell.value = xml.readElementText();
                if (cell.type == u"s")
                    cell.value = m_shared.value(cell.value.toInt());
            } else if (xml.name() == u"t") {
                cell.value += xml.readElementText();
            }
        }
    }

    QString m_path;
    QString m_error;
    QStringList m_xfFormats;
    QStringList m_shared;
    QList<XlsxSheet> m_sheets;
};

} // namespace korva::forms::test
