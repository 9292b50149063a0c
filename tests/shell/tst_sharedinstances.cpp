// The library-wide lookup dialogs: made at start-up under a widget application and freed
// by LibExit with their references cleared.

#include "lookup/PesquisaGlobal.h"
#include "lookup/PesquisaGlobal2.h"
#include "lookup/PesquisaGlobal5.h"
#include "plugin/Library.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

using namespace korva;

class tst_SharedInstances : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookupsLiveFromStartupToLibExit() {
        plugin::startup();
        // A QPointer turns null by itself when its object is deleted. Holding these beside the
        // globals lets the end of the case tell dialogs that were really freed from references
        // that were merely cleared.
        QPointer<QDialog> first = lookup::F_PesquisaGlobal;
        QPointer<QDialog> second = lookup::F_PesquisaGlobal2;
        QPointer<QDialog> fifth = lookup::F_PesquisaGlobal5;
        QVERIFY(first && second && fifth);
        QCOMPARE(first->objectName(), QStringLiteral("F_PesquisaGlobal"));
        QCOMPARE(second->objectName(), QStringLiteral("F_PesquisaGlobal2"));
        plugin::libExit();
        // Both halves are needed: cleared globals alone could hide a leak, and freed dialogs alone
        // could leave dangling globals.
        QVERIFY(!lookup::F_PesquisaGlobal && !lookup::F_PesquisaGlobal2 &&
                !lookup::F_PesquisaGlobal5);
        QVERIFY(!first && !second && !fifth);
    }
};

QTEST_MAIN(tst_SharedInstances)
#include "tst_sharedinstances.moc"
