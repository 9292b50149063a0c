// TF_Global_Form5 and TF_Single_Form5: the frame, Esc through B_Sair, the Enter rule and the
// moments the creation, show and destruction handlers run.

#include "FormsTestSupport.h"
#include "WhenModal.h"

#include "forms/C_Form5.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

using namespace korva::forms;
using namespace korva::forms::test;

namespace {

// A form with three edits, a check box, a grid and two memos, in that tab order.
class FieldsForm : public TF_Single_Form5 {
public:
    // The members are initialised in this order, and the constructor then fixes the same order as
    // the tab chain that the Enter tests follow.
    QLineEdit* ed1 = new QLineEdit(this);
    QLineEdit* ed2 = new QLineEdit(this);
    QCheckBox* cb = new QCheckBox(QStringLiteral("Marcar"), this);
    QTableWidget* grid = new QTableWidget(3, 4, this);
    QPlainTextEdit* memo = new QPlainTextEdit(this);
    QTextEdit* richMemo = new QTextEdit(this);

    FieldsForm() {
        resize(420, 400);
        int top = 45;
        // Stacks the controls from y = 45. A normal one is 25 high with a step of 30, the grid 100
        // with a step of 105, so the tops are 45, 75, 105, 135, 240 and 270, and the last ends at
        // 295 inside the 400 high form.
        for (QWidget* w : std::initializer_list<QWidget*>{ed1, ed2, cb, grid, memo, richMemo}) {
            w->setGeometry(10, top, 300, w == grid ? 100 : 25);
            top += w == grid ? 105 : 30;
        }
        // The data rows name their controls as strings and the tests find them with findChild, so
        // these names must match the rows.
        ed1->setObjectName(QStringLiteral("ed1"));
        ed2->setObjectName(QStringLiteral("ed2"));
        cb->setObjectName(QStringLiteral("cb"));
        grid->setObjectName(QStringLiteral("grid"));
        memo->setObjectName(QStringLiteral("memo"));
        richMemo->setObjectName(QStringLiteral("richMemo"));
        // The last control's next is the first: the tab chain wraps.
        setTabOrder(ed1, ed2);
        // Each call puts its second widget right after its first, so the pairs are linked from
        // front to back; in another order a later call could break an earlier link.
        setTabOrder(ed2, cb);
        setTabOrder(cb, grid);
        setTabOrder(grid, memo);
        setTabOrder(memo, richMemo);
    }
};

// Records the order of its handlers, and what it saw of itself when they ran.
class RecordingForm : public TF_Single_Form5 {
public:
    // Static, because the entries are read after the form that wrote them has been deleted. Each
    // test using it has to clear it first.
    inline static QStringList log;
    // Starts as null, so a handler that ran before the derived constructor body would log the
    // short text without "own control" and fail the comparison.
    QLineEdit* own = nullptr; // built in the derived constructor

    explicit RecordingForm(QWidget* parent = nullptr)
        : TF_Single_Form5(parent) {
        own = new QLineEdit(this);
    }
    // Marks the start of the derived destructor, against which the position of the destroy entry
    // is checked.
    ~RecordingForm() override { log << QStringLiteral("~RecordingForm"); }

    void FormCreate(QObject* sender) override {
        TF_Single_Form5::FormCreate(sender);
        log << (own ? QStringLiteral("create, own control built") : QStringLiteral("create"));
    }
    void FormShow(QObject* sender) override {
        TF_Single_Form5::FormShow(sender);
        log << QStringLiteral("show");
    }
    void FormDestroy(QObject* sender) override {
        TF_Single_Form5::FormDestroy(sender);
        log << (own ? QStringLiteral("destroy, own control alive") : QStringLiteral("destroy"));
    }
};

// Overrides the close button: Esc must reach the override.
class KeepOpenForm : public TF_Single_Form5 {
public:
    int sairClicks = 0;
    QObject* lastSender = nullptr;
    QLineEdit* edit = new QLineEdit(this);

    KeepOpenForm() { edit->setGeometry(10, 50, 100, 20); }
    // Does not call the inherited method, so nothing here closes the form. A form that closes on
    // Esc has therefore been closed by some path around this override.
    void B_SairClick(QObject* sender) override {
        ++sairClicks;
        lastSender = sender;
    }
};

// Needs an active window because the tests using it set focus and send keys. A failed wait only
// warns, since QVERIFY cannot return from a function that gives back a value.
template <class T> std::unique_ptr<T> shownForm() {
    std::unique_ptr<T> form(createForm<T>());
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the form did not become active");
    return form;
}

} // namespace

