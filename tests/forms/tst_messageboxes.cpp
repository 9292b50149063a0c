// The message boxes as they come up: centred on the window the clerk sees them come from,
// and wide enough for their whole caption in a title bar.

#include "FormsTestSupport.h"

#include "forms/C_Print_Form5.h"
#include "forms/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QScreen>
#include <QTest>

#include <memory>

using namespace korva::forms;
using namespace korva::forms::test;

namespace {

enum class Raiser { VisibleParent, HiddenPrintForm, NoParent };

// What a box looked like while it was up.
struct Seen {
    QRect box;
    QString title;
    int titleWidth = 0;
};

Seen showBox(const QString& caption, QWidget* parent) {
    Seen seen;
    ModalBoxDriver driver([&seen](QMessageBox* box) {
        seen.box = box->frameGeometry();
        seen.title = box->windowTitle();
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        seen.titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
    });
    MessageBoxes::show(MessageType::Information, QStringLiteral("Concluído."), QMessageBox::Ok,
                       parent, caption);
    return seen;
}

} // namespace

Q_DECLARE_METATYPE(Raiser)

class tst_MessageBoxes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void centredOnTheWindowThatRaisedIt_data() {
        QTest::addColumn<Raiser>("raiser");
        QTest::newRow("its parent") << Raiser::VisibleParent;
        QTest::newRow("a hidden print form's, from the dialog in use") << Raiser::HiddenPrintForm;
        QTest::newRow("no parent, from the window in use") << Raiser::NoParent;
    }
    void centredOnTheWindowThatRaisedIt() {
        QFETCH(Raiser, raiser);
        // A window away from the screen's centre, as a clerk leaves a dialog.
        QDialog window;
        window.setWindowTitle(QStringLiteral("Exportar"));
        window.resize(489, 168);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(40, 60);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        std::unique_ptr<TF_Print_Form5> printForm(createForm<TF_Print_Form5>());
        QWidget* parent = raiser == Raiser::VisibleParent     ? &window
                          : raiser == Raiser::HiddenPrintForm ? printForm.get()
                                                              : nullptr;
        const Seen seen = showBox(QString(), parent);
        QVERIFY(seen.box.isValid());
        const QPoint offset = seen.box.center() - window.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("box centred at %1,%2, window at %3,%4")
                                .arg(seen.box.center().x())
                                .arg(seen.box.center().y())
                                .arg(window.frameGeometry().center().x())
                                .arg(window.frameGeometry().center().y())));
    }

    // A short message under a long caption: the box is as wide as the caption in a title
    // bar's bold face, with room for the window's icon and buttons.
    void wholeCaption() {
        QDialog window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString caption = QStringLiteral(".:: Processamento concluído ::.");
        const Seen seen = showBox(caption, &window);
        QCOMPARE(seen.title, caption);
        QVERIFY2(seen.box.width() >= seen.titleWidth + 100,
                 qPrintable(QStringLiteral("%1 wide for a caption of %2")
                                .arg(seen.box.width())
                                .arg(seen.titleWidth)));
    }
};

QTEST_MAIN(tst_MessageBoxes)
#include "tst_messageboxes.moc"
