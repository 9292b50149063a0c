#pragma once
// Writing files where somebody else may also write: the private per-user folder, a folder the
// user names (possibly shared, sticky, world-writable), and a lock for runs that share one.
//
// A Folder is opened once and every write works relative to its descriptor: the data goes
// to a new, randomly named file created with O_EXCL|O_NOFOLLOW, is flushed to disk, and is
// renamed over the final name with renameat(). The final name is refused (FileError,
// nothing written or replaced) when it is a symbolic link, anything but a regular file, or
// a file of another user. The check cannot be raced into harm: rename() replaces the
// directory entry itself and never writes through a link, so a link swapped in after the
// check is replaced, not followed.
//
// All messages are in Portuguese and name the cause (no space left, permission denied...).

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace korva::platform {

// A file or folder could not be written, or was refused for safety. what() is UTF-8.
class FileError : public Error {
public:
    explicit FileError(const QString& message)
        : Error(message) {}
};

// The cause of a failed system call as a Portuguese phrase ("não há espaço livre no disco").
QString systemErrorText(int error);

class Folder {
public:
    // Opens the folder at `path`, making it (and missing parents) first when `create` is
    // set. The path is walked one name at a time from the root, each folder opened relative
    // to the one before, so what is checked is what is opened. A symbolic link on the way is
    // followed (the caller chose that path), except where the rule of protected links
    // applies, whatever the kernel's setting: a link inside a sticky folder that everybody
    // may write (/tmp) is followed only when it belongs to this user or to that folder's
    // owner; another user's link there is refused (FileError), as it could point this run
    // at the victim's folder. Throws FileError, with the cause, when the folder cannot be
    // made or opened or is not a folder.
    static Folder open(const QString& path, bool create = true);

    // The user's private working folder under the system temp location, "korva-<uid>":
    // made with mode 0700 when missing. An existing one must be a real folder (not a link),
    // owned by this user and closed to everybody else; otherwise it is refused with a
    // message saying what to fix, never tidied and used.
    static Folder openPrivate();

    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    const QString& path() const { return m_path; }
    QString filePath(const QString& name) const;
    int descriptor() const { return m_fd; }

    // Writes `data` to the file `name` (a plain name, no '/') through a new file renamed
    // into place; see the header comment for what is refused. Throws FileError.
    void writeFile(const QString& name, const QByteArray& data) const;

    // Throws the FileError writeFile() would throw for what `name` holds now, so that a run
    // can refuse before it writes anything. writeFile() checks again itself.
    void checkReplaceable(const QString& name) const;

    // Opens the folder `name` inside this one, made with mode 0700 when missing, never
    // through a link. Throws FileError.
    Folder subfolder(const QString& name) const;

    // Removes the folders inside this one whose names begin with `prefix` and that were
    // last changed more than `age` ago, with the regular files directly inside them. Meant
    // for the library's own per-run folders in the private folder; anything else found
    // there (a link, a nested folder) is left alone. Never throws.
    void removeOldSubfolders(const QString& prefix, std::chrono::seconds age) const;

private:
    Folder(int fd, QString path);
    int m_fd = -1;
    QString m_path;
};

// An exclusive lock on a folder, held while the object lives: runs that write a set of files
// into one folder take it so that their sets never mix.
//
// The lock is taken on the lock file ".korva.lock" inside the folder (flock), made 0600 by
// the first run and refused when it is anything but this user's regular file: another user
// cannot open it, so cannot hold it (a lock on the folder itself could be held by anyone who
// may read the folder, and hang every run). The lock covers only the short time a set is
// written (writeFileSet), so a run that finds it held waits at most `wait` for it, then
// throws FileError saying the folder is in use by another run.
class FolderLock {
public:
    static constexpr std::chrono::milliseconds kDefaultWait{15000};
    static constexpr const char* kLockFileName = ".korva.lock";

    explicit FolderLock(const Folder& folder, std::chrono::milliseconds wait = kDefaultWait);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    int m_fd = -1;
};

// One file of a set: a plain name inside a folder, and its bytes.
struct FileToWrite {
    const Folder* folder;
    QString name;
    QByteArray data;
};

// Writes a set of files so that a folder never shows files of two runs, whatever stops a
// run. `home` is the folder of the set's main files; the others may be elsewhere.
//   0. Checks every name (checkReplaceable), so that a refusal leaves the folder untouched.
//   1. Takes home's FolderLock. Under it, first completes what a run killed in step 5 left
//      (its journal), then removes the temporary files that killed runs left in home, and
//      those of the set's names older than ten minutes in the set's other folders.
//   2. Checks every name again, under the lock.
//   3. Writes each file to a new temporary name beside its final name and flushes it.
//   4. Records the renames to come in the journal ".korva.journal" in home, flushed.
//   5. Renames each temporary file over its final name, with the termination signals
//      (SIGTERM, SIGINT, SIGHUP, SIGQUIT) held back meanwhile and delivered afterwards, then
//      removes the journal.
// A failure before 5 (a full disk, a refused name) removes the run's temporary files and
// leaves the previous set as it was; a run stopped before 5 leaves the previous set too, and
// its temporary files go with the next run. Only a SIGKILL can land inside 5: it leaves the
// journal, and the next run completes the renames before anything else. Throws FileError.
void writeFileSet(const Folder& home, const std::vector<FileToWrite>& files,
                  std::chrono::milliseconds lockWait = FolderLock::kDefaultWait);

namespace detail {
// The steps of writeFileSet, for tests that stop a run at each of them: after the lock and
// the clean-up; after `count` temporary files; after the journal; after `count` renames.
enum class SetStep { Locked, Temporary, Journal, Renamed };
using SetStepHook = void (*)(SetStep step, int count);
// Called at each step when set (nullptr: none). Not for the programs: tests only.
void setFileSetHook(SetStepHook hook);
} // namespace detail

// checkReplaceable() for a path: its folder must exist, and what the path holds now must be
// replaceable. Throws FileError.
void checkWritable(const QString& path);

// Qt wants a private runtime folder (XDG_RUNTIME_DIR) and complains on the error output when
// none is set, as under cron or a plain shell. When it is not set, this points it at the
// folder "runtime" inside the private folder, made 0700. Call before the application object
// is made. Leaves things as they are (and Qt to complain) when the private folder is refused.
void prepareRuntimeFolder();

// Writes `data` into a new per-run folder inside the private folder under the name
// `fileName`, for a program that opens the file later (a viewer): no later run replaces it.
// Per-run folders older than a day are removed first. Returns the file's path.
QString writeViewerCopy(const QString& fileName, const QByteArray& data);

} // namespace korva::platform
