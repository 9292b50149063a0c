// Writing files where others may also write: planted links and foreign files are refused
// and left as they were, the private folder is refused when it is not private, a full disk
// says so, and the folder lock keeps two writers apart.

#include "platform/Files.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korva::platform;

namespace {

// Giving a file to this user needs root, so the tests that use it skip themselves when run by
// anybody else.
constexpr uid_t kOtherUid = 65534; // nobody

// A file that cannot be opened gives a marker instead of empty bytes, so that a missing file
// cannot pass for an empty one in a comparison.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Sets up a file by plain means, not through the routines under test. It returns nothing because
// the check macros return from the function they stand in; a failure here is recorded, but the
// calling test goes on.
void put(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

// Names in the folder other than the expected ones: leftovers of a failed write.
QStringList entries(const QString& folder) {
    // Hidden is needed to see names starting with a dot, such as the lock file, and System to see
    // pipes and dangling links. Without them a leftover or a planted entry could go unnoticed. The
    // result is sorted by name, so expected lists must be written in that order.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The effective user is what the kernel checks permissions against, and also what the private
// folder's name is built from.
bool isRoot() {
    return ::geteuid() == 0;
}

} // namespace

// Each test plays in its own temporary folder, which is also TMPDIR for its duration, so the
// private folder is made in there as well. Refusals are checked from two sides: the FileError
// raised, and the files and links found unchanged afterwards. Sets of files are written by a child
// process, since a run killed halfway cannot be the test itself.
class tst_Files : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        // The old value is kept before it is replaced. The temporary folder above was still made
        // under the old TMPDIR, so the folders of successive tests do not nest.
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
    }
    void cleanup() {
        // Restored first, so that the next init() does not look for a temporary place inside a
        // folder that is about to be deleted. A TMPDIR that was unset comes back empty, which Qt
        // treats the same way.
        qputenv("TMPDIR", m_savedTmp);
        m_tmp.reset();
    }

