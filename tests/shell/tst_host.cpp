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

// An exitCode of -1 means that the program did not end by itself, through a time-out or a crash.
// It equals none of the codes the tests expect.
struct Run {
    int exitCode = -1;
    QString output; // stdout and stderr together
};

// Runs the real program and waits for its end, at most 60 seconds. By default it inherits the
// test's environment; cases that depend on settings or on the display pass bareEnvironment()
// instead.
Run runHost(const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    // With one channel for both streams, the checks that a password is absent cover everything the
    // program prints.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KORVA_HOST_PATH), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        r.output = QStringLiteral("<timed out>");
        return r;
    }
    // The exit code has a meaning only after a normal exit, so a crash is mapped to -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// The environment of a user with no settings of the program's own and no display, for the
// cases that need them to be the test's alone.
QProcessEnvironment bareEnvironment(const QTemporaryDir& home) {
    // Starts from the real environment and takes names out, so that the variables the program may
    // need to start, such as the library path, are still there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KORVA_SETTINGS", "KORVA_DB_DRIVER",
          "KORVA_DB_SERVER", "KORVA_DB_USER", "KORVA_DB_PASSWORD", "KORVA_ROLE_PASSWORD"})
        env.remove(QLatin1String(name));
    // Nothing creates this directory, so the user's own settings cannot be found through it.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    return env;
}

