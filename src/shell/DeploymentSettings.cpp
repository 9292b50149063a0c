#include "DeploymentSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace korva::shell {

namespace {

void readFile(const QString& path, DeploymentSettings& s) {
    if (path.isEmpty() || !QFileInfo(path).isReadable())
        return;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("database"));
    const auto take = [&](const char* key, QString& field) {
        const QString k = QLatin1String(key);
        if (ini.contains(k))
            field = ini.value(k).toString();
    };
    take("driver", s.driver);
    take("server", s.serverName);
    take("user", s.userName);
    take("password", s.password);
    take("rolePassword", s.rolePassword);
}

void readEnv(const char* name, QString& field) {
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

} // namespace korva::shell
