// Shared routines that touch the desktop and the loader: opening a file, the presence of
// a library, installing the merge library's files, and the controls' translation file.

#include "platform/Platform.h"
#include "shell/Localizer.h"
#include "shell/U_KORVA.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korva;

class tst_PlatformRoutines : public QObject {
    Q_OBJECT

private:
    static void writeFile(const QString& path, const QByteArray& data) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

private Q_SLOTS:
    void abrirArquivoHandsExistingFileToDesktop() {
        QStringList opened;
        const auto previous = platform::setFileOpener([&](const QString& p) {
            opened << p;
            return true;
        });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AnteMortem.pdf"));
        writeFile(path, "%PDF-1.4\n");

        QVERIFY(shell::AbrirArquivo(path));
        QCOMPARE(opened, QStringList{path});

        opened.clear();
        QVERIFY(!shell::AbrirArquivo(dir.filePath(QStringLiteral("nao-existe.pdf"))));
        QVERIFY(!shell::AbrirArquivo(dir.path())); // a folder is not a file to open
        QVERIFY(opened.isEmpty());
        platform::setFileOpener(previous);
    }

    void dllPresente_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("present");
        QTest::newRow("merge library") << shell::ArquivosComponentePdf().value(0) << true;
        QTest::newRow("its companion") << shell::ArquivosComponentePdf().value(1) << true;
        QTest::newRow("system C library") << QStringLiteral("libc.so.6") << true;
        QTest::newRow("missing") << QStringLiteral("libkorva-nao-existe.so.1") << false;
        QTest::newRow("not a library") << QStringLiteral("/etc/hostname") << false;
    }
    void dllPresente() {
        QFETCH(QString, library);
        QFETCH(bool, present);
        QCOMPARE(shell::DllPresente(library), present);
    }

    void instalarDllsPdfNeverOverwrites() {
        QTemporaryDir common;
        qputenv("KORVA_COMMON_DATA_DIR", QFile::encodeName(common.path()));
        const QString target = common.filePath(QStringLiteral("Quillora"));
        QVERIFY(QDir().mkpath(target));
        const QStringList files = shell::ArquivosComponentePdf();
        // One file is already there with content of its own; it must stay as it is.
        const QString kept = target + u'/' + files.at(0);
        writeFile(kept, "versao instalada");

        shell::InstalarDllsPdf();

        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("versao instalada"));
        qunsetenv("KORVA_COMMON_DATA_DIR");
    }

    void instalarDllsPdfCreatesTheFolder() {
        QTemporaryDir common;
        qputenv("KORVA_COMMON_DATA_DIR", QFile::encodeName(common.filePath(QStringLiteral("a/b"))));
        shell::InstalarDllsPdf();
        QVERIFY(QFileInfo(common.filePath(QStringLiteral("a/b/Quillora"))).isDir());
        qunsetenv("KORVA_COMMON_DATA_DIR");
    }

    void localizerSelectsSecondLanguageWithFallback_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three languages: the second")
            << QByteArray("[Português]\nbtnOK=Confirmar\n[Español]\nbtnOK=Aceptar\n"
                          "[English]\nbtnOK=OK\n")
            << QStringLiteral("Aceptar");
        QTest::newRow("one language: the last")
            << QByteArray("[Português]\nbtnOK=Confirmar\n") << QStringLiteral("Confirmar");
        QTest::newRow("key missing: built-in text")
            << QByteArray("[A]\nx=1\n[B]\ny=2\n") << QStringLiteral("built-in");
        QTest::newRow("Latin-1 file")
            << QByteArray("[A]\n[B]\nbtnOK=Sim, n\xe3o\n") << QStringLiteral("Sim, não");
    }
    void localizerSelectsSecondLanguageWithFallback() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("traducaodevexpress.ini"));
        writeFile(path, file);
        shell::Localizer loc;
        QVERIFY(loc.loadFromFile(path));
        loc.selectLanguage(1);
        loc.setActive(true);
        QCOMPARE(loc.text(QStringLiteral("btnOK"), QStringLiteral("built-in")), expected);
    }

    void localizerWithoutFileKeepsBuiltInTexts() {
        shell::Localizer loc;
        QVERIFY(!loc.loadFromFile(QStringLiteral("/nao/existe/traducaodevexpress.ini")));
        QVERIFY(!loc.isActive());
        QCOMPARE(loc.text(QStringLiteral("btnOK"), QStringLiteral("OK")), QStringLiteral("OK"));
    }
};

QTEST_GUILESS_MAIN(tst_PlatformRoutines)
#include "tst_platformroutines.moc"
