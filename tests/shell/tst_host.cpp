// The host program as a plant's IT person runs it: bad input gets a clear error, loses
// nothing and never shows a password; the hand-over reaches the library intact.

#include "TestBackends.h"

#include "DbSchema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString output; // stdout and stderr together
};

Run runHost(const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KORVA_HOST_PATH), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        r.output = QStringLiteral("<timed out>");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

} // namespace

class tst_Host : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingDatabaseFileIsReportedAndNotCreated() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("nao-existe.db"));
        const Run r = runHost({QStringLiteral("--sqlite"), file});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.output.contains(QStringLiteral("não encontrado")), qPrintable(r.output));
        QVERIFY(!QFile::exists(file));
    }

    void unreadableDatabaseFileIsReported() {
        if (::geteuid() == 0)
            QSKIP("root reads every file: an unreadable file cannot be made here");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plant.db"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::Permissions()));
        const Run r = runHost({QStringLiteral("--sqlite"), file});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(!r.output.isEmpty(), "no message");
    }

    void fileThatIsNotADatabaseIsReported() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plant.db"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        const Run r = runHost({QStringLiteral("--sqlite"), file});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.output.contains(QLatin1String("not a database")), qPrintable(r.output));
        QCOMPARE(QFileInfo(file).size(), 4096); // left as it was
    }

    void databaseWithoutSchemaIsReported() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("vazio.db"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly)); // an empty file is an empty SQLite database
        }
        const Run r = runHost({QStringLiteral("--sqlite"), file});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.output.contains(QLatin1String("esquema KORVA")), qPrintable(r.output));
        // No schema file was created beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("vazio.db")});
    }

    void refusedPostgresConnectionHidesThePassword() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVA_HOST_DB_PASSWORD"), QStringLiteral("Segredo123XYZ"));
        // Port 1 on loopback: nothing listens, the connection is refused at once.
        const Run r = runHost({QStringLiteral("--pg"), QStringLiteral("127.0.0.1:1/korva"),
                               QStringLiteral("--user"), QStringLiteral("korva")},
                              env);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.output.contains(QStringLiteral("Não foi possível conectar")),
                 qPrintable(r.output));
        QVERIFY2(!r.output.contains(QLatin1String("Segredo123XYZ")), qPrintable(r.output));
    }

    void handOverReachesTheLibraryIntact() {
        korva::test::ScratchDatabase scratch(korva::db::Backend::SQLite);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
        korva::dbtools::installSchema(scratch.db());
        const QString value = QStringLiteral("D'Ávila \"x\" a=b ção");
        const Run r =
            runHost({QStringLiteral("--sqlite"), scratch.serverName(), QStringLiteral("--language"),
                     QStringLiteral("2"), QStringLiteral("--param"), QStringLiteral("OBS=") + value,
                     QStringLiteral("--param"), QStringLiteral("PASSWORD=Segredo123XYZ"),
                     QStringLiteral("--show-session"), QStringLiteral("--sync-only")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("OBS=") + value), qPrintable(r.output));
        QVERIFY2(r.output.contains(QLatin1String("LANGUAGE=2")), qPrintable(r.output));
        QVERIFY2(r.output.contains(QLatin1String("idioma ativo: 2")), qPrintable(r.output));
        QVERIFY2(r.output.contains(QLatin1String("PASSWORD=****")), qPrintable(r.output));
        QVERIFY2(!r.output.contains(QLatin1String("Segredo123XYZ")), qPrintable(r.output));
        // The library consumed the hand-over rows and the host committed.
        QSqlQuery q(scratch.db());
        QVERIFY(q.exec(QStringLiteral("select count(*) from korva.korva_session")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void badParameterIsRefused() {
        const Run r = runHost({QStringLiteral("--sqlite"), QStringLiteral("/tmp/x.db"),
                               QStringLiteral("--param"), QStringLiteral("SEM_IGUAL")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.output.contains(QLatin1String("NOME=valor")), qPrintable(r.output));
    }
};

QTEST_GUILESS_MAIN(tst_Host)
#include "tst_host.moc"
