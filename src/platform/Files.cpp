#include "Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::platform {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString& what, int error) {
    throw FileError(QStringLiteral("%1: %2.").arg(what, systemErrorText(error)));
}

// A plain name inside a folder: no separator, not "." or "..", not empty.
void requirePlainName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') ||
        name.contains(QChar(0)))
        throw FileError(QStringLiteral("Nome de arquivo inválido: \"%1\".").arg(name));
}

// Writes all of data, retrying short writes and interruptions. Returns 0 or an errno.
int writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

QString temporaryName(const QString& name) {
    return QStringLiteral(".%1.%2~").arg(name).arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                   QLatin1Char('0'));
}

QString modeText(mode_t mode) {
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

} // namespace

QString systemErrorText(int error) {
    switch (error) {
    case ENOSPC:
        return QStringLiteral("não há espaço livre no disco");
    case EDQUOT:
        return QStringLiteral("a cota de disco do usuário se esgotou");
    case EACCES:
    case EPERM:
        return QStringLiteral("permissão negada");
    case EROFS:
        return QStringLiteral("o sistema de arquivos é somente leitura");
    case ENOENT:
        return QStringLiteral("a pasta ou o arquivo não existe");
    case ENOTDIR:
        return QStringLiteral("um dos nomes do caminho não é uma pasta");
    case EISDIR:
        return QStringLiteral("é uma pasta");
    case ELOOP:
        return QStringLiteral("é um link simbólico");
    case ENAMETOOLONG:
        return QStringLiteral("o nome é longo demais");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no dispositivo");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("arquivos abertos demais");
    case EFBIG:
        return QStringLiteral("o arquivo ficaria grande demais");
    case EEXIST:
        return QStringLiteral("já existe");
    case EBUSY:
        return QStringLiteral("o recurso está ocupado");
    default:
        return QStringLiteral("erro do sistema %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

Folder::Folder(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path)) {}

Folder::Folder(Folder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Folder::~Folder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Folder Folder::open(const QString& path, bool create) {
    if (path.isEmpty())
        throw FileError(QStringLiteral("Nenhuma pasta informada."));
    const QString absolute = QDir(path).absolutePath();
    if (create && !QDir().mkpath(absolute) && !QFileInfo(absolute).isDir())
        throw FileError(QStringLiteral("Não foi possível criar a pasta %1.").arg(native(absolute)));
    const int fd =
        ::open(QFile::encodeName(absolute).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Não foi possível abrir a pasta %1").arg(native(absolute)), errno);
    return Folder(fd, absolute);
}

Folder Folder::openPrivate() {
    const QString path =
        QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("korva-%1").arg(::geteuid()));
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("Não foi possível criar a pasta temporária %1").arg(native(path)),
             errno);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            throw FileError(QStringLiteral("A pasta temporária %1 não é uma pasta comum (é um link "
                                           "ou um arquivo). Por segurança ela não é usada: apague-"
                                           "a para que uma nova seja criada.")
                                .arg(native(path)));
        fail(QStringLiteral("Não foi possível abrir a pasta temporária %1").arg(native(path)),
             error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        fail(QStringLiteral("Não foi possível examinar a pasta temporária %1").arg(native(path)),
             error);
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        throw FileError(QStringLiteral("A pasta temporária %1 pertence a outro usuário (uid %2). "
                                       "Por segurança ela não é usada: peça ao administrador que a "
                                       "apague.")
                            .arg(native(path))
                            .arg(st.st_uid));
    }
    if ((st.st_mode & 0077) != 0) {
        ::close(fd);
        throw FileError(QStringLiteral("A pasta temporária %1 não é particular (permissões %2; "
                                       "o esperado é 0700). Por segurança ela não é usada: "
                                       "apague-a (rm -r %1) para que uma nova seja criada.")
                            .arg(native(path), modeText(st.st_mode)));
    }
    return Folder(fd, path);
}

QString Folder::filePath(const QString& name) const {
    return m_path + u'/' + name;
}

void Folder::writeFile(const QString& name, const QByteArray& data) const {
    requirePlainName(name);
    const QString target = native(filePath(name));
    const QByteArray finalName = QFile::encodeName(name);

    // A new file that nobody else can have prepared: exclusive creation, no link followed.
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tempName = QFile::encodeName(temporaryName(name));
        fd = ::openat(m_fd, tempName.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 16))
            fail(QStringLiteral("Não foi possível gravar o arquivo %1").arg(target), errno);
    }
    const auto discard = [&] { ::unlinkat(m_fd, tempName.constData(), 0); };

    int error = writeAll(fd, data);
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        discard();
        fail(QStringLiteral("Não foi possível gravar o arquivo %1").arg(target), error);
    }

    try {
        checkReplaceable(name);
    } catch (...) {
        discard();
        throw;
    }
    if (::renameat(m_fd, tempName.constData(), m_fd, finalName.constData()) != 0) {
        error = errno;
        discard();
        fail(QStringLiteral("Não foi possível gravar o arquivo %1").arg(target), error);
    }
}

