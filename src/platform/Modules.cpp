/*
 * Finds a shared object on disk, opens it and resolves its entry points, reporting failures as
 * text in the result. loadModuleEntries drives the sequence: the candidate paths are listed, the
 * first existing file is opened, and each symbol is looked up in turn. An empty file name in the
 * load result means nothing was found; a file name with a null handle means that loading it
 * failed.
 */
#include "Modules.h"

#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

// Where the installed modules are, seen from the programs' folder.
#ifndef KORVA_MODULE_DIR_FROM_PROGRAMS
#define KORVA_MODULE_DIR_FROM_PROGRAMS "../lib/korva"
#endif

namespace korva::platform {

namespace {

// Any object of this file: dladdr names the file it was loaded from.
const char kOwnFileAnchor = 0;

// The folder of the file holding this code: the plug-in, or the program that links it.
QString ownFileDir() {
    Dl_info info{};
    // dladdr returns 0 on failure; the empty result makes candidates() skip this base.
    if (::dladdr(&kOwnFileAnchor, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QStringList candidates(const char* fileName) {
    QStringList files;
    for (const QString& base : {ownFileDir(), executableDir()}) {
        if (base.isEmpty())
            continue;
        // With the default macro, a base of /opt/x/bin gives /opt/x/bin, /opt/x/lib/korva and
        // /opt/x/lib, in that order.
        for (const char* relative : {".", KORVA_MODULE_DIR_FROM_PROGRAMS, "../lib"})
            files << QDir::cleanPath(base + u'/' + QLatin1String(relative) + u'/' +
                                     QLatin1String(fileName));
    }
    files.removeDuplicates();
    return files;
}

} // namespace

ModuleLoad loadPrivateModule(const char* fileName, const char* overrideVariable) {
    ModuleLoad load;
    const QString chosen = qEnvironmentVariable(overrideVariable);
    // An override replaces the search entirely, with no fallback if its file does not exist; a
    // variable set to empty counts as unset.
    load.searched = chosen.isEmpty() ? candidates(fileName) : QStringList{chosen};
    for (const QString& file : std::as_const(load.searched)) {
        if (!QFileInfo(file).isFile())
            continue;
        load.file = file;
        // RTLD_NOW makes an unresolved function fail here, where it can be reported, instead of at
        // its first call.
        load.handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!load.handle) {
            const char* why = ::dlerror();
            load.error = why ? QString::fromLocal8Bit(why) : QStringLiteral("erro desconhecido");
        }
        // The first existing file decides even when it fails to load, so its error is kept and no
        // later candidate is tried.
        break;
    }
    return load;
}

void* moduleSymbol(void* handle, const char* symbol) {
    return handle ? ::dlsym(handle, symbol) : nullptr;
}

void unloadModule(void* handle) {
    if (handle)
        ::dlclose(handle);
}

ModuleEntries loadModuleEntries(const char* fileName, const char* overrideVariable,
                                std::initializer_list<const char*> symbols,
                                const QString& component) {
    const ModuleLoad load = loadPrivateModule(fileName, overrideVariable);
    ModuleEntries entries;
    entries.file = load.file;
    if (load.file.isEmpty()) {
        entries.problem =
            QStringLiteral("O componente %1 (%2) não foi encontrado. Procurado em: "
                           "%3. Reinstale o Relatório Ante Mortem.")
                .arg(component, QLatin1String(fileName), load.searched.join(QLatin1String(", ")));
        return entries;
    }
    if (!load.handle) {
        entries.problem = QStringLiteral("O componente %1 não pôde ser carregado (%2): %3")
                              .arg(component, load.file, load.error);
        return entries;
    }
    for (const char* symbol : symbols) {
        void* entry = moduleSymbol(load.handle, symbol);
        if (!entry) {
            unloadModule(load.handle);
            // The pointers gathered so far lead into the module just unloaded, so none may reach
            // the caller; the handle is still null because it is set only after the loop.
            entries.symbols.clear();
            entries.problem = notTheModuleMessage(load.file, component);
            return entries;
        }
        entries.symbols.push_back(entry);
    }
    entries.handle = load.handle;
    return entries;
}

QString notTheModuleMessage(const QString& file, const QString& component) {
    return QStringLiteral("O arquivo %1 não é o componente %2 desta versão do Relatório Ante "
                          "Mortem.")
        .arg(file, component);
}

} // namespace korva::platform
