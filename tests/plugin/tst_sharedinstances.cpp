// The library-wide lookup dialogs: made at start-up under a widget application, their
// widgets built on first use, and freed by LibExit with their references cleared.

#include "lookup/PesquisaGlobal.h"
#include "lookup/PesquisaGlobal2.h"
#include "lookup/PesquisaGlobal5.h"
#include "plugin/Library.h"
#include "shell/DataModuleLibrary.h"

#include <TestBackends.h>
#include <WhenModal.h>

#include <db/Query.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace korva;

namespace {

// Names a dialog by value. Data rows are made before the test body calls startup(), when the
// dialog pointers cannot be stored in them yet.
enum class Lookup { First, Second, Fifth };

// Reads the global pointer at the time of the call, so the result is null before startup() and
// after libExit() and must not be kept beyond that.
QDialog* instance(Lookup which) {
    switch (which) {
    case Lookup::First:
        return lookup::F_PesquisaGlobal;
    case Lookup::Second:
        return lookup::F_PesquisaGlobal2;
    case Lookup::Fifth:
        return lookup::F_PesquisaGlobal5;
    }
    return nullptr;
}

// Runs `open` and presses the dialog's OK once it is up; a dialog left open is cancelled.
QVariant openAndAccept(QDialog* dialog, const std::function<QVariant()>& open) {
    // The driver has to exist before open() is called, because open() blocks in the dialog's modal
    // loop and returns only once the dialog has closed. As a local object it stays alive for that
    // whole time.
    const korva::test::WhenModal driver(korva::test::WhenModal::is(dialog), [](QWidget* d) {
        if (auto* ok = d->findChild<QToolButton*>(QStringLiteral("B_OK")))
            ok->click();
    });
    return open();
}

} // namespace

// Lets QTest carry the enum in a data column. The macro specialises a Qt template and so has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Lookup)

class tst_SharedInstances : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookupsLiveFromStartupToLibExit() {
        plugin::startup();
        // A QPointer turns null when its object is destroyed. Together with the globals this
        // separates the two duties of libExit(): clearing the references and actually deleting the
        // dialogs.
        QPointer<QDialog> first = lookup::F_PesquisaGlobal;
        QPointer<QDialog> second = lookup::F_PesquisaGlobal2;
        QPointer<QDialog> fifth = lookup::F_PesquisaGlobal5;
        QVERIFY(first && second && fifth);
        QCOMPARE(first->objectName(), QStringLiteral("F_PesquisaGlobal"));
        QCOMPARE(second->objectName(), QStringLiteral("F_PesquisaGlobal2"));
        plugin::libExit();
        QVERIFY(!lookup::F_PesquisaGlobal && !lookup::F_PesquisaGlobal2 &&
                !lookup::F_PesquisaGlobal5);
        QVERIFY(!first && !second && !fifth);
    }

    // Start-up makes the instances only: no widget of theirs exists until they are used, and
    // the members reachable before a first Open build what they touch instead of failing.
    void lookupsWaitForTheirFirstUse() {
        plugin::startup();
        for (Lookup which : {Lookup::First, Lookup::Second, Lookup::Fifth}) {
            QDialog* dialog = instance(which);
            QVERIFY(dialog);
            QVERIFY2(dialog->findChildren<QWidget*>().isEmpty(), qPrintable(dialog->objectName()));
        }
        // None of these calls is preceded by Open(). Each must build the widgets it needs by
        // itself, and the Escape key sent to the first dialog must be handled in that state too.
        lookup::F_PesquisaGlobal5->CliqueTitulo(0);
        lookup::F_PesquisaGlobal5->B_LocalizaClick();
        lookup::F_PesquisaGlobal2->CliqueTitulo(0);
        lookup::F_PesquisaGlobal2->B_PesquisaClick();
        lookup::F_PesquisaGlobal->DBGrid1TitleClick(0);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(lookup::F_PesquisaGlobal, &escape);
        // After the calls the grid exists in all three dialogs, so they did build their widgets
        // and did not just return early.
        for (Lookup which : {Lookup::First, Lookup::Second, Lookup::Fifth})
            QVERIFY(instance(which)->findChild<QTableView*>(QStringLiteral("DBGrid1")));
        plugin::libExit();
    }

    void firstOpenBuildsTheDialog_data() {
        QTest::addColumn<Lookup>("which");
        QTest::newRow("F_PesquisaGlobal") << Lookup::First;
        QTest::newRow("F_PesquisaGlobal2") << Lookup::Second;
        QTest::newRow("F_PesquisaGlobal5") << Lookup::Fifth;
    }
    void firstOpenBuildsTheDialog() {
        QFETCH(Lookup, which);
        test::ScratchDatabase s(db::Backend::SQLite);
        QVERIFY2(s.isValid(), qPrintable(s.errorString()));
        s.exec(QStringLiteral("create table empresa_teste (codigo integer, razao varchar(80))"));
        s.exec(QStringLiteral("insert into empresa_teste values (7, 'FRIGORÍFICO BOA VISTA')"));
        plugin::startup();
        // The handle is adopted directly and not through DBSync, because this scratch database has
        // no hand-over table and DBSync would throw.
        shell::DataModule_Library->Database1.adoptHandle(s.db());
        QDialog* dialog = instance(which);
        QVERIFY(dialog->findChildren<QWidget*>().isEmpty());
        const QString sql = QStringLiteral("select codigo, razao from empresa_teste");
        // The first dialog takes its statement through query() before an Open() without arguments;
        // the other two receive it as an argument of Open().
        const QVariant value = openAndAccept(dialog, [&]() -> QVariant {
            switch (which) {
            case Lookup::First:
                lookup::F_PesquisaGlobal->query().setSql(sql);
                return lookup::F_PesquisaGlobal->Open();
            case Lookup::Second:
                return lookup::F_PesquisaGlobal2->Open(sql, 2, 1, 1, lookup::pgWordSearch);
            case Lookup::Fifth:
                return lookup::F_PesquisaGlobal5->Open(sql, 2, 1, 1, lookup::pgWordSearch,
                                                       QString());
            }
            return {};
        });
        // The result is noted first and checked last. This class has no cleanup(), and a failing
        // check returns at once, which would leave the library started and still holding the
        // scratch connection.
        const bool built = dialog->findChild<QTableView*>(QStringLiteral("DBGrid1")) != nullptr;
        shell::DataModule_Library->Database1.close();
        plugin::libExit();
        QVERIFY(built);
        // With the single row (7, 'FRIGORÍFICO BOA VISTA'), accepting the first dialog yields the
        // code, while the other two yield the name from the second column.
        QCOMPARE(value.toString(), which == Lookup::First
                                       ? QStringLiteral("7")
                                       : QStringLiteral("FRIGORÍFICO BOA VISTA"));
    }
};

// With the widgets module included this creates a QApplication, which the dialogs need.
QTEST_MAIN(tst_SharedInstances)
#include "tst_sharedinstances.moc"
