// The layout's quick shaper against QTextLayout: for the texts it takes, the same glyphs at
// the same positions and the same advance, to the last bit; the texts and fonts it cannot
// answer for exactly are refused.

#include "report/LineShaper_p.h"

#include <QBuffer>
#include <QGlyphRun>
#include <QPdfWriter>
#include <QTest>
#include <QTextLayout>

using korva::report::detail::LineShaper;

namespace {

// The layout device: a PDF writer at 1440 dots per inch, as the layout uses.
struct Device {
    // Declared before the writer, which holds its address: members are built in this order and
    // destroyed in reverse, so the buffer outlives the writer.
    QBuffer sink;
    QPdfWriter writer{&sink};
    // 1440 dots per inch are 20 units a point, so a 7 point font is 140 units high in this device.
    Device() { writer.setResolution(1440); }
};

QFont fontFor(Device& device, const QString& family, double points, bool bold, bool italic) {
    QFont base(family);
    base.setPointSizeF(points);
    base.setBold(bold);
    base.setItalic(italic);
    // Binding the font to the writer makes its point size count in the writer's resolution instead
    // of the screen's.
    return QFont(base, &device.writer);
}

// A text as QTextLayout shapes it on one line at (0, 0): glyphs, positions on the baseline,
// advance.
struct Shape {
    // Glyphs and positions run in parallel: entry i of one belongs to entry i of the other.
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double advance = 0;
};

Shape byTextLayout(const QString& text, const QFont& font, Device& device) {
    QTextLayout layout(text, font, &device.writer);
    QTextOption option;
    // Wrapping is off because only one line is created and it has to take the whole text.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    Shape s;
    s.advance = line.horizontalAdvance();
    // A text may come back as several glyph runs, for example when a fallback font supplies some
    // characters; they are joined in the order given. Subtracting the ascent moves y from the top
    // of the line to the baseline, where the glyphs of plain text have y = 0.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        s.glyphs += run.glyphIndexes();
        for (QPointF p : run.positions())
            s.positions << QPointF(p.x(), p.y() - line.ascent());
    }
    return s;
}

QString allOf(char16_t from, char16_t to) {
    QString s;
    // Both ends are included. The upper end must be below 0xFFFF, or c would wrap to 0 and the
    // loop would not end. The soft hyphen is left out because the shaper has to refuse it, which
    // has a test row of its own.
    for (char16_t c = from; c <= to; ++c)
        if (c != 0xAD)
            s += QChar(c);
    return s;
}

} // namespace

