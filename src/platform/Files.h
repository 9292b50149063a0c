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
    // set. A link naming the folder itself is followed: the caller chose that path. Throws
    // FileError when it cannot be opened or is not a folder.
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

// An exclusive lock on a folder, held while the object lives. Runs that write a set of files
// into one folder take it so that their sets never mix. It waits for another holder; it is
// an advisory lock on the folder itself (flock), so it leaves no file behind.
class FolderLock {
public:
    explicit FolderLock(const Folder& folder);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    int m_fd = -1;
};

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
