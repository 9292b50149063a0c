#pragma once
// Deployment settings of a connection the plant's programs open themselves (the
// command-line report, the desktop client without arguments, the library before the host
// bound its session): the driver, the server name, the account and the passwords. They live
// outside the code, in a settings file or the environment, and are never logged or shown.
//
// Where they are read, later sources winning:
//   1. /etc/korva/antemortem.conf
//   2. $XDG_CONFIG_HOME/korva/antemortem.conf (~/.config/korva/antemortem.conf)
//   3. the file named by KORVA_SETTINGS, when set
//   4. the environment: KORVA_DB_DRIVER, KORVA_DB_SERVER, KORVA_DB_USER, KORVA_DB_PASSWORD,
//      KORVA_ROLE_PASSWORD
// A file that is missing or that this user cannot read is passed over.
//
// File format (UTF-8): keys in the section [database]: driver, server, user, password,
// rolePassword (letter case of sections and keys is not significant). A line whose first
// non-blank character is ';' or '#' is a comment. A value is the rest of its line after the
// '=', blanks at its ends removed:
//   - password and rolePassword take the whole rest of the line, so ';', '#', '=', quotes
//     and blanks inside a password are part of it;
//   - driver, server and user hold no blanks of their own: a blank followed by ';' or '#'
//     starts a comment there ("driver=QPSQL   ; QSQLITE, QPSQL or QOCI");
//   - any value may be written in double quotes, which keep the blanks at its ends; inside
//     them \" is a quote and \\ a backslash. Only blanks or a comment may follow the closing
//     quote.
//
// A file that sets a password must be private: owned by this user (or by root) and neither
// readable nor writable by others; group read is allowed only for a file owned by root (the
// usual "root:group 0640" of /etc). A file found open is not used, as ssh refuses an open key:
// a secret readable by every account of the machine is exposed whether or not the program
// reads it, and a warning on standard error goes unseen in a cron log. Its problem, like a
// malformed line, is kept in `problem`, and whoever opens a connection from these settings
// raises it (check()).

#include <QString>

namespace korva::shell {

struct DeploymentSettings {
    QString driver; // QSQLITE, QPSQL, QOCI
    // SQLite file, host[:port]/database or /socket/folder[:port]/database, or Oracle net
    // service name
    QString serverName;
    QString userName;
    QString password;     // secret
    QString rolePassword; // secret
    // Why the settings cannot be used as they are (an open file holding a password, a
    // malformed line), naming the file and the fix; empty when they can.
    QString problem;

    // Never throws: a problem is kept in `problem`.
    static DeploymentSettings load();
    // Throws korva::Error with `problem` when there is one.
    void check() const;
};

} // namespace korva::shell