// A settings file (mode `mode`) named by KORVA_SETTINGS in `env`.
void writeSettings(const QTemporaryDir& home, QProcessEnvironment& env, const QByteArray& text,
                   QFileDevice::Permissions mode = QFileDevice::ReadOwner |
                                                   QFileDevice::WriteOwner) {
    const QString path = home.filePath(QStringLiteral("antemortem.conf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    // Set once the text is written, so the mode asked for cannot hinder the writing. A failing
    // QVERIFY leaves only this helper: the test is marked as failed, but its caller goes on.
    QVERIFY(f.setPermissions(mode));
    env.insert(QStringLiteral("KORVA_SETTINGS"), path);
}

// Counts the hand-over rows still in the table. A failed query gives -1, which cannot pass for the
// 0 that the tests expect.
int handOverRows(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from korva.korva_session")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

// Each case starts the host as a separate process and judges it by exit code and printed text.
// Across the cases, 0 is success, 2 is a start that cannot go on (bad arguments, nothing
// configured, no display) and 3 is a database or a settings file that was refused.
class tst_Host : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingDatabaseFileIsReportedAndNotCreated() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("nao-existe.db"));
        const Run r = runHost({QStringLiteral("--sqlite"), file});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.output.contains(QStringLiteral("não encontrado")), qPrintable(r.output));
        // SQLite creates a missing file when it opens one in its default mode, so a mistyped path
        // could leave an empty database behind.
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
        // An empty set of permissions is mode 000: not even the owner can read the file.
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
        // The file has content but not SQLite's header, unlike the empty file of the next case,
        // which SQLite accepts as a database.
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
            // The block closes the file before the host opens it.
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
        // The password goes in through the environment, so it is not among the arguments of the
        // process.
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
        // The schema has to be there before the run, since the host refuses a database without it
        // with exit code 3.
        korva::dbtools::installSchema(scratch.db());
        // An apostrophe, double quotes, a blank, an equals sign and accents: what would break
        // careless SQL quoting, splitting or encoding. Only the first "=" of "OBS=D'Ávila..."
        // separates name from value, so "a=b" must come through whole.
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
        // The session listing keeps the parameter's name and masks its value.
        QVERIFY2(r.output.contains(QLatin1String("PASSWORD=****")), qPrintable(r.output));
        QVERIFY2(!r.output.contains(QLatin1String("Segredo123XYZ")), qPrintable(r.output));
        // The library consumed the hand-over rows and the host committed.
        QSqlQuery q(scratch.db());
        // The count comes over the test's own connection, so it sees only what the host's process
        // committed.
        QVERIFY(q.exec(QStringLiteral("select count(*) from korva.korva_session")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // The desktop menu starts the program without arguments: the settings' database.
    void withoutArgumentsTheSettingsNameTheDatabase() {
        korva::test::ScratchDatabase scratch(korva::db::Backend::SQLite);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
        korva::dbtools::installSchema(scratch.db());
        QTemporaryDir home;
        QProcessEnvironment env = bareEnvironment(home);
        // The driver line carries a comment on purpose: the host has to cut it off to get a valid
        // driver name.
        writeSettings(home, env,
                      "[database]\ndriver=QSQLITE ; the demo\nserver=" +
                          QFile::encodeName(scratch.serverName()) + "\n");
        // There is no --sqlite here, so the database can only come from the file that
        // KORVA_SETTINGS names.
        const Run r = runHost({QStringLiteral("--sync-only")}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(handOverRows(scratch.db()), 0);
    }

    void withoutArgumentsOrSettingsItSaysWhatToConfigure() {
        // That file would supply a database and the error expected below would not come.
        if (QFile::exists(QStringLiteral("/etc/korva/antemortem.conf")))
            QSKIP("/etc/korva/antemortem.conf exists on this machine");
        QTemporaryDir home;
        const Run r = runHost({QStringLiteral("--sync-only")}, bareEnvironment(home));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.output.contains(QStringLiteral("Nenhum banco de dados configurado")) &&
                     r.output.contains(QLatin1String("~/.config/korva/antemortem.conf")),
                 qPrintable(r.output));
    }

    void settingsFileOthersCanReadIsRefused() {
        QTemporaryDir home;
        QProcessEnvironment env = bareEnvironment(home);
        // If the file were accepted, the connection to port 1 would fail with exit code 3 as well.
        // It is the "chmod 600" in the output that proves the refusal came from the file's mode.
        writeSettings(home, env,
                      "[database]\ndriver=QPSQL\nserver=127.0.0.1:1/x\npassword=S3gr;edo\n",
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther);
        const Run r = runHost({QStringLiteral("--sync-only")}, env);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.output.contains(QStringLiteral("chmod 600")), qPrintable(r.output));
        // Looks for the part before the semicolon, so a password cut at that sign and then printed
        // is caught too.
        QVERIFY2(!r.output.contains(QLatin1String("S3gr")), qPrintable(r.output));
    }

    void syncOnlyNeedsNoDisplay() {
        korva::test::ScratchDatabase scratch(korva::db::Backend::SQLite);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
        korva::dbtools::installSchema(scratch.db());
        QTemporaryDir home;
        // The bare environment has no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM, so a run
        // that tried to open a window would fail.
        const Run r = runHost(
            {QStringLiteral("--sqlite"), scratch.serverName(), QStringLiteral("--sync-only")},
            bareEnvironment(home));
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(handOverRows(scratch.db()), 0);
    }

    void aWindowWithoutADisplayIsAClearError_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no display")
            << QStringList{} << QStringLiteral("korva-host: não há tela para abrir a janela");
        // The expected text stops after the plugin's name, because only the beginning of Qt's
        // message is compared.
        QTest::newRow("an unknown platform")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("foo")}
            << QStringLiteral("korva-host: a interface gráfica não pôde ser iniciada (Could not "
                              "find the Qt platform plugin \"foo\"");
    }
    void aWindowWithoutADisplayIsAClearError() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QTemporaryDir home;
        // The database file does not exist, yet the exit code is 2 and not the 3 of a missing
        // database: the display is checked before the database is opened.
        const Run r = runHost(
            args + QStringList{QStringLiteral("--sqlite"), home.filePath(QStringLiteral("x.db"))},
            bareEnvironment(home));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.output.contains(reason), qPrintable(r.output));
    }

    void helpIsInPortuguese() {
        const Run r = runHost({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        // "Options:" is Qt's own English heading; its absence shows that the built-in texts are
        // translated too and not only the program's.
        QVERIFY2(r.output.contains(QStringLiteral("Opções:")) &&
                     r.output.contains(QStringLiteral("Mostra a ajuda")) &&
                     !r.output.contains(QLatin1String("Options:")),
                 qPrintable(r.output));
    }

    void commandLineErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Were "--sync-only" taken as the value, the host would look for a database file of that
        // name.
        QTest::newRow("an option that takes the next option as its value")
            << QStringList{"--sqlite", "--sync-only"} << "falta o valor da opção --sqlite";
        QTest::newRow("a value missing at the end")
            << QStringList{"--sync-only", "--sqlite"} << "falta o valor da opção --sqlite";
        // The message gives the name without its dashes.
        QTest::newRow("an unknown option")
            << QStringList{"--sqllite", "x.db"} << "opção desconhecida: sqllite";
        QTest::newRow("a stray argument")
            << QStringList{"--sqlite", "x.db", "extra"} << "argumento inesperado: extra";
        QTest::newRow("two databases") << QStringList{"--sqlite", "x.db", "--pg", "h/d"}
                                       << "use --sqlite ou --pg, não os dois.";
    }
    void commandLineErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = runHost(args);
        // Some rows name an x.db that the test never creates. Exit code 2 instead of 3 shows that
        // the arguments are judged before a database is opened.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.output.contains(QStringLiteral("korva-host: ") + message), qPrintable(r.output));
    }

    void badParameterIsRefused() {
        // "SEM_IGUAL" has no equals sign, so it cannot be split into a name and a value; the
        // message shows the form expected.
        const Run r = runHost({QStringLiteral("--sqlite"), QStringLiteral("/tmp/x.db"),
                               QStringLiteral("--param"), QStringLiteral("SEM_IGUAL")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.output.contains(QLatin1String("NOME=valor")), qPrintable(r.output));
    }
};

// The test itself only drives child processes and needs no display; a child that opens windows
// gets its platform from the environment passed to it.
QTEST_GUILESS_MAIN(tst_Host)
#include "tst_host.moc"
