#pragma once
// The library's private modules: shared objects installed beside the plug-in (lib/korva)
// that hold what is needed only now and then, with the system libraries behind it (the PDF
// merge, the spreadsheet writer). They are loaded with dlopen on first use, so that loading
// the plug-in or starting a program does not bring those libraries in.

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

namespace korva::platform {

struct ModuleLoad {
    void* handle = nullptr; // the loaded module; never closed: it stays for the process
    QString file;           // the file tried (empty when none was found)
    QString error;          // why the found file could not be loaded
    QStringList searched;   // where the module was looked for
};

// Loads the module `fileName` ("libkorva_pdfmerge.so"). The environment variable
// `overrideVariable`, when set, names the file to load instead of searching. Otherwise the
// first existing file among: the folder of the file holding this code (the plug-in, or the
// program that links the library), the installed module folder seen from it when it is a
// program's (../lib/korva), the build tree's library folder (../lib); then the same from
// the running program's folder. Never throws: see handle, error and searched.
ModuleLoad loadPrivateModule(const char* fileName, const char* overrideVariable);

// The entry point `symbol` of a loaded module, or null.
void* moduleSymbol(void* handle, const char* symbol);
// Unloads a module that turned out not to be the one wanted.
void unloadModule(void* handle);

// A module loaded with its entry points resolved, or why it cannot be used.
struct ModuleEntries {
    QString file;
    void* handle = nullptr;
    std::vector<void*> symbols; // in the order asked, none null, when problem is empty
    QString problem;            // the message for the user; empty when the module is usable
};

// loadPrivateModule() and moduleSymbol() for each of `symbols`. `component` names the module
// in the messages ("de impressão"): not found (and where it was looked for), not loadable
// (and why), or not this version's module (an entry point missing: it is unloaded again).
ModuleEntries loadModuleEntries(const char* fileName, const char* overrideVariable,
                                std::initializer_list<const char*> symbols,
                                const QString& component);
// The message for a loaded module that is not this version's `component`.
QString notTheModuleMessage(const QString& file, const QString& component);

// A module whose one entry point `symbol` gives its table of functions (print support, the
// spreadsheet writer): the table, or null and the message for the user. An entry point that
// gives no table means another version's module, which is unloaded again.
template <class Table> struct ModuleTable {
    const Table* table = nullptr;
    QString problem;
};
template <class Table>
ModuleTable<Table> loadModuleTable(const char* fileName, const char* overrideVariable,
                                   const char* symbol, const QString& component) {
    ModuleTable<Table> result;
    const ModuleEntries module = loadModuleEntries(fileName, overrideVariable, {symbol}, component);
    if (!module.problem.isEmpty()) {
        result.problem = module.problem;
        return result;
    }
    using Entry = const Table* (*)();
    result.table = reinterpret_cast<Entry>(module.symbols[0])();
    if (!result.table) {
        unloadModule(module.handle);
        result.problem = notTheModuleMessage(module.file, component);
    }
    return result;
}

} // namespace korva::platform
