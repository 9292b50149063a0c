/*
 * Builds one DeploymentSettings by laying the sources over each other: load() hands the same
 * structure to readFile() for each file and then to readEnv() for each variable, so a later source
 * replaces just the fields it names. readFile() gathers a file's values apart and copies them over
 * only once its lines have parsed and, when a password is among them, exposure() has raised no
 * objection to its owner and mode. A refused file leaves its reason in `problem` while loading
 * goes on; check() turns that reason into an exception.
 */
#include "DeploymentSettings.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace korva::shell {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// One value as the file writes it (see the header); nullopt-like failure through `error`.
QString parseValue(QStringView raw, bool wholeLine, QString* error) {
    raw = raw.trimmed();
    if (raw.startsWith(u'"')) {
        QString value;
        qsizetype i = 1;
        // A backslash is dropped only before a quote or another backslash: "a\"b" gives a"b, while
        // "C:\dir" keeps its backslash.
        for (; i < raw.size() && raw[i] != u'"'; ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size() &&
                (raw[i + 1] == u'"' || raw[i + 1] == u'\\'))
                ++i;
            value += raw[i];
        }
        // Reaching the end of the text here means the loop met no closing quote.
        if (i >= raw.size()) {
            *error = QStringLiteral("aspas sem fechamento");
            return {};
        }
        const QStringView rest = raw.mid(i + 1).trimmed();
        if (!rest.isEmpty() && rest[0] != u';' && rest[0] != u'#') {
            *error = QStringLiteral("texto depois das aspas de fechamento");
            return {};
        }
        return value;
    }
    if (!wholeLine) {
        // A mark counts only after a blank, so "QPSQL ; x" gives QPSQL but "a;b" stays whole.
        for (qsizetype i = 1; i < raw.size(); ++i) {
            if ((raw[i] == u';' || raw[i] == u'#') && isBlank(raw[i - 1]))
                return raw.left(i).trimmed().toString();
        }
    }
    return raw.toString();
}

// Why a file that holds a secret is not private enough to be used; empty when it is.
QString exposure(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const bool rootOwned = st.st_uid == 0;
    if (st.st_uid != ::geteuid() && !rootOwned)
        return QStringLiteral("pertence a outro usuário");
    // Group read depends on the owner: mode 0640 passes for root's file and is refused for the
    // user's own, which needs 0600 or less.
    if ((st.st_mode & (S_IROTH | S_IWOTH | S_IXOTH)) != 0 || (st.st_mode & S_IWGRP) != 0 ||
        ((st.st_mode & S_IRGRP) != 0 && !rootOwned))
        return QStringLiteral("outros usuários podem lê-lo ou alterá-lo (permissões %1)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

void readFile(const QString& path, DeploymentSettings& s) {
    // The path is empty when KORVA_SETTINGS is not set.
    if (path.isEmpty() || !QFileInfo(path).isReadable())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    struct Key {
        const char* name;
        QString DeploymentSettings::*field;
        bool secret;
    };
    static const Key keys[] = {
        {"driver", &DeploymentSettings::driver, false},
        {"server", &DeploymentSettings::serverName, false},
        {"user", &DeploymentSettings::userName, false},
        {"password", &DeploymentSettings::password, true},
        {"rolePassword", &DeploymentSettings::rolePassword, true},
    };

    DeploymentSettings found; // this file's values, taken only when the file is sound
    // Records which fields the file named, so that "user=" with nothing after it still clears an
    // earlier source's value, while an absent key leaves that value alone.
    QList<QString DeploymentSettings::*> set;
    bool holdsSecret = false;
    bool inDatabase = false;
    int lineNo = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        ++lineNo;
        const QStringView t = line.trimmed();
        if (t.isEmpty() || t[0] == u';' || t[0] == u'#')
            continue;
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            // Every header sets this anew: keys before the first header or under another section
            // are ignored, and a header without its ']' ends the section too.
            inDatabase =
                close > 0 &&
                t.mid(1, close - 1).trimmed().compare(u"database", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inDatabase)
            continue;
        const qsizetype eq = t.indexOf(u'=');
        const QStringView name = eq < 0 ? t : t.left(eq).trimmed();
        const Key* key = nullptr;
        for (const Key& k : keys) {
            if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
                key = &k;
        }
        if (!key)
            continue; // keys of other programs or later versions
        QString error;
        // Passing `secret` as wholeLine keeps " ;b" in "password=a ;b", where "user=a ;b" gives
        // just "a".
        const QString value = eq < 0 ? QString() : parseValue(t.mid(eq + 1), key->secret, &error);
        if (eq < 0)
            error = QStringLiteral("falta o \"=\"");
        if (!error.isEmpty()) {
            // The message names the line and the key but never the value, which may be a password.
            // Returning here drops the file's earlier values as well, and no later source clears
            // `problem`.
            s.problem = QStringLiteral("O arquivo de configuração %1 tem um erro na linha %2 "
                                       "(%3): %4.")
                            .arg(path)
                            .arg(lineNo)
                            .arg(QLatin1String(key->name), error);
            return;
        }
        found.*(key->field) = value;
        set << key->field;
        // An empty password is no secret, so it does not bring on the permission check.
        holdsSecret = holdsSecret || (key->secret && !value.isEmpty());
    }
    if (holdsSecret) {
        const QString why = exposure(path);
        if (!why.isEmpty()) {
            s.problem = QStringLiteral("O arquivo de configuração %1 guarda uma senha, mas %2. "
                                       "Deixe-o só para o seu dono: chmod 600 %1")
                            .arg(path, why);
            return;
        }
    }
    for (QString DeploymentSettings::*field : set)
        s.*field = found.*field;
}

void readEnv(const char* name, QString& field) {
    // A variable that is set but empty counts, and blanks the field.
    if (qEnvironmentVariableIsSet(name))
        field = qEnvironmentVariable(name);
}

} // namespace

DeploymentSettings DeploymentSettings::load() {
    DeploymentSettings s;
    readFile(QStringLiteral("/etc/korva/antemortem.conf"), s);
    readFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/korva/antemortem.conf"),
             s);
    readFile(qEnvironmentVariable("KORVA_SETTINGS"), s);
    readEnv("KORVA_DB_DRIVER", s.driver);
    readEnv("KORVA_DB_SERVER", s.serverName);
    readEnv("KORVA_DB_USER", s.userName);
    readEnv("KORVA_DB_PASSWORD", s.password);
    readEnv("KORVA_ROLE_PASSWORD", s.rolePassword);
    return s;
}

void DeploymentSettings::check() const {
    if (!problem.isEmpty())
        throw Error(problem);
}

} // namespace korva::shell
