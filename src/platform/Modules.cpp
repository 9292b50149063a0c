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
    if (::dladdr(&kOwnFileAnchor, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QStringList candidates(const char* fileName) {
    QStringList files;
    for (const QString& base : {ownFileDir(), executableDir()}) {
        if (base.isEmpty())
            continue;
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
    load.searched = chosen.isEmpty() ? candidates(fileName) : QStringList{chosen};
    for (const QString& file : std::as_const(load.searched)) {
        if (!QFileInfo(file).isFile())
            continue;
        load.file = file;
        load.handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!load.handle) {
            const char* why = ::dlerror();
            load.error = why ? QString::fromLocal8Bit(why) : QStringLiteral("erro desconhecido");
        }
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

} // namespace korva::platform