void Folder::checkReplaceable(const QString& name) const {
    requirePlainName(name);
    const QString target = native(filePath(name));
    // What the name holds now may only be replaced when it is our own regular file.
    struct stat st {};
    if (::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        fail(QStringLiteral("Não foi possível examinar o arquivo %1").arg(target), errno);
    }
    QString refusal;
    if (S_ISLNK(st.st_mode))
        refusal = QStringLiteral("é um link simbólico");
    else if (!S_ISREG(st.st_mode))
        refusal = QStringLiteral("não é um arquivo comum");
    else if (st.st_uid != ::geteuid())
        refusal = QStringLiteral("pertence a outro usuário (uid %1)").arg(st.st_uid);
    if (!refusal.isEmpty())
        throw FileError(
            QStringLiteral("O arquivo %1 não foi substituído: %2.").arg(target, refusal));
}

Folder Folder::subfolder(const QString& name) const {
    requirePlainName(name);
    const QByteArray encoded = QFile::encodeName(name);
    if (::mkdirat(m_fd, encoded.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("Não foi possível criar a pasta %1").arg(native(filePath(name))),
             errno);
    const int fd =
        ::openat(m_fd, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Não foi possível abrir a pasta %1").arg(native(filePath(name))),
             errno);
    return Folder(fd, filePath(name));
}

void Folder::removeOldSubfolders(const QString& prefix, std::chrono::seconds age) const {
    const int listFd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    const QByteArray encodedPrefix = QFile::encodeName(prefix);
    const qint64 limit = QDateTime::currentSecsSinceEpoch() - age.count();
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, encodedPrefix.constData(),
                         static_cast<size_t>(encodedPrefix.size())) != 0)
            continue;
        struct stat st {};
        if (::fstatat(m_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtime > limit)
            continue;
        const int sub =
            ::openat(m_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        if (DIR* inner = ::fdopendir(sub)) {
            while (const dirent* file = ::readdir(inner)) {
                struct stat fst {};
                if (::fstatat(sub, file->d_name, &fst, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(fst.st_mode))
                    ::unlinkat(sub, file->d_name, 0);
            }
            ::closedir(inner);
        } else {
            ::close(sub);
        }
        // Fails, and leaves the folder, when anything else is still inside.
        ::unlinkat(m_fd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

FolderLock::FolderLock(const Folder& folder) {
    // A descriptor of its own, so that two locks of one process exclude each other too.
    m_fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        fail(QStringLiteral("Não foi possível abrir a pasta %1").arg(native(folder.path())), errno);
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        fail(QStringLiteral("Não foi possível reservar a pasta %1").arg(native(folder.path())),
             error);
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

void checkWritable(const QString& path) {
    const QFileInfo info(path);
    Folder::open(info.absolutePath(), false).checkReplaceable(info.fileName());
}

void prepareRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    try {
        const Folder runtime = Folder::openPrivate().subfolder(QStringLiteral("runtime"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    } catch (const FileError&) {
        // The report itself will refuse the private folder with its message.
    }
}

QString writeViewerCopy(const QString& fileName, const QByteArray& data) {
    const Folder privateFolder = Folder::openPrivate();
    const QString prefix = QStringLiteral("aberto-");
    privateFolder.removeOldSubfolders(prefix, std::chrono::hours(24));
    const QString runName =
        prefix + QStringLiteral("%1-%2-%3")
                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")))
                     .arg(::getpid())
                     .arg(QRandomGenerator::system()->bounded(1u << 30), 0, 36);
    const Folder run = privateFolder.subfolder(runName);
    run.writeFile(fileName, data);
    return run.filePath(fileName);
}

} // namespace korva::platform
