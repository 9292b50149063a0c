#include "Platform.h"

#include "Files.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>

#include <mutex>
#include <utility>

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
    return Folder::openPrivate().path();
}

void writeFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    Folder::open(info.absolutePath(), false).writeFile(info.fileName(), data);
}

namespace {

// Qt's translations for one language, in front of every translator installed before it. The
// catalogue is read at the first text asked of it, not when the library starts.
class QtTexts : public QTranslator {
public:
    QtTexts(const QLocale& locale, QObject* parent)
        : QTranslator(parent)
        , m_locale(locale) {}

    // "en" when the texts are Qt's own English: the language is English, or its catalogue
    // is not installed.
    QString name() const {
        load();
        return m_name;
    }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        load();
        QString text = m_catalogue.translate(context, sourceText, disambiguation, n);
        if (text.isNull() && isQtContext(context))
            text = QString::fromUtf8(sourceText);
        return text;
    }

    // Never empty: even without a catalogue (English) it answers for Qt's classes.
    bool isEmpty() const override { return false; }

private:
    static bool isQtContext(const char* context) {
        return context && context[0] == 'Q' && context[1] >= 'A' && context[1] <= 'Z';
    }

    // Qt may ask for a text from any thread.
    void load() const {
        std::call_once(m_loaded, [this] {
            m_name = QStringLiteral("en");
            if (m_locale.language() == QLocale::English)
                return;
            const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
            if (m_catalogue.load(m_locale, QStringLiteral("qt"), QStringLiteral("_"), folder))
                m_name =
                    m_catalogue.language().isEmpty() ? m_locale.name() : m_catalogue.language();
        });
    }

    const QLocale m_locale;
    mutable std::once_flag m_loaded;
    mutable QTranslator m_catalogue;
    mutable QString m_name;
};

QtTexts*& qtTexts() {
    static QtTexts* texts = nullptr;
    return texts;
}

} // namespace

void useQtTexts(const QLocale& locale) {
    if (!QCoreApplication::instance())
        return;
    dropQtTexts();
    qtTexts() = new QtTexts(locale, QCoreApplication::instance());
    QCoreApplication::installTranslator(qtTexts());
}

void useQtTextsInPortuguese() {
    useQtTexts(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void dropQtTexts() {
    QtTexts* texts = std::exchange(qtTexts(), nullptr);
    if (!texts)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::removeTranslator(texts);
    delete texts;
}

QString qtTextsLanguage() {
    return qtTexts() ? qtTexts()->name() : QString();
}

LibraryCheck checkLibrary(const QString& fileName) {
    const QByteArray name = QFile::encodeName(fileName);
    void* handle = ::dlopen(name.constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (handle) {
        ::dlclose(handle);
        return {LibraryCheck::State::Loads, {}};
    }
    const char* why = ::dlerror();
    LibraryCheck check{LibraryCheck::State::Unloadable,
                       why ? QString::fromLocal8Bit(why) : QStringLiteral("erro desconhecido")};
    // A path is asked of the file system. For a name, the loader's text tells: "<name>:
    // cannot open shared object file: <strerror(ENOENT)>" (in the session's language) when it
    // found the name nowhere; a dependency of the library that is missing starts with the
    // dependency's name instead, and leaves the library itself there but unloadable.
    if (fileName.contains(u'/')) {
        if (!QFileInfo::exists(fileName))
            check.state = LibraryCheck::State::Missing;
    } else if (check.reason.startsWith(fileName + u':') &&
               check.reason.endsWith(QStringLiteral(": ") +
                                     QString::fromLocal8Bit(std::strerror(ENOENT)))) {
        check.state = LibraryCheck::State::Missing;
    }
    return check;
}

bool libraryLoads(const QString& fileName) {
    return checkLibrary(fileName).state == LibraryCheck::State::Loads;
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
