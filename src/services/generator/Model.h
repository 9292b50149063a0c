#pragma once

// The generator's model of one binding description: what the parser reads and the emitter
// writes out.

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTextStream>

#include <optional>
#include <stdexcept>

namespace korva::soapgen {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The description file being read, named by failures.
extern QString g_file;

// Throws a Failure naming g_file and the line.
[[noreturn]] void fail(int line, const QString& what);

struct Member {
    QString name, type, item;
    std::optional<int> flags;
    bool nillable = false, required = false, optional = false, unqualified = false,
         unbounded = false;
    int line = 0;
};

struct Class {
    QString name, ns, xml, base; // base: element classes only
    QString element;             // the element class declared with the type, if any
    QList<Member> members;
    int count = -1;         // the member count the type is declared with, if given
    bool published = false; // known by name and member count only: no members declared
    int line = 0;
};

struct Array {
    QString name, ns, item, xml;
    int line = 0;
};

struct Enum {
    QString name, ns, xml;
    QStringList members;
    int line = 0;
};

struct Simple {
    QString name, ns, base, xml;
    int line = 0;
};

struct Param {
    QString name, type, dir; // dir: in, inout, out
    bool nillable = false;   // a value parameter that may be nil
};

struct ParamReg {
    QString name, options;
    int flags = 0;
};

struct Op {
    QString name, result;
    QList<Param> params;
    bool hasMethod = false;
    QString methodOptions;
    int methodFlags = 0;
    QList<ParamReg> regs;
    int line = 0;
};

struct Interface {
    QString name, guid, ns, encoding, action, style;
    bool hasEncoding = false, hasAction = false;
    bool dataContract = false; // result and parameter information follow the data-contract rule
    QList<Op> ops;
    int line = 0;
};

struct Decl {
    char kind; // c class, e element, a array, n enum, s simple
    int index;
};

struct Module {
    QString name;
    QMap<QString, QString> settings;
    QSet<QString> placeholders;
    QMap<QString, QString> xmlns;
    QHash<QString, int> rules{{QStringLiteral("refs"), 0},
                              {QStringLiteral("values"), 0},
                              {QStringLiteral("nillable-refs"), 4},
                              {QStringLiteral("nillable-values"), 4}};
    QList<Class> classes;
    QList<Array> arrays;
    QList<Enum> enums;
    QList<Simple> simples;
    QList<Interface> interfaces;
    QList<Decl> order;
};

// Reads a description file (and the files it includes), applying the settings overrides
// ("Module.KEY" -> value). Throws a Failure on the first error.
Module parse(const QString& path, const QMap<QString, QString>& overrides);

// Writes the module's header and source text; `source` is the description's file name.
void emitModule(const Module& m, QTextStream& h, QTextStream& c, const QString& source);

} // namespace korva::soapgen
