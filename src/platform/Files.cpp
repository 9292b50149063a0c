#include "Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::platform {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Calls `each` with the name and status (links not followed) of every entry of the folder
// `dirFd`, "." and ".." included; entries gone meanwhile are skipped. Nothing when the folder
// cannot be listed.
void forEachEntry(int dirFd, const std::function<void(const char*, const struct stat&)>& each) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            each(entry->d_name, st);
    }
    ::closedir(dir);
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

// ".<name>.<16 hex digits><suffix>~": a file's temporary name beside it.
QString temporaryName(const QString& name, const QString& suffix) {
    return QStringLiteral(".%1.%2%3~")
        .arg(name)
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(suffix);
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

namespace {

// The components of an absolute path, in order.
std::deque<QByteArray> components(const QByteArray& path) {
    std::deque<QByteArray> out;
    for (const QByteArray& c : path.split('/')) {
        if (!c.isEmpty() && c != ".")
            out.push_back(c);
    }
    return out;
}

// Whether the protected-links rule lets this process follow `link` (its lstat) found in the
// folder `parent` (its fstat): in a sticky folder that everybody may write, only a link of
// this user or of the folder's owner is followed.
bool mayFollow(const struct stat& parent, const struct stat& link) {
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == parent.st_uid;
}

} // namespace

Folder Folder::open(const QString& path, bool create) {
    if (path.isEmpty())
        throw FileError(QStringLiteral("Nenhuma pasta informada."));
    // Made absolute without folding "..": the walk below takes ".." as the kernel does.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    std::deque<QByteArray> todo = components(QFile::encodeName(absolute));
    QByteArray walked; // the path opened so far, for messages
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Não foi possível abrir a pasta /"), errno);
    const auto failHere = [&](const QString& what, int error) {
        ::close(fd);
        fail(what.arg(native(QFile::decodeName(walked.isEmpty() ? QByteArray("/") : walked))),
             error);
    };
    int links = 0;
    while (!todo.empty()) {
        const QByteArray name = todo.front();
        todo.pop_front();
        const QByteArray here = walked + '/' + name;
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error != ENOENT || !create) {
                walked = here;
                failHere(QStringLiteral("Não foi possível abrir a pasta %1"), error);
            }
            if (::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
                walked = here;
                failHere(QStringLiteral("Não foi possível criar a pasta %1"), errno);
            }
            todo.push_front(name); // looked at again, whoever made it
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat parent {};
            if (::fstat(fd, &parent) != 0)
                failHere(QStringLiteral("Não foi possível examinar a pasta %1"), errno);
            if (!mayFollow(parent, st)) {
                ::close(fd);
                throw FileError(
                    QStringLiteral("A pasta %1 é um link simbólico de outro usuário (uid %2) numa "
                                   "pasta compartilhada; por segurança ele não é seguido. Use o "
                                   "caminho real da pasta.")
                        .arg(native(QFile::decodeName(here)))
                        .arg(st.st_uid));
            }
            if (++links > 40) {
                walked = here;
                failHere(QStringLiteral("Não foi possível abrir a pasta %1"), ELOOP);
            }
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(fd, name.constData(), target.data(),
                                           static_cast<size_t>(target.size()));
            if (n < 0) {
                walked = here;
                failHere(QStringLiteral("Não foi possível abrir a pasta %1"), errno);
            }
            target.truncate(n);
            std::deque<QByteArray> rest = components(target);
            todo.insert(todo.begin(), rest.begin(), rest.end());
            if (target.startsWith('/')) {
                const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (root < 0)
                    failHere(QStringLiteral("Não foi possível abrir a pasta %1"), errno);
                ::close(fd);
                fd = root;
                walked.clear();
            }
            continue;
        }
        const int next =
            ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            if (error == ELOOP) { // made a link since the look: looked at again
                todo.push_front(name);
                if (++links > 40) {
                    walked = here;
                    failHere(QStringLiteral("Não foi possível abrir a pasta %1"), ELOOP);
                }
                continue;
            }
            walked = here;
            failHere(QStringLiteral("Não foi possível abrir a pasta %1"), error);
        }
        ::close(fd);
        fd = next;
        if (name == "..") {
            const qsizetype slash = walked.lastIndexOf('/');
            walked.truncate(slash < 0 ? 0 : slash);
        } else {
            walked = here;
        }
    }
    return Folder(fd, QDir::cleanPath(absolute));
}

