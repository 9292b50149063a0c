#pragma once
// Deployment settings of the library's own database connection: the driver, the server
// name, the account and the database role's password. They live outside the code, in a
// settings file or the environment, and are never logged or shown.
//
// Where they are read, later sources winning:
//   1. /etc/korva/antemortem.conf
//   2. $XDG_CONFIG_HOME/korva/antemortem.conf (~/.config/korva/antemortem.conf)
//   3. the file named by KORVA_SETTINGS, when set
//   4. the environment: KORVA_DB_DRIVER, KORVA_DB_SERVER, KORVA_DB_USER, KORVA_DB_PASSWORD,
//      KORVA_ROLE_PASSWORD
// File keys (INI): [database] driver, server, user, password, rolePassword.

#include <QString>

namespace korva::shell {

struct DeploymentSettings {
    QString driver;     // QSQLITE, QPSQL, QOCI
    QString serverName; // SQLite file, host[:port]/database, or Oracle net service name
    QString userName;
    QString password;     // secret
    QString rolePassword; // secret

    static DeploymentSettings load();
};

} // namespace korva::shell
