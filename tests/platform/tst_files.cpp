// Writing files where others may also write: planted links and foreign files are refused
// and left as they were, the private folder is refused when it is not private, a full disk
// says so, and the folder lock keeps two writers apart.

#include "platform/Files.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korva::platform;

namespace {

constexpr uid_t kOtherUid = 65534; // nobody

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

void put(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

// Names in the folder other than the expected ones: leftovers of a failed write.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isRoot() {
    return ::geteuid() == 0;
}

} // namespace

class tst_Files : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
    }
    void cleanup() {
        qputenv("TMPDIR", m_savedTmp);
        m_tmp.reset();
    }

    void writesAndReplacesOwnFileLeavingNothingElse() {
        const QString dir = m_tmp->filePath(QStringLiteral("out"));
        const Folder folder = Folder::open(dir);
        folder.writeFile(QStringLiteral("AnteMortem.pdf"), "first");
        folder.writeFile(QStringLiteral("AnteMortem.pdf"), "second");
        QCOMPARE(readAll(folder.filePath(QStringLiteral("AnteMortem.pdf"))), QByteArray("second"));
        QCOMPARE(entries(dir), QStringList{QStringLiteral("AnteMortem.pdf")});
    }

    void refusesWhatIsNotOurRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to another file") << "link";
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("a link to a device") << "device-link";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a named pipe") << "fifo";
    }
    void refusesWhatIsNotOurRegularFile() {
        QFETCH(QString, kind);
        const QString dir = m_tmp->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(dir));
        const QString victim = m_tmp->filePath(QStringLiteral("victim.txt"));
        put(victim, "the victim's own text");
        const QString target = dir + QStringLiteral("/relatorio.pdf");
        const QByteArray t = QFile::encodeName(target);
        if (kind == u"link")
            QVERIFY(QFile::link(victim, target));
        else if (kind == u"dangling")
            QVERIFY(QFile::link(m_tmp->filePath(QStringLiteral("created-by-us")), target));
        else if (kind == u"device-link")
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), target));
        else if (kind == u"folder")
            QVERIFY(QDir().mkdir(target));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(t.constData(), 0600), 0);
        const QStringList before = entries(dir);

        try {
            Folder::open(dir).writeFile(QStringLiteral("relatorio.pdf"), "report");
            QFAIL("the write was not refused");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("relatorio.pdf")),
                     qPrintable(e.message()));
        }
        QCOMPARE(readAll(victim), QByteArray("the victim's own text"));
        QVERIFY(!QFile::exists(m_tmp->filePath(QStringLiteral("created-by-us"))));
        QCOMPARE(entries(dir), before);
        struct stat st {};
        QCOMPARE(::lstat(t.constData(), &st), 0);
        if (kind == u"fifo")
            QVERIFY(S_ISFIFO(st.st_mode));
        else if (kind == u"folder")
            QVERIFY(S_ISDIR(st.st_mode));
        else
            QVERIFY(S_ISLNK(st.st_mode));
        QVERIFY(QFileInfo(QStringLiteral("/dev/null")).exists());
    }

    void writeFileAtomicallyRefusesALinkAtThePath() {
        const QString victim = m_tmp->filePath(QStringLiteral("bashrc"));
        put(victim, "alias ll='ls -l'\n");
        const QString json = m_tmp->filePath(QStringLiteral("rows.json"));
        QVERIFY(QFile::link(victim, json));
        QVERIFY_THROWS_EXCEPTION(FileError, writeFileAtomically(json, "[]"));
        QCOMPARE(readAll(victim), QByteArray("alias ll='ls -l'\n"));
        QVERIFY(QFileInfo(json).isSymLink());
    }

    // The cron case: root writes into a sticky, world-writable folder where another user
    // planted links and files.
    void rootRefusesLinksAndFilesPlantedByAnotherUser() {
        if (!isRoot())
            QSKIP("needs root to play a second user");
        const QString dir = m_tmp->filePath(QStringLiteral("sticky"));
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 01777), 0);
        const QString rootOnly = m_tmp->filePath(QStringLiteral("shadow"));
        put(rootOnly, "root:secret");
        QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0600), 0);

        const QString link = dir + QStringLiteral("/verso.pdf");
        QVERIFY(QFile::link(rootOnly, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), kOtherUid, kOtherUid), 0);
        const QString theirs = dir + QStringLiteral("/AnteMortem.pdf");
        put(theirs, "their own report");
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), kOtherUid, kOtherUid), 0);

        const Folder folder = Folder::open(dir);
        QVERIFY_THROWS_EXCEPTION(FileError, folder.writeFile(QStringLiteral("verso.pdf"), "x"));
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 folder.writeFile(QStringLiteral("AnteMortem.pdf"), "x"));
        QCOMPARE(readAll(rootOnly), QByteArray("root:secret"));
        QCOMPARE(readAll(theirs), QByteArray("their own report"));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void privateFolderIsMadeClosed() {
        const Folder folder = Folder::openPrivate();
        QCOMPARE(folder.path(),
                 QDir(m_tmp->path()).filePath(QStringLiteral("korva-%1").arg(::geteuid())));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder.path()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(privateTempDir(), folder.path());
    }

    // A private folder found open to others is refused as it is: not chmod-ed, its
    // contents (links planted in it) left alone, nothing written.
    void privateFolderFoundOpenIsRefusedUntouched() {
        const QString path =
            QDir(m_tmp->path()).filePath(QStringLiteral("korva-%1").arg(::geteuid()));
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        const QString victim = m_tmp->filePath(QStringLiteral("victim"));
        put(victim, "mine");
        QVERIFY(QFile::link(victim, path + QStringLiteral("/AnteMortem.pdf")));

        try {
            Folder::openPrivate();
            QFAIL("an open private folder was accepted");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("0777")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(FileError, privateTempDir());
        QVERIFY_THROWS_EXCEPTION(FileError, writeViewerCopy(QStringLiteral("a.pdf"), "x"));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0777));
        QCOMPARE(readAll(victim), QByteArray("mine"));
        QCOMPARE(entries(path), QStringList{QStringLiteral("AnteMortem.pdf")});
    }

    void privateFolderThatIsALinkOrForeignIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to a folder") << "link";
        QTest::newRow("a plain file") << "file";
        QTest::newRow("another user's folder") << "foreign";
    }
    void privateFolderThatIsALinkOrForeignIsRefused() {
        QFETCH(QString, kind);
        const QString path =
            QDir(m_tmp->path()).filePath(QStringLiteral("korva-%1").arg(::geteuid()));
        const QString elsewhere = m_tmp->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        if (kind == u"link") {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (kind == u"file") {
            put(path, "");
        } else {
            if (!isRoot())
                QSKIP("needs root to make another user's folder");
            QVERIFY(QDir().mkpath(path));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid), 0);
        }
        QVERIFY_THROWS_EXCEPTION(FileError, Folder::openPrivate());
        QVERIFY(entries(elsewhere).isEmpty());
    }

    void fullDiskNamesTheCauseAndKeepsTheOldFile() {
        if (!isRoot())
            QSKIP("needs root to mount a small file system");
        const QString dir = m_tmp->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(dir));
        const QByteArray d = QFile::encodeName(dir);
        if (::mount("tmpfs", d.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a tmpfs here");
        const auto unmount = qScopeGuard([&] { ::umount(d.constData()); });
        const Folder folder = Folder::open(dir);
        folder.writeFile(QStringLiteral("AnteMortem.pdf"), "the previous report");
        try {
            folder.writeFile(QStringLiteral("AnteMortem.pdf"), QByteArray(256 * 1024, 'x'));
            QFAIL("a write larger than the disk succeeded");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("não há espaço livre no disco")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("AnteMortem.pdf")),
                     qPrintable(e.message()));
        }
        QCOMPARE(readAll(folder.filePath(QStringLiteral("AnteMortem.pdf"))),
                 QByteArray("the previous report"));
        QCOMPARE(entries(dir), QStringList{QStringLiteral("AnteMortem.pdf")});
    }

    void viewerCopiesAreTheirOwnAndOldOnesGo() {
        const QString first = writeViewerCopy(QStringLiteral("AnteMortem.pdf"), "run one");
        const QString second = writeViewerCopy(QStringLiteral("AnteMortem.pdf"), "run two");
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("AnteMortem.pdf"));
        QCOMPARE(readAll(first), QByteArray("run one"));
        QCOMPARE(readAll(second), QByteArray("run two"));

        // A run folder older than a day is removed by the next copy; a link planted beside
        // it, and its target, are left alone.
        const QString oldRun = QFileInfo(first).absolutePath();
        const QString victim = m_tmp->filePath(QStringLiteral("victim"));
        put(victim, "keep");
        const QString planted = QFileInfo(oldRun).absolutePath() + QStringLiteral("/aberto-link");
        QVERIFY(QFile::link(m_tmp->path(), planted));
        const struct timespec old[2] = {{0, 0}, {::time(nullptr) - 2 * 24 * 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(oldRun).constData(), old, 0), 0);
        writeViewerCopy(QStringLiteral("AnteMortem.pdf"), "run three");
        QVERIFY(!QFileInfo::exists(oldRun));
        QCOMPARE(readAll(second), QByteArray("run two"));
        QVERIFY(QFileInfo(planted).isSymLink());
        QCOMPARE(readAll(victim), QByteArray("keep"));
    }

    void folderLockKeepsASecondWriterWaiting() {
        const Folder folder = Folder::open(m_tmp->filePath(QStringLiteral("locked")));
        std::atomic<bool> secondHasIt{false};
        auto first = std::make_unique<FolderLock>(folder);
        QThread* other = QThread::create([&] {
            const FolderLock second(folder);
            secondHasIt = true;
        });
        other->start();
        QTest::qWait(150);
        QVERIFY(!secondHasIt);
        first.reset();
        QVERIFY(other->wait(5000));
        QVERIFY(secondHasIt);
        delete other;
    }

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QByteArray m_savedTmp;
};

QTEST_GUILESS_MAIN(tst_Files)
#include "tst_files.moc"
