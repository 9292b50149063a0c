#include "Platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <dlfcn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::platform {

namespace {
FileOpener& opener() {
    static FileOpener o;
    return o;
}
} // namespace

bool openWithDesktop(const QString& path) {
    if (opener())
        return opener()(path);
    // A program chosen by the deployment, started without a shell with the file as its
    // only argument.
    const QString command = qEnvironmentVariable("KORVA_OPEN_COMMAND");
    if (!command.isEmpty())
        return QProcess::startDetached(command, {path});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

FileOpener setFileOpener(FileOpener o) {
    FileOpener previous = std::move(opener());
    opener() = std::move(o);
    return previous;
}

QString privateTempDir() {
    const QString base = QDir::tempPath();
    const QString dir = base + QStringLiteral("/korva-") + QString::number(getuid());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Não foi possível criar a pasta temporária " + dir.toStdString());
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        throw std::runtime_error("A pasta temporária " + dir.toStdString() +
                                 " não pertence a este usuário.");
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw std::runtime_error("Não foi possível proteger a pasta temporária " +
                                 dir.toStdString());
    return dir;
}

void writeFileAtomically(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw std::runtime_error("Não foi possível gravar o arquivo " + path.toStdString() + ": " +
                                 f.errorString().toStdString());
}

bool libraryLoads(const QString& fileName) {
    void* handle = ::dlopen(QFile::encodeName(fileName).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

QString executableDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString commonDataDir() {
    // A deployment may name the folder; tests point it at a scratch folder.
    if (qEnvironmentVariableIsSet("KORVA_COMMON_DATA_DIR"))
        return qEnvironmentVariable("KORVA_COMMON_DATA_DIR");
    // The last generic data location is the machine-wide one (/usr/share); the one before
    // it is for locally installed data (/usr/local/share), which is where a program puts
    // files of its own.
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (dirs.size() >= 2)
        return dirs.at(dirs.size() - 2);
    return QStringLiteral("/usr/local/share");
}

} // namespace korva::platform
