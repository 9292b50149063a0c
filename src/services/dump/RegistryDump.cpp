/*
 * Turns the contents of the type and invoke registries into sorted text. registryDump runs the
 * registrations one module at a time and credits the entries that appear after a call to that
 * module, in a map keyed by descriptor address. typeLines and interfaceLines run after the last
 * module, so a reference to a later module's type still resolves. Both append to one list in
 * registry order; the final sort alone decides the output order.
 */
#include "RegistryDump.h"

#include "runtime/InvokeRegistry.h"
#include "runtime/Options.h"
#include "runtime/TypeRegistry.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace korva::services {

using namespace korva::soap;

namespace {

struct Owners {
    QHash<const void*, QString> module; // TypeInfo* or InterfaceInfo* -> module name

    QString of(const void* entry) const { return module.value(entry, QStringLiteral("-")); }
};

QString utf8(const char* s) {
    return QString::fromUtf8(s);
}

// Writes the number, then the names of its bits. With Optional as 1 and Nillable as 4, the values
// the generator writes, 5 becomes 5(optional|nillable); 0 stays a bare 0.
QString flagsText(quint16 flags) {
    QString s = QString::number(flags);
    if (!flags)
        return s;
    static constexpr std::pair<quint16, const char*> kNames[] = {
        {Optional, "optional"},       {Unbounded, "unbounded"},    {Nillable, "nillable"},
        {Unqualified, "unqualified"}, {ElementRef, "element-ref"},
    };
    QStringList names;
    // Bits without a name stay in rest and are printed as one hexadecimal number, so an unlisted
    // flag still shows.
    quint16 rest = flags;
    for (const auto& [bit, name] : kNames) {
        if (flags & bit) {
            names << QString::fromLatin1(name);
            rest &= static_cast<quint16>(~bit);
        }
    }
    if (rest)
        names << QStringLiteral("0x%1").arg(rest, 0, 16);
    return s + u'(' + names.join(u'|') + u')';
}

// A text that may be empty or hold blanks, as one token.
QString token(const QString& text) {
    if (!text.isEmpty() && !text.contains(u' ') && !text.contains(u'"'))
        return text;
    // Backslashes must be doubled first; done second, that step would also double the ones put
    // before quotes. The text say "x" becomes "say \"x\"".
    QString quoted = text;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

// The leading blank lets callers append the result directly to a line. A text that does not parse
// is still written out, with the mark after it.
QString optionsText(const QString& text) {
    QString s = QStringLiteral(" options=") + text;
    if (!Options::parse(text))
        s += QStringLiteral(" malformed");
    return s;
}

// Built-ins are settled before the registry is asked, so they need no entry there. A type without
// an entry gets its descriptor's name behind a marker, and the dump goes on.
QString typeRef(const TypeRegistry& types, const TypeInfo* type) {
    if (!type)
        return QStringLiteral("none");
    if (type->builtin)
        return QStringLiteral("xsd:") + utf8(type->name);
    if (const TypeEntry* e = types.find(type))
        return u'{' + e->ns + u'}' + e->xmlName();
    return QStringLiteral("unregistered:") + utf8(type->name);
}

// Zero padding makes the byte sort agree with numeric order: at width 3, 2 and 10 become 002 and
// 010, while a bare 10 would sort before 2. This holds up to 999 at width 3 and 99 at width 2.
QString index(int i, int width) {
    return QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0'));
}

// The XML Schema base of a named simple type, from the kind of value it holds.
QString baseOf(Kind kind) {
    switch (kind) {
    case Kind::String:
        return QStringLiteral("xsd:string");
    case Kind::Base64:
        return QStringLiteral("xsd:base64Binary");
    default:
        return QStringLiteral("kind-%1").arg(static_cast<int>(kind));
    }
}

// Returns the first member whose name matches exactly, case included. A null class skips the loop
// and gives null. An empty name is a real key: the generator gives the result member of a response
// message an empty name.
const MemberInfo* memberNamed(const ClassInfo* cls, QStringView name) {
    for (int i = 0; cls && i < cls->memberCount; ++i)
        if (QAnyStringView::equal(name, QUtf8StringView(cls->members[i].name)))
            return &cls->members[i];
    return nullptr;
}

void typeLines(const TypeRegistry& types, const Owners& owners, QStringList& out) {
    const std::vector<TypeEntry> entries = types.types();
    const std::vector<PropertyEntry> props = types.properties();
    // The pointers lead into entries, so that vector must stay unchanged while the map is in use.
    // If a type is listed twice, the later entry replaces the earlier one here.
    QHash<const TypeInfo*, const TypeEntry*> byType;
    for (const TypeEntry& e : entries)
        byType.insert(e.type, &e);
    // Builds the prefix shared by the lines of one type, which keeps them together after the sort.
    auto keyOf = [&owners](const TypeEntry& e) -> QString {
        return owners.of(e.type) + QStringLiteral(" type {") + e.ns + u'}' + e.xmlName() + u' ' +
               e.name;
    };

    for (const TypeEntry& e : entries) {
        const QString key = keyOf(e);
        switch (e.type->kind) {
        case Kind::Object: {
            const auto* cls = static_cast<const ClassInfo*>(e.type);
            QString line = key + QStringLiteral(" class");
            if (!e.externalName.isEmpty())
                line += QStringLiteral(" external=") + e.externalName;
            if (cls->base)
                line += QStringLiteral(" element-of=") + utf8(cls->base->name);
            if (cls->unlistedMembers)
                line +=
                    QStringLiteral(" members-unlisted=") + QString::number(cls->unlistedMembers);
            // Several classes can share a namespace and XML name: the generator registers an
            // element class under those of its base. The lookup returns one class, and the lines
            // of the others name that winner.
            const TypeEntry* winner = types.findXml(e.ns, e.xmlName());
            if (winner && winner->type != e.type)
                line += QStringLiteral(" shadowed-by=") + winner->name;
            out << line;
            for (int i = 0; i < cls->memberCount; ++i) {
                const MemberInfo& m = cls->members[i];
                QString ml = key + QStringLiteral(" member ") + index(i, 3) + u' ' + utf8(m.name) +
                             u' ' + typeRef(types, m.type) + QStringLiteral(" flags=") +
                             flagsText(m.flags);
                // Owners are compared by address, so a property registered for a base class is not
                // shown on a derived one. Two registrations for one member add two options texts.
                for (const PropertyEntry& p : props)
                    if (p.owner == cls &&
                        QAnyStringView::equal(p.property, QUtf8StringView(m.name)))
                        ml += optionsText(p.optionsText);
                out << ml;
            }
            break;
        }
        case Kind::Enum: {
            const auto* en = static_cast<const EnumInfo*>(e.type);
            out << key + QStringLiteral(" enum ") + QString::number(en->count);
            for (int i = 0; i < en->count; ++i)
                out << key + QStringLiteral(" value ") + index(i, 3) + u' ' + utf8(en->members[i]);
            break;
        }
        case Kind::Array:
            out << key + QStringLiteral(" array item=") +
                       typeRef(types, static_cast<const ArrayInfo*>(e.type)->item);
            break;
        default:
            out << key + QStringLiteral(" simple ") + baseOf(e.type->kind);
            break;
        }
    }

    // Property options that name no member of their class.
    for (const PropertyEntry& p : props) {
        if (memberNamed(p.owner, p.property))
            continue;
        // The owning class may itself be unregistered; {?}? then stands for its namespace and XML
        // name, followed by the descriptor's name.
        const TypeEntry* owner = byType.value(p.owner, nullptr);
        const QString key =
            owner
                ? keyOf(*owner)
                : QString(owners.of(p.owner) + QStringLiteral(" type {?}? ") + utf8(p.owner->name));
        out << key + QStringLiteral(" unmatched property ") + p.property +
                   optionsText(p.optionsText);
    }
}

// The element name of an operation's result, as the serializer writes it.
QString returnName(const InterfaceEntry& e, const OperationInfo& op) {
    const QString name = utf8(op.name);
    if (const MethodRegistration* m = e.method(name)) {
        // An empty ReturnName counts as absent. Without one, an operation Get yields GetResult in
        // a document-style interface and return in an rpc one.
        const QString n = m->returnOptions.value(u"ReturnName");
        if (!n.isEmpty())
            return n;
    }
    return e.document ? name + QStringLiteral("Result") : QStringLiteral("return");
}

QString direction(ParamDirection d) {
    switch (d) {
    case ParamDirection::In:
        return QStringLiteral("in");
    case ParamDirection::InOut:
        return QStringLiteral("inout");
    case ParamDirection::Out:
        return QStringLiteral("out");
    }
    return QString();
}

void interfaceLines(const TypeRegistry& types, const InvokeRegistry& invoke, const Owners& owners,
                    QStringList& out) {
    for (const InterfaceEntry& e : invoke.interfaces()) {
        const InterfaceInfo& info = *e.info;
        const QString key = owners.of(e.info) + QStringLiteral(" interface ") + utf8(info.name);
        out << key + QStringLiteral(" guid=") + utf8(info.guid) + QStringLiteral(" ns=") +
                   token(e.ns) + QStringLiteral(" encoding=") + token(e.encoding) +
                   QStringLiteral(" action=") + token(e.actionPattern) + QStringLiteral(" style=") +
                   (e.document ? QStringLiteral("document") : QStringLiteral("rpc"));
        for (int i = 0; i < info.operationCount; ++i) {
            const OperationInfo& op = info.operations[i];
            const QString opName = utf8(op.name);
            const QString opKey = key + QStringLiteral(" operation ") + opName;
            const MethodRegistration* method = e.method(opName);
            const MemberInfo* result = memberNamed(op.response, u"");
            // A method registration decides the flags even when its value is 0. The response
            // member's own flags count only without one, and 0 is used when neither exists.
            QString ml = opKey + QStringLiteral(" method position=") + index(i + 1, 3) +
                         QStringLiteral(" result=") + typeRef(types, op.result) +
                         QStringLiteral(" return=") + returnName(e, op) +
                         QStringLiteral(" flags=") +
                         flagsText(method   ? method->flags
                                   : result ? result->flags
                                            : 0);
            if (method) {
                if (!method->externalName.isEmpty())
                    ml += QStringLiteral(" external=") + method->externalName;
                ml += optionsText(method->returnOptionsText);
            }
            // The result element's own registration: parameter information under the
            // result element's name.
            if (const ParamRegistration* r = e.param(opName, returnName(e, op))) {
                ml += QStringLiteral(" result-flags=") + flagsText(r->flags);
                // Dropping the leading blank joins the prefix to the word, giving result-options=.
                ml += QStringLiteral(" result-") + optionsText(r->optionsText).mid(1);
            }
            out << ml;
            for (int k = 0; k < op.paramCount; ++k) {
                const ParamInfo& p = op.params[k];
                const QString name = utf8(p.name);
                const ParamRegistration* reg = e.param(opName, name);
                // The request is searched first, so an inout parameter, which the generator puts
                // in both messages, falls back to the request member's flags. An out parameter is
                // in the response only.
                const MemberInfo* m = memberNamed(op.request, name);
                if (!m)
                    m = memberNamed(op.response, name);
                QString pl = opKey + QStringLiteral(" param ") + index(k, 2) + u' ' +
                             direction(p.direction) + u' ' + name + u' ' + typeRef(types, p.type) +
                             QStringLiteral(" flags=") +
                             flagsText(reg ? reg->flags
                                       : m ? m->flags
                                           : 0);
                if (reg) {
                    if (!reg->externalName.isEmpty())
                        pl += QStringLiteral(" external=") + reg->externalName;
                    pl += optionsText(reg->optionsText);
                }
                out << pl;
            }
        }
        // Method and parameter information that names no operation or parameter.
        for (const MethodRegistration& m : e.methods)
            if (!info.operation(m.name))
                out << key + QStringLiteral(" operation ") + m.name +
                           QStringLiteral(" unmatched method flags=") + flagsText(m.flags) +
                           optionsText(m.returnOptionsText);
        for (const ParamRegistration& p : e.params) {
            const OperationInfo* op = info.operation(p.operation);
            // The result element's name counts as known, because its registration was printed on
            // the method line. For an unknown operation op is null, the loop below does not run
            // and the entry is listed as unmatched.
            bool found = op && p.name == returnName(e, *op);
            for (int k = 0; op && k < op->paramCount && !found; ++k)
                found = QAnyStringView::equal(p.name, QUtf8StringView(op->params[k].name));
            if (!found)
                out << key + QStringLiteral(" operation ") + p.operation +
                           QStringLiteral(" unmatched param ") + p.name +
                           QStringLiteral(" flags=") + flagsText(p.flags) +
                           optionsText(p.optionsText);
        }
    }
}

} // namespace

QByteArray registryDump(std::span<const Module> modules) {
    TypeRegistry& types = typeRegistry();
    InvokeRegistry& invoke = invokeRegistry();
    Owners owners;
    for (const Module& module : modules) {
        // Relies on the registries appending new entries at the end: with 10 types before and 14
        // after, indexes 10 to 13 belong to this module. A module that was already registered adds
        // nothing, so its entries keep "-".
        const std::size_t typeCount = types.types().size();
        const std::size_t ifaceCount = invoke.interfaces().size();
        module.registerModule();
        // The map stores descriptor addresses, not addresses inside this local vector, so its keys
        // outlive the loop pass.
        const std::vector<TypeEntry> t = types.types();
        for (std::size_t i = typeCount; i < t.size(); ++i)
            owners.module.insert(t[i].type, utf8(module.name));
        const std::vector<InterfaceEntry> f = invoke.interfaces();
        for (std::size_t i = ifaceCount; i < f.size(); ++i)
            owners.module.insert(f[i].info, utf8(module.name));
    }

    QStringList lines;
    typeLines(types, owners, lines);
    interfaceLines(types, invoke, owners, lines);

    // The lines are sorted as UTF-8 because QString compares UTF-16 units, which puts characters
    // above U+FFFF before those from U+E000 to U+FFFF; in UTF-8 bytes they come after.
    std::vector<QByteArray> bytes;
    bytes.reserve(lines.size());
    for (const QString& l : std::as_const(lines))
        bytes.push_back(l.toUtf8());
    std::sort(bytes.begin(), bytes.end());
    QByteArray text;
    for (const QByteArray& b : bytes)
        text += b + '\n';
    return text;
}

} // namespace korva::services