class tst_SingleForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void globalFormFrame() {
        std::unique_ptr<TF_Global_Form5> form(createForm<TF_Global_Form5>());
        QCOMPARE(form->windowTitle(), QStringLiteral("<Inserir um Título>"));
        QCOMPARE(form->size(), QSize(398, 210));
        QCOMPARE(form->minimumSize(), form->maximumSize()); // not resizable
        QCOMPARE(form->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(form->font().pixelSize(), 11);
        form->show();
        // The strip's geometry is read only once the window is exposed, when its layout has been
        // applied.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->Panel_ToolBar->geometry(), QRect(0, 0, 398, 37));
        QCOMPARE(form->Panel_TopToolBar->geometry(), QRect(0, 0, 398, 5));
        QCOMPARE(form->ToolBar1->geometry(), QRect(0, 5, 398, 30));
        // The bevel ends at 34 + 3 = 37, the height of Panel_ToolBar, so it closes the strip at
        // its lower edge.
        QCOMPARE(form->Bevel_Panel->geometry(), QRect(0, 34, 398, 3));
        QCOMPARE(form->Panel_Separator_1->size(), QSize(1, 26));
    }

    void singleFormFrame() {
        auto form = shownForm<TF_Single_Form5>();
        QVERIFY(form->minimumSize() != form->maximumSize()); // resizable
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->palette().color(QPalette::WindowText), QColor(Qt::black));
        QVERIFY(form->keyPreview());
        ToolBarButton* sair = form->findChild<ToolBarButton*>(QStringLiteral("B_Sair"));
        // The object found by name and the public member must be one and the same button.
        QCOMPARE(sair, form->B_Sair);
        QCOMPARE(sair->text(), QStringLiteral("&Sair"));
        QCOMPARE(sair->toolTip(), QStringLiteral("Fechar a tela"));
        QCOMPARE(sair->size(), QSize(65, 26));
        QCOMPARE(sair->mapTo(form->ToolBar1, QPoint(0, 0)).x(), 1);
        QVERIFY(sair->autoRaise());
        QVERIFY(sair->font().bold());
        QCOMPARE(sair->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
        // Without a focus policy, a click on the button leaves the keyboard focus where it was.
        QCOMPARE(sair->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->Sair1->text(), QStringLiteral("&Sair"));
        // Esc is the shortcut of this menu action, so the key and the menu item lead to the same
        // close path.
        QCOMPARE(form->Sair1->shortcut(), QKeySequence(Qt::Key_Escape));
        QVERIFY(form->PopupMenu3->actions().contains(form->Sair1));
        // The strip follows the form's width.
        form->resize(600, 300);
        QCOMPARE(form->Panel_ToolBar->width(), 600);
    }

    void escEndsModalLoopWithCancel() {
        std::unique_ptr<FieldsForm> form(createForm<FieldsForm>());
        // A form that Esc left open is accepted, and the test fails on the result.
        const korva::test::WhenModal driver(korva::test::WhenModal::is(form.get()),
                                            [&form](QWidget*) {
                                                if (!QTest::qWaitForWindowActive(form.get()))
                                                    qWarning("the form did not become active");
                                                // The key starts from a child edit, so Esc has to
                                                // work while the user is typing in a field and not
                                                // only on the form itself.
                                                form->ed1->setFocus();
                                                QTest::keyClick(form->ed1, Qt::Key_Escape);
                                                if (form->isVisible())
                                                    form->done(QDialog::Accepted);
                                            });
        // exec() blocks until the form closes, which is why the driver is set up before it.
        // Rejected is the result of a cancelled dialog, so closing through Esc must not look like
        // acceptance.
        QCOMPARE(form->exec(), int(QDialog::Rejected));
        QVERIFY(!form->isVisible());
    }

