// The tool bar button's face as the clerk reads it: every caption whole (its descenders and
// its mnemonic's underline inside the button, nothing elided) and on one baseline, whether
// the button has a picture or not.

#include "forms/FormStyle.h"
#include "forms/ToolBar.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

using korva::forms::ToolBarButton;

namespace {

// The box of the pixels that differ between two pictures of the same size; null when none.
QRect differingPixels(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage picture(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the caption's ink lies on the button: the pixels that change when it gets the caption.
QRect captionInk(ToolBarButton& button, const QString& caption) {
    button.setText(QString());
    const QImage without = picture(button);
    button.setText(caption);
    return differingPixels(without, picture(button));
}

// The ink of the caption drawn with nothing around it to clip it, in the button's font and
// with its mnemonic shown as the button's style shows it.
QRect freeInk(const ToolBarButton& button, const QString& caption) {
    QStyleOption option;
    option.initFrom(&button);
    const bool underline =
        button.style()->styleHint(QStyle::SH_UnderlineShortcut, &option, &button);
    QImage blank(400, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage drawn = blank;
    QPainter painter(&drawn);
    painter.setFont(button.font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(50, 20, 300, 60),
                     Qt::AlignLeft | Qt::AlignTop |
                         (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
                     caption);
    painter.end();
    return differingPixels(blank, drawn);
}

} // namespace

class tst_ToolBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captionIsWholeAndOnOneBaseline_data() {
        QTest::addColumn<QString>("caption");
        QTest::newRow("a descender, with the mnemonic's underline") << QStringLiteral("E&xportar");
        QTest::newRow("a descender") << QStringLiteral("&Imprime");
        QTest::newRow("an accent") << QStringLiteral("&Gráfico");
        QTest::newRow("no descender") << QStringLiteral("&Salvar");
        QTest::newRow("the widest of the framework") << QStringLiteral("&Visualiza");
        QTest::newRow("in Spanish") << QStringLiteral("&Salir");
    }
    void captionIsWholeAndOnOneBaseline() {
        QFETCH(QString, caption);
        ToolBarButton pictured(QStringLiteral("B_Imprime"), caption, QString());
        ToolBarButton plain(QStringLiteral("B_SemFigura"), caption, QString());
        QVERIFY(!pictured.icon().isNull());
        QVERIFY(plain.icon().isNull());
        QCOMPARE(pictured.size(), QSize(ToolBarButton::kWidth, ToolBarButton::kHeight));

        const QRect whole = freeInk(pictured, caption);
        QVERIFY(!whole.isNull());
        for (ToolBarButton* button : {&pictured, &plain}) {
            const QRect ink = captionInk(*button, caption);
            QVERIFY2(!ink.isNull(), qPrintable(button->objectName()));
            // Nothing of the caption cut off at the foot or the sides, nothing elided.
            QCOMPARE(ink.height(), whole.height());
            QVERIFY2(qAbs(ink.width() - whole.width()) <= 1,
                     qPrintable(QStringLiteral("%1: %2 wide on the button, %3 drawn freely")
                                    .arg(button->objectName())
                                    .arg(ink.width())
                                    .arg(whole.width())));
        }
        // One baseline: the caption's foot on the same row with and without the picture.
        QCOMPARE(captionInk(plain, caption).bottom(), captionInk(pictured, caption).bottom());
    }

    // The picture keeps to the room above the caption: it never covers a letter.
    void pictureStaysAboveTheCaption() {
        ToolBarButton button(QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"), QString());
        const QRect ink = captionInk(button, QStringLiteral("&Imprime"));
        button.setText(QStringLiteral("&Imprime"));
        const QImage withPicture = picture(button);
        button.setIcon(QIcon());
        const QRect pictureInk = differingPixels(picture(button), withPicture);
        QVERIFY(!pictureInk.isNull());
        QVERIFY2(pictureInk.bottom() < ink.top(),
                 qPrintable(QStringLiteral("picture down to row %1, caption from row %2")
                                .arg(pictureInk.bottom())
                                .arg(ink.top())));
    }
};

QTEST_MAIN(tst_ToolBar)
#include "tst_toolbar.moc"
