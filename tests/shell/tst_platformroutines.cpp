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

// Each case works in scratch folders of its own. The file opener and KORVA_COMMON_DATA_DIR belong
// to the whole process, so a case that changes one puts it back at its end, or the next case would
// run against the leftover.
class tst_PlatformRoutines : public QObject {
    Q_OBJECT

private:
    // A failed QVERIFY here returns from this helper only: the failure is recorded, but the
    // calling case goes on. The file is closed when `f` goes out of scope, so the data is on disk
    // once the helper returns.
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

        // Emptied so that the last check speaks only of the two refused paths: they must return
        // false and also never reach the opener.
        opened.clear();
        QVERIFY(!shell::AbrirArquivo(dir.filePath(QStringLiteral("nao-existe.pdf"))));
        QVERIFY(!shell::AbrirArquivo(dir.path())); // a folder is not a file to open
        QVERIFY(opened.isEmpty());
        platform::setFileOpener(previous);
    }

    // What the loader makes of a file: missing, there but refused (with its reason), or loaded.
    void checkLibrary_data() {
        QTest::addColumn<QString>("library");    // %1: a scratch folder
        QTest::addColumn<QByteArray>("content"); // written to the library's path when not empty
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason"); // a part of the loader's text
        using State = platform::LibraryCheck::State;
        // The empty reason matches any text, since every string contains the empty one. For this
        // row it is the final comparison in checkLibrary that demands an empty reason.
        QTest::newRow("merge library")
            << shell::ArquivosComponentePdf().value(0) << QByteArray() << int(State::Loads) << "";
        QTest::newRow("a name found nowhere")
            << QStringLiteral("libkorva-nao-existe.so.1") << QByteArray() << int(State::Missing)
            << "libkorva-nao-existe.so.1";
        QTest::newRow("a path with no file") << QStringLiteral("%1/libausente.so") << QByteArray()
                                             << int(State::Missing) << "libausente.so";
        QTest::newRow("not a library")
            << QStringLiteral("%1/libtexto.so") << QByteArray("nada de ELF aqui\n")
            << int(State::Unloadable) << "libtexto.so";
        // The identification of a 32-bit ELF file: a library of another architecture.
        QByteArray elf32("\x7f"
                         "ELF\x01\x01\x01",
                         7);
        // The literal above is split after \x7f because E is a hexadecimal digit and would be
        // taken into the escape. Its length is given as 7, and the 57 zero bytes bring the file to
        // 64.
        elf32.append(QByteArray(57, '\0'));
        QTest::newRow("another architecture")
            << QStringLiteral("%1/lib32.so") << elf32 << int(State::Unloadable) << "ELFCLASS32";
    }
    void checkLibrary() {
        QFETCH(QString, library);
        QFETCH(QByteArray, content);
        QFETCH(int, state);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Only the rows that need a scratch path hold %1. QString::arg on a text without a place
        // marker logs a warning, so bare library names are passed through untouched.
        if (library.contains(QLatin1String("%1")))
            library = library.arg(dir.path());
        // Written after the folder is filled in, since `library` is the path to write to. Rows
        // with empty content leave the path absent, which is what the missing-file row needs.
        if (!content.isEmpty())
            writeFile(library, content);
        const platform::LibraryCheck check = platform::checkLibrary(library);
        QCOMPARE(int(check.state), state);
        QVERIFY2(check.reason.contains(reason), qPrintable(check.reason));
        // The reason is empty exactly when the library loads: a missing file must carry a text
        // just as a refused one does.
        QCOMPARE(check.reason.isEmpty(), state == int(platform::LibraryCheck::State::Loads));
    }

    void dllPresente_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("present");
        QTest::newRow("merge library") << shell::ArquivosComponentePdf().value(0) << true;
        QTest::newRow("its companion") << shell::ArquivosComponentePdf().value(1) << true;
        QTest::newRow("system C library") << QStringLiteral("libc.so.6") << true;
        QTest::newRow("missing") << QStringLiteral("libkorva-nao-existe.so.1") << false;
        // The file is there but is no library, and the expected answer is false: presence here
        // means that the loader accepts the file, not that the path exists.
        QTest::newRow("not a library") << QStringLiteral("/etc/hostname") << false;
    }
    void dllPresente() {
        QFETCH(QString, library);
        QFETCH(bool, present);
        QCOMPARE(shell::DllPresente(library), present);
    }

    void instalarDllsPdfNeverOverwrites() {
        QTemporaryDir common;
        // Sends the installation to the scratch folder instead of the machine's common data
        // folder. It has to be set before InstalarDllsPdf runs.
        qputenv("KORVA_COMMON_DATA_DIR", QFile::encodeName(common.path()));
        const QString target = common.filePath(QStringLiteral("Quillora"));
        QVERIFY(QDir().mkpath(target));
        const QStringList files = shell::ArquivosComponentePdf();
        // One file is already there with content of its own; it must stay as it is.
        const QString kept = target + u'/' + files.at(0);
        writeFile(kept, "versao instalada");

        shell::InstalarDllsPdf();

        // The file is read back from disk after the call, so a replacement of any other content
        // shows up as a difference.
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("versao instalada"));
        qunsetenv("KORVA_COMMON_DATA_DIR");
    }

    // With no file of the merge library beside the program (the library is the system's),
    // there is nothing to install and nothing is created: as root the common data folder is
    // /usr/local/share.
    void instalarDllsPdfCreatesNothingWithoutFilesToCopy() {
        // This is the precondition of the case. With a file of the merge library beside the
        // program there would be something to copy, and finding no folder afterwards would no
        // longer be the right result.
        for (const QString& file : shell::ArquivosComponentePdf())
            QVERIFY(!QFileInfo::exists(QDir(platform::executableDir()).filePath(file)));
        QTemporaryDir common;
        // Neither `a` nor `a/b` exists yet, so even a call that only prepared its target folder
        // would leave `a` behind and be noticed.
        qputenv("KORVA_COMMON_DATA_DIR", QFile::encodeName(common.filePath(QStringLiteral("a/b"))));
        shell::InstalarDllsPdf();
        QVERIFY(!QFileInfo::exists(common.filePath(QStringLiteral("a"))));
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
        // The byte 0xE3 followed by a plain `o` is not valid UTF-8, so the expected "não" comes
        // out only if the file is read as Latin-1.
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
        // Languages count from zero in file order, so 1 picks [Español] in the first row. In the
        // row with a single section, 1 is past the end and the expected text is that of the last
        // section.
        loc.selectLanguage(1);
        loc.setActive(true);
        QCOMPARE(loc.text(QStringLiteral("btnOK"), QStringLiteral("built-in")), expected);
    }

    // A failed load must leave the object usable: it stays inactive, and text() gives back the
    // fallback passed by the caller.
    void localizerWithoutFileKeepsBuiltInTexts() {
        shell::Localizer loc;
        QVERIFY(!loc.loadFromFile(QStringLiteral("/nao/existe/traducaodevexpress.ini")));
        QVERIFY(!loc.isActive());
        QCOMPARE(loc.text(QStringLiteral("btnOK"), QStringLiteral("OK")), QStringLiteral("OK"));
    }
};

// The guiless main creates a QCoreApplication, so these cases run without a display. A case that
// makes a widget would need QTEST_MAIN.
QTEST_GUILESS_MAIN(tst_PlatformRoutines)
#include "tst_platformroutines.moc"