Folder Folder::openPrivate() {
    // TMPDIR as it is: Qt's tempPath() gives an empty path for a folder that does not exist,
    // which would put the private folder in the current folder.
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    if (!QDir::isAbsolutePath(base) || !QFileInfo(base).isDir())
        throw FileError(QStringLiteral("A variável TMPDIR aponta para %1, que não é uma pasta "
                                       "existente; corrija-a, ou remova-a para usar /tmp.")
                            .arg(native(base)));
    const QString path =
        QDir(QDir::cleanPath(base)).absoluteFilePath(QStringLiteral("korva-%1").arg(::geteuid()));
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

namespace {

// A new file in the folder `dirFd` holding `data`, flushed to disk, under a random name made
// from `name` and `suffix`, created so that nobody else can have prepared it (O_EXCL,
// O_NOFOLLOW). Returns its name; throws FileError naming `target`.
QByteArray writeTemporary(int dirFd, const QString& name, const QString& suffix,
                          const QByteArray& data, const QString& target) {
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tempName = QFile::encodeName(temporaryName(name, suffix));
        fd = ::openat(dirFd, tempName.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 16))
            fail(QStringLiteral("Não foi possível gravar o arquivo %1").arg(target), errno);
    }
    int error = writeAll(fd, data);
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(dirFd, tempName.constData(), 0);
        fail(QStringLiteral("Não foi possível gravar o arquivo %1").arg(target), error);
    }
    return tempName;
}

} // namespace