// Qt Test runs each slot ending in _data before the slot of the same name and then calls that slot
// once for each row. Every call builds its own device, font and shaper, so no shaping state passes
// from row to row.
class tst_LineShaper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows are the font faces. The texts are the same for each face and go through m_texts
    // instead of a column.
    void sameAsTextLayout_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const QStringList texts = {
            QStringLiteral("123"),
            QStringLiteral("SP-12345, MG-987654, GO-1"),
            QStringLiteral("Fazenda Boa Vista - Uberaba (RASTR) "),
            QStringLiteral("São João da Boa Vista - Ação, Ñandú, ÇÃÕ"),
            QStringLiteral("AVA To Wa Ty LT yy"), // kerned pairs
            QStringLiteral("  leading, double  spaces and trailing  "),
            QStringLiteral("fi fl ffi ffl"),
            allOf(0x20, 0x7E),
            allOf(0xA1, 0xFF),
            allOf(0x100, 0x17F),
        };
        // family is a plain C string because addRow formats the row name in printf style, giving
        // names such as "Arial 8 bold italic".
        struct Face {
            const char* family;
            double points;
            bool bold;
            bool italic;
        };
        for (const Face& f :
             {Face{"Arial", 7, false, false}, Face{"Arial", 8, true, false},
              Face{"Arial", 8, true, true}, Face{"Arial", 12, false, true},
              Face{"Liberation Serif", 9, false, false}, Face{"DejaVu Sans", 7.5, false, false}})
            QTest::addRow("%s %g%s%s", f.family, f.points, f.bold ? " bold" : "",
                          f.italic ? " italic" : "")
                << QString::fromLatin1(f.family) << f.points << f.bold << f.italic;
        // Set here because Qt Test calls this function before the first row of sameAsTextLayout,
        // which would otherwise loop over an empty list and check no text.
        m_texts = texts;
    }
    void sameAsTextLayout() {
        QFETCH(QString, family);
        QFETCH(double, points);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        Device device;
        const QFont font = fontFor(device, family, points, bold, italic);
        LineShaper shaper(font);
        // Tested before any text, so that a font refused as a whole shows up as such and not as a
        // failure of the first text.
        QVERIFY(shaper.usable());
        for (const QString& text : std::as_const(m_texts)) {
            const Shape expected = byTextLayout(text, font, device);
            QGlyphRun run;
            double advance = -1;
            QVERIFY2(shaper.shape(text, run, advance), qPrintable(text));
            QCOMPARE(run.glyphIndexes(), expected.glyphs);
            QCOMPARE(run.positions(), expected.positions);
            // Exact, not fuzzy: the layout's positions and widths must not move by a bit.
            QVERIFY2(advance == expected.advance,
                     qPrintable(QStringLiteral("%1: %2 against %3")
                                    .arg(text)
                                    .arg(advance, 0, 'g', 17)
                                    .arg(expected.advance, 0, 'g', 17)));
            // QPointF compares fuzzily, so the comparison of the position lists lets tiny
            // differences through; here x is compared as a plain double. The index is valid
            // because the lists have already been found equal in length.
            for (qsizetype i = 0; i < expected.positions.size(); ++i)
                QVERIFY(run.positions().at(i).x() == expected.positions.at(i).x());
        }
    }

    void refusesWhatItCannotAnswerFor_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("Greek") << QStringLiteral("Ωmega");
        // U+00A0 and U+00AD lie within Latin-1 but are refused, which is why the accepted ranges
        // above start at 0xA1 and skip 0xAD.
        QTest::newRow("no-break space") << QStringLiteral("12\u00A0cabeças");
        QTest::newRow("soft hyphen") << QStringLiteral("Uber\u00ADaba");
        QTest::newRow("tab") << QStringLiteral("a\tb");
        QTest::newRow("line break") << QStringLiteral("a\nb");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b");
        QTest::newRow("right-to-left") << QStringLiteral("abc \u05D0");
        QTest::newRow("outside the BMP") << QStringLiteral("boi \U0001F402");
    }
    void refusesWhatItCannotAnswerFor() {
        QFETCH(QString, text);
        Device device;
        // Plain Arial at 7 points is also a row of sameAsTextLayout, where it must be usable, so a
        // refusal here comes from the text and not from the font.
        LineShaper shaper(fontFor(device, QStringLiteral("Arial"), 7, false, false));
        QGlyphRun run;
        double advance = -1;
        QVERIFY(!shaper.shape(text, run, advance));
        // A refusal has to leave the output arguments as they were: the advance still -1 and the
        // run empty.
        QCOMPARE(advance, -1.0);
        QVERIFY(run.glyphIndexes().isEmpty());
    }

    void refusesDecoratedOrSpacedFonts_data() {
        // The number selects the case in the switch of the test below, so the rows and the cases
        // have to be changed together.
        QTest::addColumn<int>("change");
        QTest::newRow("underline") << 0;
        QTest::newRow("strike-out") << 1;
        QTest::newRow("overline") << 2;
        QTest::newRow("letter spacing") << 3;
        QTest::newRow("word spacing") << 4;
        QTest::newRow("small capitals") << 5;
        QTest::newRow("no kerning") << 6;
    }
    void refusesDecoratedOrSpacedFonts() {
        QFETCH(int, change);
        Device device;
        QFont font = fontFor(device, QStringLiteral("Arial"), 7, false, false);
        switch (change) {
        case 0:
            font.setUnderline(true);
            break;
        case 1:
            font.setStrikeOut(true);
            break;
        case 2:
            font.setOverline(true);
            break;
        case 3:
            font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
            break;
        case 4:
            font.setWordSpacing(3);
            break;
        case 5:
            font.setCapitalization(QFont::SmallCaps);
            break;
        case 6:
            // Kerning is on by default, so this is the one row that fails by switching a feature
            // off; without it "AVA" would be spaced differently.
            font.setKerning(false);
            break;
        }
        LineShaper shaper(font);
        QVERIFY(!shaper.usable());
        QGlyphRun run;
        double advance = -1;
        // shape must refuse by itself, even for a caller that did not ask usable first. "AVA" is
        // part of a text that plain Arial has to accept, so the font alone is the reason.
        QVERIFY(!shaper.shape(QStringLiteral("AVA"), run, advance));
    }

private:
    // Filled by sameAsTextLayout_data and only read afterwards, once for each face.
    QStringList m_texts;
};

// Supplies main with the application object that Qt's fonts need.
QTEST_MAIN(tst_LineShaper)
#include "tst_lineshaper.moc"
