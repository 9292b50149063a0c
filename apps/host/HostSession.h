#pragma once
// What the suite's desktop client does around the plug-in: open its database session,
// write the hand-over rows, load the library and call its exports in the contract's order.

#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace korva::host {

// Writes the hand-over rows ("*BDE*" + name, value, n_value from 1 in list order) in the
// host's session, without committing. A statement that fails throws db::DbError.
void writeHandOver(QSqlDatabase& db, const QList<QPair<QString, QString>>& params);

// Makes `company` the session's current company, as the suite's client does at login; the
// library reads it as the default company of its forms. Throws db::DbError.
void setSessionCompany(QSqlDatabase& db, int company);

// Sample errors of the demo menu, raised for real in the host's session and given back as
// the library's data layer words them (the database's text, then the driver's).
//   database: a company inserted with a code already in use (rolled back);
//   accounting: the online accounting's check (korva_fis.pkg_contabilizacao_online_valida),
//   which refuses while inconsistencies are pending; one sample inconsistency is recorded
//   first when none is pending.
// Throws korva::Error when the statement unexpectedly succeeds, db::DbError when the
// preparation of the accounting sample fails.
QString raiseSampleDatabaseError(QSqlDatabase& db);
QString raiseSampleAccountingError(QSqlDatabase& db);

// Hands an error text to the library's application exception route, as an error of one of
// its windows: through the method tratarErro of its error window F_Erro, found by name
// (Qt's meta-object system, no export of its own). False when the library has no such
// window (no DBSync yet, or LibExit ran).
bool handErrorToLibrary(const QString& text);

// The plug-in, loaded with dlopen, and its exports.
class Plugin {
public:
    using DBSyncFn = void (*)(void*, void*, void*);
    using ExFormFn = void (*)(void*, unsigned char);
    using LibExitFn = void (*)();

    // Throws korva::Error when the library or a required export is missing.
    explicit Plugin(const QString& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void dbSync(QSqlDatabase& db) { m_dbSync(nullptr, &db, nullptr); }
    // The report entry, when this build of the library has it.
    ExFormFn reportEntry() const { return m_exForm; }
    void libExit() { m_libExit(); }

private:
    void* m_handle = nullptr;
    DBSyncFn m_dbSync = nullptr;
    ExFormFn m_exForm = nullptr;
    LibExitFn m_libExit = nullptr;
};

// The plug-in's default path: <program folder>/../lib/libkorva_antemortem.so.
QString defaultPluginPath();

} // namespace korva::host