void Folder::writeFile(const QString& name, const QByteArray& data) const {
    requirePlainName(name);
    const QString target = native(filePath(name));
    const QByteArray tempName = writeTemporary(m_fd, name, QString(), data, target);
    const auto discard = [&] { ::unlinkat(m_fd, tempName.constData(), 0); };
    try {
        checkReplaceable(name);
    } catch (...) {
        discard();
        throw;
    }
    if (::renameat(m_fd, tempName.constData(), m_fd, QFile::encodeName(name).constData()) != 0) {
        const int error = errno;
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
    const QByteArray encodedPrefix = QFile::encodeName(prefix);
    const qint64 limit = QDateTime::currentSecsSinceEpoch() - age.count();
    forEachEntry(m_fd, [&](const char* name, const struct stat& st) {
        if (std::strncmp(name, encodedPrefix.constData(),
                         static_cast<size_t>(encodedPrefix.size())) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime > limit)
            return;
        const int sub = ::openat(m_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            return;
        forEachEntry(sub, [sub](const char* file, const struct stat& fst) {
            if (S_ISREG(fst.st_mode))
                ::unlinkat(sub, file, 0);
        });
        ::close(sub);
        // Fails, and leaves the folder, when anything else is still inside.
        ::unlinkat(m_fd, name, AT_REMOVEDIR);
    });
}

FolderLock::FolderLock(const Folder& folder, std::chrono::milliseconds wait) {
    const QString lockPath = native(folder.filePath(QString::fromLatin1(kLockFileName)));
    // Our own regular file, never another user's or a link: a descriptor of its own, so that
    // two locks of one process exclude each other too.
    m_fd = ::openat(folder.descriptor(), kLockFileName,
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (m_fd < 0)
        fail(QStringLiteral("Não foi possível abrir o arquivo de trava %1").arg(lockPath), errno);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(m_fd);
        m_fd = -1;
        throw FileError(
            QStringLiteral("O arquivo de trava %1 não é um arquivo comum deste usuário; "
                           "por segurança a pasta não é usada.")
                .arg(lockPath));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            ::usleep(20000); // another run is writing its set: a matter of milliseconds
            continue;
        }
        ::close(m_fd);
        m_fd = -1;
        if (error == EWOULDBLOCK)
            throw FileError(
                QStringLiteral("A pasta %1 está em uso por outra execução do relatório "
                               "(o arquivo de trava %2 está preso há mais de %3 s). "
                               "Tente de novo quando ela terminar.")
                    .arg(native(folder.path()), lockPath)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
        fail(QStringLiteral("Não foi possível reservar a pasta %1").arg(native(folder.path())),
             error);
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

namespace {

const char kJournalName[] = ".korva.journal";
const char kJournalHeader[] = "korva-journal 1";
const QString kSetSuffix = QStringLiteral(".set");

// Holds back the termination signals while it lives, process-wide, and delivers those that
// came meanwhile when it goes: the renames of a set are never cut in the middle by them.
class HeldSignals {
public:
    HeldSignals() {
        const std::lock_guard guard(mutex());
        if (depth()++ > 0)
            return;
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            pending()[i] = 0;
            struct sigaction hold {};
            hold.sa_handler = &HeldSignals::record;
            sigemptyset(&hold.sa_mask);
            ::sigaction(kSignals[i], &hold, &saved()[i]);
        }
    }
    ~HeldSignals() {
        const std::lock_guard guard(mutex());
        if (--depth() > 0)
            return;
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], &saved()[i], nullptr);
            if (pending()[i])
                ::raise(kSignals[i]);
        }
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    static void record(int signal) {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (kSignals[i] == signal)
                pending()[i] = 1;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& depth() {
        static int d = 0;
        return d;
    }
    static volatile sig_atomic_t* pending() {
        static volatile sig_atomic_t p[std::size(kSignals)] = {};
        return p;
    }
    static struct sigaction* saved() {
        static struct sigaction s[std::size(kSignals)] = {};
        return s;
    }
};

// Whether `name` is a temporary name ".<x>.<16 hex><suffix>~", and of `base` when given.
bool isTemporaryName(const QString& name, const QString& suffix, const QString& base = {}) {
    static const QRegularExpression shape(QStringLiteral("^\\.(.+)\\.[0-9a-f]{16}(.*)~$"));
    const QRegularExpressionMatch m = shape.match(name);
    return m.hasMatch() && m.captured(2) == suffix && (base.isEmpty() || m.captured(1) == base);
}

// Removes this user's regular files in `dirFd` for which `remove` says so. Never throws.
void removeFiles(int dirFd, const std::function<bool(const QString&, const struct stat&)>& remove) {
    forEachEntry(dirFd, [&](const char* name, const struct stat& st) {
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && remove(QFile::decodeName(name), st))
            ::unlinkat(dirFd, name, 0);
    });
}

// The journal's lines: the folder ("." for home, else its absolute path), the temporary
// name and the final name, each percent-encoded.
struct JournalEntry {
    QByteArray folder;
    QByteArray temporary;
    QByteArray final;
};

QByteArray journalText(const std::vector<JournalEntry>& entries) {
    QByteArray text = QByteArray(kJournalHeader) + '\n';
    for (const JournalEntry& e : entries)
        text += e.folder.toPercentEncoding() + '\t' + e.temporary.toPercentEncoding() + '\t' +
                e.final.toPercentEncoding() + '\n';
    return text;
}

void syncFolder(int dirFd) {
    ::fsync(dirFd); // a folder's entries to disk; a failure here loses nothing already named
}

// Completes the renames of a set whose run was killed in the middle of them (its journal
// is still in home). Throws FileError when they cannot be completed.
void finishInterruptedSet(const Folder& home) {
    const int fd = ::openat(home.descriptor(), kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        fail(QStringLiteral("Não foi possível ler o diário %1")
                 .arg(native(home.filePath(QString::fromLatin1(kJournalName)))),
             errno);
    }
    QFile file;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (!ours || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (!file.isOpen())
            ::close(fd);
        throw FileError(QStringLiteral("O diário %1 não é um arquivo comum deste usuário; por "
                                       "segurança a pasta não é usada.")
                            .arg(native(home.filePath(QString::fromLatin1(kJournalName)))));
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // A journal that is not whole was never acted on: its run died before its renames.
    if (!lines.isEmpty() && lines.first() == kJournalHeader && lines.last().isEmpty()) {
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].split('\t');
            if (fields.size() != 3)
                continue;
            const JournalEntry e{QByteArray::fromPercentEncoding(fields[0]),
                                 QByteArray::fromPercentEncoding(fields[1]),
                                 QByteArray::fromPercentEncoding(fields[2])};
            const QString finalName = QFile::decodeName(e.final);
            if (!isTemporaryName(QFile::decodeName(e.temporary), kSetSuffix, finalName))
                continue;
            std::optional<Folder> other;
            if (e.folder != ".")
                other.emplace(Folder::open(QFile::decodeName(e.folder), false));
            const Folder& folder = other ? *other : home;
            struct stat tst {};
            if (::fstatat(folder.descriptor(), e.temporary.constData(), &tst,
                          AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(tst.st_mode) || tst.st_uid != ::geteuid())
                continue; // renamed before the kill
            folder.checkReplaceable(finalName);
            if (::renameat(folder.descriptor(), e.temporary.constData(), folder.descriptor(),
                           e.final.constData()) != 0)
                fail(QStringLiteral("Não foi possível concluir a gravação interrompida de %1")
                         .arg(native(folder.filePath(finalName))),
                     errno);
            syncFolder(folder.descriptor());
        }
    }
    ::unlinkat(home.descriptor(), kJournalName, 0);
    syncFolder(home.descriptor());
}

} // namespace

namespace {

// Whether two descriptors name one folder.
bool sameFolder(const Folder& a, const Folder& b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a.descriptor(), &sa) == 0 && ::fstat(b.descriptor(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

namespace {
std::atomic<detail::SetStepHook> g_setHook{nullptr};
void step(detail::SetStep s, int count = 0) {
    if (const detail::SetStepHook hook = g_setHook.load())
        hook(s, count);
}
} // namespace

void detail::setFileSetHook(SetStepHook hook) {
    g_setHook = hook;
}

void writeFileSet(const Folder& home, const std::vector<FileToWrite>& files,
                  std::chrono::milliseconds lockWait) {
    // A name that may not be replaced stops the run before it touches the folder (its lock
    // file included); the check is made again under the lock.
    for (const FileToWrite& f : files)
        f.folder->checkReplaceable(f.name);
    const FolderLock lock(home, lockWait);
    finishInterruptedSet(home);
    std::vector<bool> inHome;
    for (const FileToWrite& f : files)
        inHome.push_back(sameFolder(*f.folder, home));

    QStringList homeNames;
    for (size_t i = 0; i < files.size(); ++i) {
        requirePlainName(files[i].name);
        if (inHome[i])
            homeNames << files[i].name;
    }
    homeNames << QString::fromLatin1(kJournalName);
    // What killed runs left: in home, under its lock, every set's temporary file and the
    // older kind of this set's names; elsewhere, this set's names' older than ten minutes.
    removeFiles(home.descriptor(), [&](const QString& name, const struct stat&) {
        if (isTemporaryName(name, kSetSuffix))
            return true;
        return std::any_of(homeNames.begin(), homeNames.end(), [&](const QString& base) {
            return isTemporaryName(name, QString(), base);
        });
    });
    const qint64 stale = QDateTime::currentSecsSinceEpoch() - 600;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!inHome[i])
            removeFiles(
                files[i].folder->descriptor(), [&](const QString& name, const struct stat& st) {
                    return st.st_mtime < stale && isTemporaryName(name, kSetSuffix, files[i].name);
                });
    }

    step(detail::SetStep::Locked);
    for (const FileToWrite& f : files)
        f.folder->checkReplaceable(f.name);

    std::vector<JournalEntry> written;
    const auto discardAll = [&] {
        for (size_t i = 0; i < written.size(); ++i)
            ::unlinkat(files[i].folder->descriptor(), written[i].temporary.constData(), 0);
    };
    try {
        for (size_t i = 0; i < files.size(); ++i) {
            const FileToWrite& f = files[i];
            written.push_back({inHome[i] ? QByteArray(".") : QFile::encodeName(f.folder->path()),
                               writeTemporary(f.folder->descriptor(), f.name, kSetSuffix, f.data,
                                              native(f.folder->filePath(f.name))),
                               QFile::encodeName(f.name)});
            step(detail::SetStep::Temporary, static_cast<int>(written.size()));
        }
        home.writeFile(QString::fromLatin1(kJournalName), journalText(written));
        syncFolder(home.descriptor());
        step(detail::SetStep::Journal);
    } catch (...) {
        discardAll();
        ::unlinkat(home.descriptor(), kJournalName, 0);
        throw;
    }

    // The files being replaced get a second name first, so that the renames below only
    // change names: freeing a replaced file's blocks (milliseconds for a large PDF) happens
    // after the whole set is in place, which keeps the window where a kill leaves a mixed
    // set (finished by the next run) as short as the kernel allows.
    std::vector<QByteArray> kept;
    for (size_t i = 0; i < files.size(); ++i) {
        const int dir = files[i].folder->descriptor();
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray name = QFile::encodeName(temporaryName(files[i].name, kSetSuffix));
            if (::linkat(dir, written[i].final.constData(), dir, name.constData(), 0) == 0) {
                kept.push_back(name);
                break;
            }
            if (errno != EEXIST)
                break; // nothing to keep, or a file system without links: renamed over as is
        }
        if (kept.size() < i + 1)
            kept.emplace_back();
    }
    const auto dropKept = [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!kept[i].isEmpty())
                ::unlinkat(files[i].folder->descriptor(), kept[i].constData(), 0);
        }
    };

    {
        const HeldSignals held;
        for (size_t i = 0; i < files.size(); ++i) {
            const FileToWrite& f = files[i];
            if (::renameat(f.folder->descriptor(), written[i].temporary.constData(),
                           f.folder->descriptor(), written[i].final.constData()) != 0) {
                const int error = errno;
                // Those not renamed yet are dropped; the journal goes with them, so that no
                // later run renames what this one gave up.
                for (size_t k = i; k < files.size(); ++k)
                    ::unlinkat(files[k].folder->descriptor(), written[k].temporary.constData(), 0);
                ::unlinkat(home.descriptor(), kJournalName, 0);
                dropKept();
                fail(QStringLiteral("Não foi possível gravar o arquivo %1")
                         .arg(native(f.folder->filePath(f.name))),
                     error);
            }
            step(detail::SetStep::Renamed, static_cast<int>(i + 1));
        }
        for (const FileToWrite& f : files)
            syncFolder(f.folder->descriptor());
        ::unlinkat(home.descriptor(), kJournalName, 0);
        syncFolder(home.descriptor());
    }
    dropKept();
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
