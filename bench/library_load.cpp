// Measures what the host pays to load the library: from dlopen to the return of the first
// DBSync (start-up, the session binding and the hand-over read on SQLite), against loading
// an empty Qt plug-in. Runs one mode per process so nothing is already loaded:
//
//   bench_library_load library   prints the microseconds of dlopen + DBSync
//   bench_library_load empty     prints the microseconds of loading the empty plug-in
//                                (Core, Gui, Widgets and Sql linked, as the library has)
//
// Everything before the measured span (the application object, a window with text so the
// font database is loaded as in any running desktop client, the database with one
// hand-over row) is the host's own cost and stays outside it; both modes run in the same
// host.
//
// PRELOAD=libA.so,libB.so loads those libraries first, to see what each dependency costs;
// LAZY=1 loads the plug-in with lazy binding.

#include "db/SqliteSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPluginLoader>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <dlfcn.h>

namespace {

bool run(QSqlQuery& q, const QString& sql) {
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("library");

    QElapsedTimer timer;
    // A host has its own windows before it loads the library.
    QLabel hostWindow(QStringLiteral("Cliente"));
    hostWindow.resize(200, 100);
    hostWindow.show();
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("host"));
    db.setDatabaseName(dir.filePath(QStringLiteral("bench.db")));
    if (!db.open())
        return 1;
    korva::db::sqlite::prepareSession(db, /*createMissing=*/true);
    {
        QSqlQuery q(db);
        if (!run(q, QStringLiteral("create table korva.korva_session (name text, c_value text, "
                                   "n_value numeric)")) ||
            !run(q, QStringLiteral("insert into korva.korva_session values ('*BDE*LANGUAGE', "
                                   "'1', 1)")))
            return 1;
    }

    if (mode == QLatin1String("empty")) {
        QPluginLoader loader(QStringLiteral(KORVA_EMPTY_PLUGIN_PATH));
        timer.start();
        QObject* instance = loader.instance();
        const qint64 us = timer.nsecsElapsed() / 1000;
        if (!instance) {
            std::fprintf(stderr, "%s\n", qPrintable(loader.errorString()));
            return 1;
        }
        std::printf("empty-plugin-load-us %lld\n", static_cast<long long>(us));
        return 0;
    }

    // As the host does: the hand-over lives in its open transaction, committed afterwards.
    db.transaction();
    if (qEnvironmentVariableIsSet("PRELOAD")) {
        // Diagnosis only: what the plug-in costs when a dependency is already loaded.
        for (const QByteArray& lib : qgetenv("PRELOAD").split(','))
            ::dlopen(lib.constData(), RTLD_NOW | RTLD_GLOBAL);
    }
    timer.start();
    void* handle = ::dlopen(
        KORVA_PLUGIN_PATH, (qEnvironmentVariableIsSet("LAZY") ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    const qint64 loadedUs = timer.nsecsElapsed() / 1000;
    using DBSyncFn = void (*)(void*, void*, void*);
    auto dbSync = reinterpret_cast<DBSyncFn>(::dlsym(handle, "DBSync"));
    dbSync(nullptr, &db, nullptr);
    const qint64 us = timer.nsecsElapsed() / 1000;
    std::printf("library-load-dbsync-us %lld (dlopen and start-up %lld, DBSync %lld)\n",
                static_cast<long long>(us), static_cast<long long>(loadedUs),
                static_cast<long long>(us - loadedUs));

    db.commit();
    using LibExitFn = void (*)();
    reinterpret_cast<LibExitFn>(::dlsym(handle, "LibExit"))();
    ::dlclose(handle);
    return 0;
}