    void writesAndReplacesOwnFileLeavingNothingElse() {
        const QString dir = m_tmp->filePath(QStringLiteral("out"));
        // The folder does not exist yet; open makes it.
        const Folder folder = Folder::open(dir);
        folder.writeFile(QStringLiteral("AnteMortem.pdf"), "first");
        folder.writeFile(QStringLiteral("AnteMortem.pdf"), "second");
        QCOMPARE(readAll(folder.filePath(QStringLiteral("AnteMortem.pdf"))), QByteArray("second"));
        // One name after two writes: the replacement left no temporary file, and a single
        // writeFile leaves no lock file either.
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
    // The same steps for every kind: something other than a plain file stands at the target name,
    // the write must fail with a message naming it, and the entry and whatever it points to must
    // be as before.
    void refusesWhatIsNotOurRegularFile() {
        QFETCH(QString, kind);
        const QString dir = m_tmp->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(dir));
        const QString victim = m_tmp->filePath(QStringLiteral("victim.txt"));
        put(victim, "the victim's own text");
        const QString target = dir + QStringLiteral("/relatorio.pdf");
        const QByteArray t = QFile::encodeName(target);
        // QFile::link takes what the link points to first and the link's own name second. The
        // dangling link points to a name that does not exist, which a write through the link would
        // create. The pipe has no reader, so a plain open for writing would wait instead of
        // failing.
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
        // Listed after the planting, so that a temporary file left by the refused write shows as a
        // difference.
        const QStringList before = entries(dir);

        try {
            Folder::open(dir).writeFile(QStringLiteral("relatorio.pdf"), "report");
            // QFAIL returns from the test, so reaching it ends the run as failed. The try block is
            // written out, here and below, because the message is examined too.
            QFAIL("the write was not refused");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("relatorio.pdf")),
                     qPrintable(e.message()));
        }
        QCOMPARE(readAll(victim), QByteArray("the victim's own text"));
        QVERIFY(!QFile::exists(m_tmp->filePath(QStringLiteral("created-by-us"))));
        QCOMPARE(entries(dir), before);
        // lstat describes the entry itself. stat would follow the link to its target, and fail on
        // the dangling one. The last branch covers all three kinds of link.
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
        // Passes only if a FileError is thrown; the link must then still be a link, neither
        // followed nor replaced by a new file.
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
        // The leading 1 is the sticky bit: everybody may create names here, but only a name's
        // owner, the folder's owner or root may remove or rename them. Set with chmod because the
        // mode mkpath gives depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 01777), 0);
        const QString rootOnly = m_tmp->filePath(QStringLiteral("shadow"));
        put(rootOnly, "root:secret");
        QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0600), 0);

        const QString link = dir + QStringLiteral("/verso.pdf");
        QVERIFY(QFile::link(rootOnly, link));
        // lchown changes the owner of the link itself. chown would follow it and hand over the
        // root-only file instead.
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), kOtherUid, kOtherUid), 0);
        const QString theirs = dir + QStringLiteral("/AnteMortem.pdf");
        put(theirs, "their own report");
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), kOtherUid, kOtherUid), 0);

        const Folder folder = Folder::open(dir);
        // Root has the permission to write to both targets, so no error from the kernel can be
        // counted on to stop this; the refusal has to come from the routine's own look at what
        // stands at the name.
        QVERIFY_THROWS_EXCEPTION(FileError, folder.writeFile(QStringLiteral("verso.pdf"), "x"));
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 folder.writeFile(QStringLiteral("AnteMortem.pdf"), "x"));
        QCOMPARE(readAll(rootOnly), QByteArray("root:secret"));
        QCOMPARE(readAll(theirs), QByteArray("their own report"));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void privateFolderIsMadeClosed() {
        const Folder folder = Folder::openPrivate();
        // The name carries the effective user id, so two users sharing one TMPDIR get separate
        // folders.
        QCOMPARE(folder.path(),
                 QDir(m_tmp->path()).filePath(QStringLiteral("korva-%1").arg(::geteuid())));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder.path()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky, so the mode must be 0700 exactly.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(privateTempDir(), folder.path());
    }

    // A private folder found open to others is refused as it is: not chmod-ed, its
    // contents (links planted in it) left alone, nothing written.
    void privateFolderFoundOpenIsRefusedUntouched() {
        const QString path =
            QDir(m_tmp->path()).filePath(QStringLiteral("korva-%1").arg(::geteuid()));
        QVERIFY(QDir().mkpath(path));
        // chmod is not subject to the umask, so the folder is really open to everybody, whatever
        // umask the test runs under.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        const QString victim = m_tmp->filePath(QStringLiteral("victim"));
        put(victim, "mine");
        QVERIFY(QFile::link(victim, path + QStringLiteral("/AnteMortem.pdf")));

        try {
            Folder::openPrivate();
            QFAIL("an open private folder was accepted");
        } catch (const FileError& e) {
            // The message must give the mode that was found and the path, so that the person
            // reading it can see what to put right.
            QVERIFY2(e.message().contains(QStringLiteral("0777")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // The two other ways into the private folder must refuse it as well, not fall back to
        // another place.
        QVERIFY_THROWS_EXCEPTION(FileError, privateTempDir());
        QVERIFY_THROWS_EXCEPTION(FileError, writeViewerCopy(QStringLiteral("a.pdf"), "x"));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // Mode and contents are checked after all three attempts, so a repair or a stray file by
        // any of them would show.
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
        // The link's target belongs to the caller and has the right mode. A check that followed
        // the link would find nothing wrong, so the refusal must come from the entry being a link.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        if (kind == u"link") {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (kind == u"file") {
            put(path, "");
        } else {
            if (!isRoot())
                QSKIP("needs root to make another user's folder");
            QVERIFY(QDir().mkpath(path));
            // The mode is right here, so ownership is the one thing left to refuse.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid), 0);
        }
        QVERIFY_THROWS_EXCEPTION(FileError, Folder::openPrivate());
        // Has its weight in the link case, where files written through the link would land in this
        // folder.
        QVERIFY(entries(elsewhere).isEmpty());
    }

    void fullDiskNamesTheCauseAndKeepsTheOldFile() {
        if (!isRoot())
            QSKIP("needs root to mount a small file system");
        const QString dir = m_tmp->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(dir));
        const QByteArray d = QFile::encodeName(dir);
        // Even root may be denied a mount, for instance in a container; the test is then skipped,
        // not failed.
        if (::mount("tmpfs", d.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a tmpfs here");
        // Declared before folder, so it runs after folder is destroyed: a file system with a
        // descriptor still open on it cannot be unmounted. It also runs when a check returns
        // early, and before cleanup() deletes the temporary folder.
        const auto unmount = qScopeGuard([&] { ::umount(d.constData()); });
        const Folder folder = Folder::open(dir);
        folder.writeFile(QStringLiteral("AnteMortem.pdf"), "the previous report");
        try {
            // 256 KiB against a disk of 64 KiB: the write has to run out of space partway, after
            // the small first report has fitted.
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
        // What had been written of the large file must be gone too, or it would go on filling the
        // disk.
        QCOMPARE(entries(dir), QStringList{QStringLiteral("AnteMortem.pdf")});
    }

    void viewerCopiesAreTheirOwnAndOldOnesGo() {
        const QString first = writeViewerCopy(QStringLiteral("AnteMortem.pdf"), "run one");
        const QString second = writeViewerCopy(QStringLiteral("AnteMortem.pdf"), "run two");
        // Both copies have the same file name and differ in their folder, so a viewer shows the
        // plain name while an earlier copy it has open stays as it was.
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
        // The link leads to the test's whole temporary folder. A removal that followed it would
        // delete the victim file and everything else the test uses.
        QVERIFY(QFile::link(m_tmp->path(), planted));
        // The first entry is the access time, the second the modification time, set two days back
        // and so past the limit of one day.
        const struct timespec old[2] = {{0, 0}, {::time(nullptr) - 2 * 24 * 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(oldRun).constData(), old, 0), 0);
        // The third copy is what triggers the removal. The second run's folder is recent and must
        // survive it.
        writeViewerCopy(QStringLiteral("AnteMortem.pdf"), "run three");
        QVERIFY(!QFileInfo::exists(oldRun));
        QCOMPARE(readAll(second), QByteArray("run two"));
        QVERIFY(QFileInfo(planted).isSymLink());
        QCOMPARE(readAll(victim), QByteArray("keep"));
    }

    void folderLockKeepsASecondWriterWaiting() {
        const Folder folder = Folder::open(m_tmp->filePath(QStringLiteral("locked")));
        std::atomic<bool> secondHasIt{false};
        // Held by pointer so that the lock can be released in the middle of the test, by reset(),
        // while the other thread is waiting.
        auto first = std::make_unique<FolderLock>(folder);
        QThread* other = QThread::create([&] {
            const FolderLock second(folder);
            secondHasIt = true;
        });
        other->start();
        // Time for the other thread to start and reach the lock; while the first is held, its
        // constructor must not return.
        QTest::qWait(150);
        QVERIFY(!secondHasIt);
        first.reset();
        // Waiting for the thread to end comes before the delete: destroying a QThread that is
        // still running aborts the program.
        QVERIFY(other->wait(5000));
        QVERIFY(secondHasIt);
        delete other;
    }

    // A run stopped at any step of its write, by a SIGKILL, leaves a folder that the next run
    // brings back to one run's whole set before anything else, and leaves no temporary file
    // after it.
    void aSetKilledAtAnyStepIsOneRunsSetAfterwards_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("setAfter"); // the set the next run finds, once recovered
        // The journal is the turning point. A run killed before it was written leaves the old set
        // in force, however many new files were ready; from the journal on, the next run completes
        // the new set. The count is the number of files written or renamed when the kill comes.
        QTest::newRow("holding the lock") << "locked" << 0 << "first";
        QTest::newRow("one file written") << "temporary" << 1 << "first";
        QTest::newRow("every file written") << "temporary" << 3 << "first";
        QTest::newRow("the journal written") << "journal" << 0 << "second";
        QTest::newRow("one file renamed") << "renamed" << 1 << "second";
        QTest::newRow("two files renamed") << "renamed" << 2 << "second";
        QTest::newRow("every file renamed") << "renamed" << 3 << "second";
    }
    void aSetKilledAtAnyStepIsOneRunsSetAfterwards() {
        QFETCH(QString, step);
        QFETCH(int, count);
        QFETCH(QString, setAfter);
        const QString dir = m_tmp->filePath(QStringLiteral("out"));
        QCOMPARE(writer({dir, QStringLiteral("first")}), 0);
        QCOMPARE(set(dir), setOf(QStringLiteral("first")));

        // -1 means the writer was killed. A 0 would mean that the chosen step and count were never
        // reached and the run completed, which would make the checks below meaningless.
        QCOMPARE(writer({dir, QStringLiteral("second"), step, QString::number(count)}), -1);
        // After the journal or some renames the folder may hold files of both runs, so its state
        // is not examined until a run has recovered it.
        if (step != u"renamed" && step != u"journal") {
            // Stopped before its renames: the previous set is there as it was.
            QCOMPARE(set(dir), setOf(QStringLiteral("first")));
        }
        // The next run recovers first (stopped here right after it, to look).
        QCOMPARE(
            writer({dir, QStringLiteral("third"), QStringLiteral("locked"), QStringLiteral("0")}),
            -1);
        // The third run was killed before writing anything of its own, so its tag must not appear:
        // the set is wholly the first run's or wholly the second's.
        QCOMPARE(set(dir), setOf(setAfter));
        // Neither a journal nor temporary files of the killed run remain; the lock file does, as
        // part of the normal state.
        QCOMPARE(entries(dir), kSetEntries);
        // And a whole run after it.
        QCOMPARE(writer({dir, QStringLiteral("fourth")}), 0);
        QCOMPARE(set(dir), setOf(QStringLiteral("fourth")));
        QCOMPARE(entries(dir), kSetEntries);
    }

    void aFullDiskLeavesThePreviousSetWhole() {
        if (!isRoot())
            QSKIP("needs root to mount a small file system");
        const QString dir = m_tmp->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(dir));
        const QByteArray d = QFile::encodeName(dir);
        if (::mount("tmpfs", d.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a tmpfs here");
        const auto unmount = qScopeGuard([&] { ::umount(d.constData()); });
        // Written by a child process that has ended by the next line, so its lock is free when
        // writeFileSet runs here.
        QCOMPARE(writer({dir, QStringLiteral("first")}), 0);
        const Folder folder = Folder::open(dir);
        // The large file comes last, so two files of the set can be made ready before space runs
        // out; even then none of the old three may be replaced. The entries hold pointers to
        // folder, which must outlive them.
        const std::vector<FileToWrite> big{
            {&folder, QStringLiteral("relatorio.pdf"), "small"},
            {&folder, QStringLiteral("verso.pdf"), "small"},
            {&folder, QStringLiteral("AnteMortem.pdf"), QByteArray(256 * 1024, 'x')},
        };
        try {
            writeFileSet(folder, big);
            QFAIL("a set larger than the disk was written");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("não há espaço livre no disco")),
                     qPrintable(e.message()));
        }
        QCOMPARE(set(dir), setOf(QStringLiteral("first")));
        QCOMPARE(entries(dir), kSetEntries);
    }

    void aHeldLockIsAClearErrorAfterItsWait() {
        const Folder folder = Folder::open(m_tmp->filePath(QStringLiteral("busy")));
        // Both locks are taken in the same process and thread, so the second can never get its
        // turn. It must give up after its 100 ms instead of waiting for ever.
        const FolderLock holder(folder);
        try {
            const FolderLock second(folder, std::chrono::milliseconds(100));
            QFAIL("a held lock was taken");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("está em uso por outra execução")),
                     qPrintable(e.message()));
        }
    }

    // Anyone who may read a folder can flock it: that lock is not the one runs take, so it
    // holds nobody up; the lock file itself is for its owner alone.
    void aLockOnTheFolderItselfHoldsNobodyUp() {
        const Folder folder = Folder::open(m_tmp->filePath(QStringLiteral("shared")));
        const int other = ::open(QFile::encodeName(folder.path()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(other >= 0);
        const auto release = qScopeGuard([other] { ::close(other); });
        // An exclusive flock needs no write permission, so a read-only descriptor is enough to
        // take it. Closing the descriptor releases it.
        QCOMPARE(::flock(other, LOCK_EX), 0);
        // A wait of zero means the lock must be had at the first attempt. If the flock above stood
        // in its way, the constructor would throw and the test would fail.
        const FolderLock lock(folder, std::chrono::milliseconds(0));
        struct stat st {};
        QCOMPARE(
            ::stat(QFile::encodeName(folder.filePath(QStringLiteral(".korva.lock"))).constData(),
                   &st),
            0);
        // No rights for group or others, so other ordinary users cannot open the lock file and
        // hold a lock on it.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    void aLockFileThatIsNotOursIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link") << "link";
        QTest::newRow("another user's file") << "foreign";
    }
    void aLockFileThatIsNotOursIsRefused() {
        QFETCH(QString, kind);
        const QString dir = m_tmp->filePath(QStringLiteral("planted"));
        QVERIFY(QDir().mkpath(dir));
        const QString lockFile = dir + QStringLiteral("/.korva.lock");
        const QString victim = m_tmp->filePath(QStringLiteral("victim"));
        put(victim, "keep");
        if (kind == u"link") {
            QVERIFY(QFile::link(victim, lockFile));
        } else {
            if (!isRoot())
                QSKIP("needs root to make another user's file");
            put(lockFile, "");
            QCOMPARE(::chown(QFile::encodeName(lockFile).constData(), kOtherUid, kOtherUid), 0);
        }
        const Folder folder = Folder::open(dir);
        // With no wait allowed, nobody else is holding the lock: the error comes from what the
        // lock file is, not from its being busy.
        QVERIFY_THROWS_EXCEPTION(FileError, FolderLock(folder, std::chrono::milliseconds(0)));
        QCOMPARE(readAll(victim), QByteArray("keep"));
    }

    // The rule of protected links, whatever the kernel's setting: in a sticky folder that
    // everybody may write, another user's link is not followed.
    void folderLinksInASharedFolder_data() {
        // The four rows vary one condition at a time. The link is refused when the folder is
        // sticky and shared and the link belongs neither to the caller nor to the folder's owner;
        // changing any one of these lets it be followed.
        QTest::addColumn<QString>("linkOwner"); // me, other, folder owner
        QTest::addColumn<int>("sharedMode");
        QTest::addColumn<bool>("followed");
        QTest::newRow("another user's link in a sticky shared folder") << "other" << 01777 << false;
        QTest::newRow("my own link there") << "me" << 01777 << true;
        QTest::newRow("the shared folder's owner's link") << "owner" << 01777 << true;
        QTest::newRow("another user's link in a folder without the sticky bit")
            << "other" << 0777 << true;
    }
    void folderLinksInASharedFolder() {
        QFETCH(QString, linkOwner);
        QFETCH(int, sharedMode);
        QFETCH(bool, followed);
        // Applies to every row, including the caller's own link, because "me" stands for root here
        // and the others need a change of owner.
        if (!isRoot())
            QSKIP("needs root to make another user's link");
        const QString shared = m_tmp->filePath(QStringLiteral("shared"));
        const QString victim = m_tmp->filePath(QStringLiteral("reports"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(QDir().mkpath(victim));
        const QByteArray sharedName = QFile::encodeName(shared);
        QCOMPARE(::chmod(sharedName.constData(), static_cast<mode_t>(sharedMode)), 0);
        // Folder and link then belong to the same other user, which is the case where the link is
        // accepted although it is not the caller's.
        if (linkOwner == u"owner")
            QCOMPARE(::chown(sharedName.constData(), kOtherUid, kOtherUid), 0);
        const QString link = shared + QStringLiteral("/am");
        QVERIFY(QFile::link(victim, link));
        if (linkOwner != u"me")
            QCOMPARE(::lchown(QFile::encodeName(link).constData(), kOtherUid, kOtherUid), 0);
        put(victim + QStringLiteral("/AnteMortem.pdf"), "the victim's report");
        // The link is followed: the file written through it must turn up in the target folder. The
        // return keeps these rows out of the refusal checks below.
        if (followed) {
            const Folder folder = Folder::open(link);
            folder.writeFile(QStringLiteral("verso.pdf"), "x");
            QVERIFY(QFileInfo::exists(victim + QStringLiteral("/verso.pdf")));
            return;
        }
        try {
            // The trailing "/." makes the link a middle name of the path instead of the last one.
            // Refusing to follow links at the last name alone would miss it, so both spellings are
            // tried.
            Folder::open(link + QStringLiteral("/."));
            QFAIL("another user's link in a shared folder was followed");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("link simbólico de outro usuário")),
                     qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(FileError, Folder::open(link));
        QCOMPARE(readAll(victim + QStringLiteral("/AnteMortem.pdf")),
                 QByteArray("the victim's report"));
        QCOMPARE(entries(victim), QStringList{QStringLiteral("AnteMortem.pdf")});
    }

    void folderCreationNamesTheCause() {
        const QString file = m_tmp->filePath(QStringLiteral("a-file"));
        put(file, "");
        try {
            Folder::open(file + QStringLiteral("/sub/folder"));
            QFAIL("a folder was made under a file");
        } catch (const FileError& e) {
            QVERIFY2(
                e.message().contains(QStringLiteral("um dos nomes do caminho não é uma pasta")),
                qPrintable(e.message()));
        }
        // Made one name at a time, ".." as the kernel takes it.
        const Folder made = Folder::open(m_tmp->filePath(QStringLiteral("x/../y/z")));
        // If the path were tidied as text first, "x/.." would vanish and x would not be made.
        // Taken as the kernel does, x has to exist before ".." can lead back out of it, so both
        // folders must be there.
        QVERIFY(QFileInfo(m_tmp->filePath(QStringLiteral("y/z"))).isDir());
        QVERIFY(QFileInfo(m_tmp->filePath(QStringLiteral("x"))).isDir());
        made.writeFile(QStringLiteral("f"), "x");
        QVERIFY(QFileInfo::exists(m_tmp->filePath(QStringLiteral("y/z/f"))));
    }

    // Qt takes a TMPDIR that does not exist for the current folder: the private folder would
    // be made there.
    void aMissingTmpdirIsRefused() {
        const QString here = QDir::currentPath();
        const QString stray = QDir(here).filePath(QStringLiteral("korva-%1").arg(::geteuid()));
        // A folder of that name may already be in the current folder, so the test compares before
        // and after instead of asking for its absence.
        const bool strayBefore = QFileInfo::exists(stray);
        // cleanup() puts the old value back, also when the test fails.
        qputenv("TMPDIR", "/nonexistent/korva-test");
        try {
            Folder::openPrivate();
            QFAIL("a TMPDIR that does not exist was used");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("TMPDIR")), qPrintable(e.message()));
        }
        QCOMPARE(QFileInfo::exists(stray), strayBefore);
    }

private:
    // Runs the set writer; its exit code, or -1 when it was killed.
    static int writer(const QStringList& args) {
        QProcess p;
        // The writer's error messages go straight to the test's own error output, where they
        // explain an unexpected exit code.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(KORVA_FILESET_WRITER), args);
        if (!p.waitForFinished(60000)) {
            // kill() would make the process end by a signal, just as the kills under test do. The
            // separate -2 keeps a writer that hung or did not start from being counted as one that
            // killed itself. The second wait collects the ended process before p is destroyed.
            p.kill();
            p.waitForFinished();
            return -2;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // The three files' contents.
    static QStringList set(const QString& dir) {
        QStringList out;
        for (const char* name : {"relatorio.pdf", "verso.pdf", "AnteMortem.pdf"})
            out << QString::fromLatin1(readAll(dir + u'/' + QLatin1String(name)));
        return out;
    }
    // Must build the same text as fileset_writer does: the tag, a space and the file's name, such
    // as "first verso.pdf".
    static QStringList setOf(const QString& tag) {
        return {tag + QStringLiteral(" relatorio.pdf"), tag + QStringLiteral(" verso.pdf"),
                tag + QStringLiteral(" AnteMortem.pdf")};
    }
    // What a folder holds after a completed or recovered run, in the order entries() returns. The
    // lock file is expected to stay.
    const QStringList kSetEntries{QStringLiteral(".korva.lock"), QStringLiteral("AnteMortem.pdf"),
                                  QStringLiteral("relatorio.pdf"), QStringLiteral("verso.pdf")};

    // Replaced by init() and emptied by cleanup(), which deletes the folder with all a test left
    // in it; paths into it must not be kept from one test to the next.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QByteArray m_savedTmp;
};

// No widgets are used, so a plain QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(tst_Files)
#include "tst_files.moc"