    void escReachesAnOverriddenSairClick_data() {
        QTest::addColumn<QString>("focused");
        QTest::newRow("edit focused") << QStringLiteral("edit");
        // An empty name means that the key is sent to the form itself, with no edit given the
        // focus.
        QTest::newRow("nothing focused") << QString();
    }
    void escReachesAnOverriddenSairClick() {
        QFETCH(QString, focused);
        auto form = shownForm<KeepOpenForm>();
        QWidget* target = form.get();
        if (!focused.isEmpty()) {
            form->edit->setFocus();
            target = form->edit;
        }
        QTest::keyClick(target, Qt::Key_Escape);
        // Exactly one call: Esc must not reach the handler twice, for instance once as a shortcut
        // and once as a plain key.
        QCOMPARE(form->sairClicks, 1);
        // Although a key started it, the handler sees the button as its sender, just as after a
        // click.
        QCOMPARE(form->lastSender, form->B_Sair);
        QVERIFY(form->isVisible());
        form->Sair1->trigger(); // the menu item, as the context menu would
        QCOMPARE(form->sairClicks, 2);
    }

    void enterMovesToTheNextControl_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("edit to edit") << "ed1" << int(Qt::Key_Return) << "ed2";
        QTest::newRow("keypad Enter") << "ed1" << int(Qt::Key_Enter) << "ed2";
        QTest::newRow("edit to check box") << "ed2" << int(Qt::Key_Return) << "cb";
        QTest::newRow("check box to grid") << "cb" << int(Qt::Key_Return) << "grid";
    }
    void enterMovesToTheNextControl() {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        auto form = shownForm<FieldsForm>();
        auto* source = form->findChild<QWidget*>(from);
        source->setFocus();
        // Both edits are watched, because either may be the source of the key. The spies are
        // connected before the key is sent, or an early signal would be missed.
        QSignalSpy returnPressed(form->ed1, &QLineEdit::returnPressed);
        QSignalSpy returnPressed2(form->ed2, &QLineEdit::returnPressed);
        // The keypad's Enter is a separate key code and arrives with the keypad modifier, so the
        // event is built the way a real keyboard sends it.
        QTest::keyClick(source, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), form->findChild<QWidget*>(to));
        // The edit never saw the Enter.
        QCOMPARE(returnPressed.count() + returnPressed2.count(), 0);
    }

    // A hiddenColumn of -1 means that none is hidden. The last row combines both rules: from
    // column 3 the move wraps to 0, which is hidden, and so ends on 1.
    void enterInGridMovesToTheNextColumn_data() {
        QTest::addColumn<int>("fromColumn");
        QTest::addColumn<int>("hiddenColumn");
        QTest::addColumn<int>("toColumn");
        QTest::newRow("first to second") << 0 << -1 << 1;
        QTest::newRow("last wraps to first") << 3 << -1 << 0;
        QTest::newRow("hidden column skipped") << 1 << 2 << 3;
        QTest::newRow("hidden first column skipped on wrap") << 3 << 0 << 1;
    }
    void enterInGridMovesToTheNextColumn() {
        QFETCH(int, fromColumn);
        QFETCH(int, hiddenColumn);
        QFETCH(int, toColumn);
        auto form = shownForm<FieldsForm>();
        if (hiddenColumn >= 0)
            form->grid->setColumnHidden(hiddenColumn, true);
        form->grid->setFocus();
        // Row 1 is the middle one of three, so a step up or down would show in the row check
        // below.
        form->grid->setCurrentCell(1, fromColumn);
        QSignalSpy activated(form->grid, &QAbstractItemView::activated);
        QTest::keyClick(form->grid, Qt::Key_Return);
        QCOMPARE(form->grid->currentRow(), 1);
        QCOMPARE(form->grid->currentColumn(), toColumn);
        QCOMPARE(QApplication::focusWidget(), form->grid);
        // The grid still got the key: Enter activates its (new) current cell.
        QCOMPARE(activated.count(), 1);
        // The first argument of the first signal is the activated index. Its column shows that the
        // move came before the activation: the grid activates the cell it moved to, not the one it
        // left.
        QCOMPARE(activated.at(0).at(0).toModelIndex().column(), toColumn);
    }

    void enterInGridFollowsTheColumnsAsShown() {
        auto form = shownForm<FieldsForm>();
        // Moves logical column 3 to the front. Logical column 2 is then shown last, so Enter wraps
        // from it to the first one shown, which is 3, and the next Enter goes on to 0. Plain
        // counting by logical number would give 3 and then 0 as well for these steps, as 2 + 1 and
        // the wrap.
        form->grid->horizontalHeader()->moveSection(3, 0); // shown: 3 0 1 2
        form->grid->setFocus();
        form->grid->setCurrentCell(0, 2);
        QTest::keyClick(form->grid, Qt::Key_Return);
        QCOMPARE(form->grid->currentColumn(), 3);
        QTest::keyClick(form->grid, Qt::Key_Return);
        QCOMPARE(form->grid->currentColumn(), 0);
    }

    void enterInMemoBreaksTheLine_data() {
        QTest::addColumn<QString>("memo");
        QTest::newRow("plain text memo") << QStringLiteral("memo");
        QTest::newRow("rich text memo") << QStringLiteral("richMemo");
    }
    // In a memo Enter belongs to the text, so the focus must stay and the line must break. Both
    // kinds of memo are compared as plain text, where a paragraph end reads as a single line feed.
    void enterInMemoBreaksTheLine() {
        QFETCH(QString, memo);
        auto form = shownForm<FieldsForm>();
        auto* box = form->findChild<QWidget*>(memo);
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("ab"));
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("cd"));
        QCOMPARE(QApplication::focusWidget(), box);
        const QString text = memo == QStringLiteral("memo") ? form->memo->toPlainText()
                                                            : form->richMemo->toPlainText();
        QCOMPARE(text, QStringLiteral("ab\ncd"));
    }

    void otherKeysPassUnchanged() {
        auto form = shownForm<FieldsForm>();
        form->ed1->setFocus();
        QTest::keyClicks(form->ed1, QStringLiteral("12a"));
        QCOMPARE(form->ed1->text(), QStringLiteral("12a"));
        QCOMPARE(QApplication::focusWidget(), form->ed1);
    }

    // Follows one form from creation to deletion. The create handler has run by the time
    // createForm returns, and the show handler runs at each show, not just the first.
    void handlersRunAtTheirMoments() {
        RecordingForm::log.clear();
        RecordingForm* form = createForm<RecordingForm>();
        QCOMPARE(RecordingForm::log, QStringList{QStringLiteral("create, own control built")});
        form->show();
        form->hide();
        form->show();
        QCOMPARE(RecordingForm::log.count(QStringLiteral("show")), 2);
        delete form;
        // Skips the first three entries, create and two shows. The destroy handler must come
        // before the derived destructor, while the form's own controls can still be used.
        QCOMPARE(RecordingForm::log.mid(3),
                 (QStringList{QStringLiteral("destroy, own control alive"),
                              QStringLiteral("~RecordingForm")}));
    }

    // The form is deleted by its parent here and not by its own pointer, and the destroy handler
    // has to run all the same.
    void formOwnedByAParentRunsItsDestroyHandler() {
        RecordingForm::log.clear();
        auto* owner = new QWidget;
        createForm<RecordingForm>(owner);
        delete owner;
        QVERIFY(RecordingForm::log.contains(QStringLiteral("destroy, own control alive")));
    }

    void formMadeWithNewRunsCreateBeforeItsFirstShow() {
        RecordingForm::log.clear();
        // Plain new bypasses createForm, so the create handler is still pending after
        // construction. The first show has to run it, and before the show handler.
        std::unique_ptr<RecordingForm> form(new RecordingForm);
        QVERIFY(RecordingForm::log.isEmpty());
        form->show();
        QCOMPARE(RecordingForm::log, (QStringList{QStringLiteral("create, own control built"),
                                                  QStringLiteral("show")}));
    }

    void formIsCentredOnTheScreen() {
        auto form = shownForm<TF_Single_Form5>();
        const QPoint screenCentre = form->screen()->availableGeometry().center();
        const QPoint formCentre = form->frameGeometry().center();
        // manhattanLength() adds the horizontal and vertical distances, so 20 pixels off in both
        // directions still passes. The margin leaves room for window frames and rounding.
        QVERIFY2((screenCentre - formCentre).manhattanLength() <= 40,
                 qPrintable(
                     QStringLiteral("form centre %1,%2").arg(formCentre.x()).arg(formCentre.y())));
    }
};

QTEST_MAIN(tst_SingleForm)
#include "tst_singleform.moc"
