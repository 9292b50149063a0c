// Emission of a module's C++ header and source from the generator's model.

#include "Model.h"

#include <QStringList>

namespace korva::soapgen {

namespace {

// ---------------------------------------------------------------------------- types

enum class Shape { Scalar, Object, ObjectArray, List, Variant, XmlRef };

struct TypeDesc {
    QString cpp;  // C++ type of a field holding it (before nullability)
    QString info; // expression of its descriptor
    Shape shape = Shape::Scalar;
    bool value = false;   // a value type for the member rules
    bool pointer = false; // held through an owned pointer (decimal, date-time)
    QString item;         // lists: item C++ type
};

const QSet<QString>& keywords() {
    static const QSet<QString> k{
        QStringLiteral("and"),      QStringLiteral("auto"),      QStringLiteral("bool"),
        QStringLiteral("break"),    QStringLiteral("case"),      QStringLiteral("catch"),
        QStringLiteral("char"),     QStringLiteral("class"),     QStringLiteral("const"),
        QStringLiteral("continue"), QStringLiteral("default"),   QStringLiteral("delete"),
        QStringLiteral("do"),       QStringLiteral("double"),    QStringLiteral("else"),
        QStringLiteral("enum"),     QStringLiteral("explicit"),  QStringLiteral("export"),
        QStringLiteral("false"),    QStringLiteral("float"),     QStringLiteral("for"),
        QStringLiteral("friend"),   QStringLiteral("goto"),      QStringLiteral("if"),
        QStringLiteral("inline"),   QStringLiteral("int"),       QStringLiteral("long"),
        QStringLiteral("mutable"),  QStringLiteral("namespace"), QStringLiteral("new"),
        QStringLiteral("not"),      QStringLiteral("operator"),  QStringLiteral("or"),
        QStringLiteral("private"),  QStringLiteral("protected"), QStringLiteral("public"),
        QStringLiteral("register"), QStringLiteral("return"),    QStringLiteral("short"),
        QStringLiteral("signed"),   QStringLiteral("sizeof"),    QStringLiteral("static"),
        QStringLiteral("struct"),   QStringLiteral("switch"),    QStringLiteral("template"),
        QStringLiteral("this"),     QStringLiteral("throw"),     QStringLiteral("true"),
        QStringLiteral("try"),      QStringLiteral("typedef"),   QStringLiteral("typename"),
        QStringLiteral("union"),    QStringLiteral("unsigned"),  QStringLiteral("using"),
        QStringLiteral("virtual"),  QStringLiteral("void"),      QStringLiteral("volatile"),
        QStringLiteral("while"),    QStringLiteral("xor")};
    return k;
}

// A C++ identifier for a schema name: the name itself unless it is a keyword.
QString ident(const QString& name) {
    return keywords().contains(name) ? name + u'_' : name;
}

QString lit(const QString& s) {
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// The XML Schema types every module knows: C++ type, descriptor, value type for the member
// rules, held through an owned pointer, shape.
struct Builtin {
    const char *cpp, *info;
    bool value, pointer;
    Shape shape;
};

const QHash<QString, Builtin>& builtinTypes() {
    static const QHash<QString, Builtin> builtins{
        {QStringLiteral("string"), {"QString", "String", false, false, Shape::Scalar}},
        {QStringLiteral("wstring"), {"QString", "String", false, false, Shape::Scalar}},
        {QStringLiteral("int"), {"qint32", "Int", true, false, Shape::Scalar}},
        {QStringLiteral("long"), {"qint64", "Long", true, false, Shape::Scalar}},
        {QStringLiteral("short"), {"qint16", "Short", true, false, Shape::Scalar}},
        {QStringLiteral("unsignedByte"), {"quint8", "UnsignedByte", true, false, Shape::Scalar}},
        {QStringLiteral("double"), {"double", "Double", true, false, Shape::Scalar}},
        {QStringLiteral("boolean"), {"bool", "Boolean", true, false, Shape::Scalar}},
        {QStringLiteral("decimal"),
         {"::korva::soap::XsDecimal", "Decimal", true, true, Shape::Scalar}},
        {QStringLiteral("dateTime"),
         {"::korva::soap::XsDateTime", "DateTime", true, true, Shape::Scalar}},
        {QStringLiteral("base64"), {"QByteArray", "Base64", false, false, Shape::Scalar}},
        {QStringLiteral("anyType"), {"QVariant", "AnyType", false, false, Shape::Variant}},
        {QStringLiteral("schema"),
         {"::korva::soap::XmlDocumentRef", "Schema", false, false, Shape::XmlRef}},
    };
    return builtins;
}

class Emitter {
public:
    explicit Emitter(const Module& m)
        : m_m(m)
        , m_ns(QStringLiteral("::korva::services::") + m.name) {
        for (int i = 0; i < m.classes.size(); ++i)
            m_classes.insert(m.classes[i].name, i);
        for (int i = 0; i < m.arrays.size(); ++i)
            m_arrays.insert(m.arrays[i].name, i);
        for (int i = 0; i < m.enums.size(); ++i)
            m_enums.insert(m.enums[i].name, i);
        for (int i = 0; i < m.simples.size(); ++i)
            m_simples.insert(m.simples[i].name, i);
    }

    TypeDesc resolve(const QString& name, int line) const {
        const QHash<QString, Builtin>& builtins = builtinTypes();
        TypeDesc d;
        if (auto it = builtins.constFind(name); it != builtins.cend()) {
            d.cpp = QString::fromLatin1(it->cpp);
            d.info = QStringLiteral("&::korva::soap::builtin::") + QString::fromLatin1(it->info);
            d.value = it->value;
            d.pointer = it->pointer;
            d.shape = it->shape;
            return d;
        }
        if (m_enums.contains(name)) {
            d.cpp = m_ns + QStringLiteral("::") + name;
            d.info = u'&' + m_ns + QStringLiteral("::") + name + QStringLiteral("_info");
            d.value = true;
            return d;
        }
        if (m_simples.contains(name)) {
            const bool bytes = m_m.simples[m_simples.value(name)].base == u"base64";
            d.cpp = bytes ? QStringLiteral("QByteArray") : QStringLiteral("QString");
            d.info = u'&' + m_ns + QStringLiteral("::") + name + QStringLiteral("_info");
            return d;
        }
        if (m_classes.contains(name)) {
            d.cpp = m_ns + QStringLiteral("::") + name;
            d.info = u'&' + m_ns + QStringLiteral("::") + name + QStringLiteral("::staticInfo");
            d.shape = Shape::Object;
            return d;
        }
        if (m_arrays.contains(name)) {
            const Array& a = m_m.arrays[m_arrays.value(name)];
            const TypeDesc item = resolve(a.item, a.line);
            d.info = u'&' + m_ns + QStringLiteral("::") + name + QStringLiteral("_info");
            d.cpp = m_ns + QStringLiteral("::") + name;
            if (item.shape == Shape::Object) {
                d.shape = Shape::ObjectArray;
            } else if (item.shape == Shape::Scalar) {
                d.shape = Shape::List;
                d.item = item.pointer ? item.cpp : item.cpp;
            } else {
                fail(a.line, QStringLiteral("arrays of %1 are not supported").arg(a.item));
            }
            return d;
        }
        fail(line, QStringLiteral("unknown type %1").arg(name));
    }

    int flagsOf(const Member& mb, const TypeDesc& d) const {
        if (mb.flags)
            return *mb.flags;
        int f = m_m.rules.value(d.value ? QStringLiteral("values") : QStringLiteral("refs"));
        if (mb.nillable)
            f = m_m.rules.value(d.value ? QStringLiteral("nillable-values")
                                        : QStringLiteral("nillable-refs"));
        if (mb.required)
            f &= ~1;
        if (mb.optional)
            f |= 1;
        if (mb.unqualified)
            f |= 8;
        if (mb.unbounded)
            f |= 2;
        return f;
    }

    // The C++ type of a field of this type with these flags.
    static QString fieldType(const TypeDesc& d, int flags) {
        if (d.shape == Shape::Object)
            return d.cpp + u'*';
        if (d.pointer)
            return d.cpp + u'*';
        if (d.shape == Shape::Scalar && d.value && (flags & 4))
            return QStringLiteral("std::optional<") + d.cpp + u'>';
        if (d.shape == Shape::List)
            return QStringLiteral("QList<") + d.item + u'>';
        return d.cpp;
    }

    static QString opsOf(const TypeDesc& d, const QString& ft) {
        switch (d.shape) {
        case Shape::Scalar:
            return QStringLiteral("&::korva::soap::scalarOps<") + ft + u'>';
        case Shape::Object:
            return QStringLiteral("&::korva::soap::objectOps<") + d.cpp + u'>';
        case Shape::List:
            return QStringLiteral("&::korva::soap::listOps<") + d.item + u'>';
        default:
            return QStringLiteral("nullptr");
        }
    }

    static QString initOf(const TypeDesc& d, const QString& ft) {
        if (ft.endsWith(u'*'))
            return QStringLiteral(" = nullptr");
        if (d.shape == Shape::Scalar && d.value && !ft.startsWith(QStringLiteral("std::optional")))
            return QStringLiteral("{}");
        return QString();
    }

    void emit(QTextStream& h, QTextStream& c, const QString& source);

private:
    void emitClassHeader(QTextStream& h, const Class& k);
    void emitClassSource(QTextStream& c, const Class& k);
    struct Field {
        QString name, field, type, ops, info;
        int flags;
        bool optional;
        TypeDesc desc;
    };
    static void emitAccessors(QTextStream& h, const Field& f);
    QList<Field> fieldsOf(const Class& k) const;
    QList<Field> messageFields(const Op& op, bool response, int line) const;
    void emitMessage(QTextStream& h, QTextStream& c, const QString& cls,
                     const QList<Field>& fields);
    QString paramType(const Param& p, int line) const;
    QString namespaceOf(const QString& type, int line) const;
    QString xmlNameOf(const QString& type, int line) const;
    std::optional<ParamReg> dataContractParam(const Param& p, int line) const;
    QString returnType(const Op& op) const;

    // The parts of emit(), in the order it writes them.
    void emitHeaderPrologue(QTextStream& h, const QString& source);
    void emitSourcePrologue(QTextStream& c, const QString& source);
    void emitMessages(QTextStream& h, QTextStream& c);
    void emitInterface(QTextStream& h, QTextStream& c, const Interface& i);
    static void emitRows(QTextStream& c, const char* type, const QString& name,
                         const QStringList& rows);
    static std::optional<QString> methodRow(const Interface& i, const Op& op);
    void paramRows(const Interface& i, const Op& op, QStringList& params) const;
    QString emitInterfaceRegistration(QTextStream& c, const Interface& i);
    void registrationRows(const Decl& d, QStringList& typeRows, QStringList& propRows) const;
    bool emitTypeTable(QTextStream& c);
    void emitRegisterModule(QTextStream& c, qsizetype interfaces, bool typeTable);

    const Module& m_m;
    QString m_ns;
    QHash<QString, int> m_classes, m_arrays, m_enums, m_simples;
};

QList<Emitter::Field> Emitter::fieldsOf(const Class& k) const {
    QList<Field> out;
    for (const Member& mb : k.members) {
        Field f;
        f.desc = resolve(mb.type, mb.line);
        f.name = mb.name;
        f.field = u'F' + mb.name;
        f.flags = flagsOf(mb, f.desc);
        f.type = fieldType(f.desc, f.flags);
        f.ops = opsOf(f.desc, f.type);
        f.info = f.desc.info;
        f.optional = (f.flags & 1) != 0;
        if (!mb.item.isEmpty() && f.desc.shape != Shape::ObjectArray && f.desc.shape != Shape::List)
            fail(mb.line, QStringLiteral("item names belong to array members"));
        if (ident(mb.name) == k.name)
            fail(mb.line, QStringLiteral("member %1 is named like its class").arg(mb.name));
        out << f;
    }
    return out;
}

// A data class's getter and setter of one member, and its "specified" getter when optional.
void Emitter::emitAccessors(QTextStream& h, const Field& f) {
    const QString g = ident(f.name);
    const QString markSpecified =
        f.optional ? QStringLiteral(" ") + f.field + QStringLiteral("_Specified = true;")
                   : QString();
    switch (f.desc.shape) {
    case Shape::Object:
        h << "    " << f.type << ' ' << g << "() const { return " << f.field << "; }\n";
        h << "    // Takes ownership; the previous object is freed.\n";
        h << "    void set" << f.name << '(' << f.type << " value);\n";
        break;
    case Shape::ObjectArray:
        h << "    const " << f.type << "& " << g << "() const { return " << f.field << "; }\n";
        h << "    void set" << f.name << '(' << f.type << "&& value) { " << f.field
          << " = std::move(value);" << markSpecified << " }\n";
        break;
    default:
        if (f.desc.pointer) {
            h << "    " << f.type << ' ' << g << "() const { return " << f.field << "; }\n";
            h << "    // Takes ownership; the previous value is freed.\n";
            h << "    void set" << f.name << '(' << f.type << " value) { if (" << f.field
              << " != value) delete " << f.field << "; " << f.field << " = value;" << markSpecified
              << " }\n";
        } else if (f.desc.value) {
            h << "    " << f.type << ' ' << g << "() const { return " << f.field << "; }\n";
            h << "    void set" << f.name << '(' << f.type << " value) { " << f.field << " = value;"
              << markSpecified << " }\n";
        } else {
            h << "    const " << f.type << "& " << g << "() const { return " << f.field << "; }\n";
            h << "    void set" << f.name << "(const " << f.type << "& value) { " << f.field
              << " = value;" << markSpecified << " }\n";
        }
    }
    if (f.optional)
        h << "    bool " << f.name << "_Specified() const { return " << f.field
          << "_Specified; }\n";
}

void Emitter::emitClassHeader(QTextStream& h, const Class& k) {
    if (!k.base.isEmpty()) {
        h << "// The global element " << (k.xml.isEmpty() ? k.base : k.xml) << ", of type "
          << k.base << ".\n";
        h << "class " << k.name << " : public " << k.base << " {\npublic:\n";
        h << "    " << k.name << "() = default;\n";
        h << "    const ::korva::soap::ClassInfo& classInfo() const override;\n";
        h << "    static const ::korva::soap::ClassInfo staticInfo;\n};\n\n";
        return;
    }
    const QList<Field> fields = fieldsOf(k);
    h << "class " << k.name << " : public ::korva::soap::Remotable {\npublic:\n";
    h << "    " << k.name << "() = default;\n";
    h << "    ~" << k.name << "() override;\n";
    h << "    const ::korva::soap::ClassInfo& classInfo() const override;\n";
    h << "    static const ::korva::soap::ClassInfo staticInfo;\n\n";
    for (const Field& f : fields)
        emitAccessors(h, f);
    h << "\nprivate:\n";
    h << "    static const ::korva::soap::MemberInfo s_members[];\n";
    for (const Field& f : fields) {
        h << "    " << f.type << ' ' << f.field << initOf(f.desc, f.type) << ";\n";
        if (f.optional)
            h << "    bool " << f.field << "_Specified = false;\n";
    }
    h << "};\n\n";
}

void Emitter::emitClassSource(QTextStream& c, const Class& k) {
    if (!k.base.isEmpty()) {
        c << "constinit const ::korva::soap::ClassInfo " << k.name << "::staticInfo{\n"
          << "    {::korva::soap::Kind::Object, " << lit(k.name) << ", false}, &" << k.base
          << "::staticInfo, nullptr, 0,\n"
          << "    []() -> ::korva::soap::Remotable* { return new " << k.name << "; }, 0};\n";
        c << "const ::korva::soap::ClassInfo& " << k.name
          << "::classInfo() const { return staticInfo; }\n\n";
        return;
    }
    const QList<Field> fields = fieldsOf(k);
    if (!fields.isEmpty()) {
        c << "constinit const ::korva::soap::MemberInfo " << k.name << "::s_members[] = {\n";
        for (const Field& f : fields) {
            c << "    {" << lit(f.name) << ", " << f.flags << ", " << f.info << ", " << f.ops
              << ", offsetof(" << k.name << ", " << f.field << "), ";
            if (f.optional)
                c << "offsetof(" << k.name << ", " << f.field << "_Specified)},\n";
            else
                c << "-1},\n";
        }
        c << "};\n";
    }
    c << "constinit const ::korva::soap::ClassInfo " << k.name << "::staticInfo{\n"
      << "    {::korva::soap::Kind::Object, " << lit(k.name) << ", false}, nullptr, "
      << (fields.isEmpty() ? QStringLiteral("nullptr") : k.name + QStringLiteral("::s_members"))
      << ", " << fields.size() << ",\n"
      << "    []() -> ::korva::soap::Remotable* { return new " << k.name << "; }, "
      << (k.published ? k.count : 0) << "};\n";
    c << "const ::korva::soap::ClassInfo& " << k.name
      << "::classInfo() const { return staticInfo; }\n";
    c << k.name << "::~" << k.name << "() { ::korva::soap::releaseMembers(*this, staticInfo); }\n";
    for (const Field& f : fields)
        if (f.desc.shape == Shape::Object)
            c << "void " << k.name << "::set" << f.name << '(' << f.type << " value) {\n"
              << "    ::korva::soap::objectOps<" << f.desc.cpp << ">.adopt(&" << f.field
              << ", value);\n"
              << (f.optional
                      ? QStringLiteral("    ") + f.field + QStringLiteral("_Specified = true;\n")
                      : QString())
              << "}\n";
    c << '\n';
}

QList<Emitter::Field> Emitter::messageFields(const Op& op, bool response, int line) const {
    QList<Field> out;
    auto add = [&](const QString& name, const QString& field, const QString& type, bool nillable) {
        Field f;
        f.desc = resolve(type, line);
        f.name = name;
        f.field = field;
        f.flags = 0;
        f.type = fieldType(f.desc, nillable ? 4 : 0);
        f.ops = opsOf(f.desc, f.type);
        f.info = f.desc.info;
        f.optional = false;
        out << f;
    };
    if (response && !op.result.isEmpty())
        add(QString(), QStringLiteral("FResult"), op.result, false);
    for (const Param& p : op.params) {
        const bool in = p.dir != u"out";
        const bool out_ = p.dir != u"in";
        if ((response && out_) || (!response && in))
            add(p.name, u'F' + p.name, p.type, p.nillable);
    }
    return out;
}

void Emitter::emitMessage(QTextStream& h, QTextStream& c, const QString& cls,
                          const QList<Field>& fields) {
    h << "class " << cls << " : public ::korva::soap::Remotable {\npublic:\n";
    h << "    " << cls << "() = default;\n    ~" << cls << "() override;\n";
    h << "    const ::korva::soap::ClassInfo& classInfo() const override;\n";
    h << "    static const ::korva::soap::ClassInfo staticInfo;\n";
    for (const Field& f : fields)
        h << "    " << f.type << ' ' << f.field << initOf(f.desc, f.type) << ";\n";
    h << "};\n";
    if (!fields.isEmpty()) {
        c << "constinit const ::korva::soap::MemberInfo " << cls << "_members[] = {\n";
        for (const Field& f : fields)
            c << "    {" << lit(f.name) << ", 0, " << f.info << ", " << f.ops << ", offsetof("
              << cls << ", " << f.field << "), -1},\n";
        c << "};\n";
    }
    c << "constinit const ::korva::soap::ClassInfo " << cls << "::staticInfo{\n"
      << "    {::korva::soap::Kind::Object, " << lit(cls) << ", false}, nullptr, "
      << (fields.isEmpty() ? QStringLiteral("nullptr") : cls + QStringLiteral("_members")) << ", "
      << fields.size() << ",\n"
      << "    []() -> ::korva::soap::Remotable* { return new " << cls << "; }, 0};\n";
    c << "const ::korva::soap::ClassInfo& " << cls
      << "::classInfo() const { return staticInfo; }\n";
    c << cls << "::~" << cls << "() { ::korva::soap::releaseMembers(*this, staticInfo); }\n\n";
}

QString Emitter::paramType(const Param& p, int line) const {
    const TypeDesc d = resolve(p.type, line);
    const QString ft = fieldType(d, p.nillable ? 4 : 0);
    if (p.dir != u"in")
        return ft + u'&';
    if (d.shape == Shape::Object || d.value || ft.endsWith(u'*'))
        return ft;
    return QStringLiteral("const ") + ft + u'&';
}

// The namespace of a declared type (empty for the XML Schema built-ins).
QString Emitter::namespaceOf(const QString& type, int line) const {
    if (m_classes.contains(type)) {
        const Class& k = m_m.classes[m_classes.value(type)];
        return k.base.isEmpty() ? k.ns : namespaceOf(k.base, line);
    }
    if (m_arrays.contains(type))
        return m_m.arrays[m_arrays.value(type)].ns;
    if (m_enums.contains(type))
        return m_m.enums[m_enums.value(type)].ns;
    if (m_simples.contains(type))
        return m_m.simples[m_simples.value(type)].ns;
    resolve(type, line); // fails for an unknown type
    return QString();
}

// The XML name of a type: its registered XML name, or the built-in's name.
QString Emitter::xmlNameOf(const QString& type, int line) const {
    auto named = [](const QString& name, const QString& xml) { return xml.isEmpty() ? name : xml; };
    if (m_classes.contains(type)) {
        const Class& k = m_m.classes[m_classes.value(type)];
        return k.base.isEmpty() ? named(k.name, k.xml) : xmlNameOf(k.base, line);
    }
    if (m_arrays.contains(type))
        return named(type, m_m.arrays[m_arrays.value(type)].xml);
    if (m_enums.contains(type))
        return named(type, m_m.enums[m_enums.value(type)].xml);
    if (m_simples.contains(type))
        return named(type, m_m.simples[m_simples.value(type)].xml);
    resolve(type, line);
    return type == u"wstring" ? QStringLiteral("string") : type;
}

// The data-contract parameter rule: strings, objects and arrays nillable with their type's
// namespace (strings none; arrays also name their items after the item type); enumerations
// and named simple types (the stream body) with their namespace and no flags; nillable
// values nillable with no namespace; plain values not registered.
std::optional<ParamReg> Emitter::dataContractParam(const Param& p, int line) const {
    const TypeDesc d = resolve(p.type, line);
    const QString ns = namespaceOf(p.type, line);
    const QString nsOption = QStringLiteral("Namespace=\"%1\"").arg(ns);
    if (m_enums.contains(p.type) || m_simples.contains(p.type))
        return ParamReg{p.name, u'[' + nsOption + u']', 0};
    if (d.shape == Shape::ObjectArray || d.shape == Shape::List) {
        const Array& a = m_m.arrays[m_arrays.value(p.type)];
        return ParamReg{
            p.name,
            QStringLiteral("[%1, ArrayItemName=\"%2\"]").arg(nsOption, xmlNameOf(a.item, a.line)),
            4};
    }
    if (d.shape == Shape::Object)
        return ParamReg{p.name, u'[' + nsOption + u']', 4};
    if (!d.value)
        return ParamReg{p.name, QString(), 4}; // strings
    if (p.nillable)
        return ParamReg{p.name, QString(), 4};
    return std::nullopt;
}

QString Emitter::returnType(const Op& op) const {
    if (op.result.isEmpty())
        return QStringLiteral("void");
    return fieldType(resolve(op.result, op.line), 0);
}

void Emitter::emit(QTextStream& h, QTextStream& c, const QString& source) {
    emitHeaderPrologue(h, source);
    emitSourcePrologue(c, source);
    for (const Class& k : m_m.classes)
        if (k.base.isEmpty())
            emitClassHeader(h, k);
    for (const Class& k : m_m.classes)
        if (!k.base.isEmpty())
            emitClassHeader(h, k);
    for (const Class& k : m_m.classes)
        emitClassSource(c, k);
    emitMessages(h, c);
    for (const Interface& i : m_m.interfaces)
        emitInterface(h, c, i);

    h << "// Registers the module's interfaces and types with the runtime's registries. Runs "
         "once;\n"
         "// later calls do nothing.\nvoid registerModule();\n\n";
    h << "} // namespace korva::services::" << m_m.name << '\n';

    // The module's registration tables: the registries keep their addresses and read them
    // on first use, so registering the module costs one call per registry.
    c << "namespace {\n";
    QStringList ifaceRows;
    for (const Interface& i : m_m.interfaces)
        ifaceRows << emitInterfaceRegistration(c, i);
    emitRows(c, "InterfaceRegistration", QStringLiteral("registeredInterfaces"), ifaceRows);
    const bool typeTable = emitTypeTable(c);
    c << "} // namespace\n\n";
    emitRegisterModule(c, ifaceRows.size(), typeTable);
}

// The header up to the classes: includes, settings, forward declarations, enumerations,
// arrays and named simple types.
void Emitter::emitHeaderPrologue(QTextStream& h, const QString& source) {
    h << "// Generated by korva-soapgen from " << source << ". Do not edit.\n#pragma once\n\n";
    h << "#include \"runtime/FieldOps.h\"\n#include \"runtime/InvokeRegistry.h\"\n"
         "#include \"runtime/TypeInfo.h\"\n#include \"runtime/XsValues.h\"\n\n"
         "#include <QByteArray>\n#include <QList>\n#include <QString>\n#include <QVariant>\n\n"
         "#include <optional>\n\n";
    h << "namespace korva::services::" << m_m.name << " {\n\n";
    if (!m_m.settings.isEmpty()) {
        h << "// Settings of the module, as built.\n";
        for (auto it = m_m.settings.cbegin(); it != m_m.settings.cend(); ++it)
            h << "inline constexpr char k" << it.key() << "[] = " << lit(it.value()) << ";"
              << (m_m.placeholders.contains(it.key()) ? " // placeholder" : "") << '\n';
        h << '\n';
    }
    for (const Class& k : m_m.classes)
        h << "class " << k.name << ";\n";
    h << '\n';
    for (const Enum& e : m_m.enums) {
        h << "enum class " << e.name << " : qint32 {";
        for (int i = 0; i < e.members.size(); ++i)
            h << (i ? ", " : " ") << ident(e.members[i]);
        h << " };\nextern const ::korva::soap::EnumInfo " << e.name << "_info;\n";
    }
    for (const Array& a : m_m.arrays) {
        const TypeDesc item = resolve(a.item, a.line);
        if (item.shape == Shape::Object)
            h << "using " << a.name << " = ::korva::soap::ObjectArray<" << item.cpp << ">;\n";
        else
            h << "using " << a.name << " = QList<" << item.cpp << ">;\n";
        h << "extern const ::korva::soap::ArrayInfo " << a.name << "_info;\n";
    }
    for (const Simple& s : m_m.simples)
        h << "extern const ::korva::soap::TypeInfo " << s.name << "_info; // " << s.base << '\n';
    h << '\n';
}

// The source up to the classes: includes and the descriptors of enumerations, arrays and
// named simple types.
void Emitter::emitSourcePrologue(QTextStream& c, const QString& source) {
    const QString& mod = m_m.name;
    c << "// Generated by korva-soapgen from " << source << ". Do not edit.\n";
    c << "#include \"" << mod << ".h\"\n\n#include \"runtime/TypeRegistry.h\"\n\n"
      << "#include <atomic>\n#include <cstddef>\n\n";
    // The member tables hold field offsets. The data classes have a virtual destructor, so
    // offsetof is conditionally supported; GCC and Clang support it for classes without
    // virtual bases, which these never have.
    c << "#if defined(__GNUC__)\n#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"\n#endif\n\n";
    c << "namespace korva::services::" << mod << " {\n\n";
    for (const Enum& e : m_m.enums) {
        c << "namespace {\nconstexpr const char* " << e.name << "_names[] = {";
        for (const QString& n : e.members)
            c << lit(n) << ", ";
        c << "};\n}\nconstinit const ::korva::soap::EnumInfo " << e.name
          << "_info{{::korva::soap::Kind::Enum, " << lit(e.name) << ", false}, " << e.name
          << "_names, " << e.members.size() << "};\n";
    }
    for (const Array& a : m_m.arrays)
        c << "constinit const ::korva::soap::ArrayInfo " << a.name
          << "_info{{::korva::soap::Kind::Array, " << lit(a.name) << ", false}, "
          << resolve(a.item, a.line).info << "};\n";
    for (const Simple& s : m_m.simples) {
        const TypeDesc base = resolve(s.base, s.line);
        if (base.cpp != u"QString" && base.cpp != u"QByteArray")
            fail(s.line, QStringLiteral("named simple types are text or base64 types"));
        c << "constinit const ::korva::soap::TypeInfo " << s.name
          << "_info{::korva::soap::Kind::" << (base.cpp == u"QByteArray" ? "Base64" : "String")
          << ", " << lit(s.name) << ", false};\n";
    }
    c << '\n';
}

// The request and response message classes of every operation.
void Emitter::emitMessages(QTextStream& h, QTextStream& c) {
    h << "namespace messages {\n\n";
    c << "namespace messages {\n\n";
    for (const Interface& i : m_m.interfaces)
        for (const Op& op : i.ops) {
            emitMessage(h, c, i.name + u'_' + op.name, messageFields(op, false, op.line));
            emitMessage(h, c, i.name + u'_' + op.name + QStringLiteral("Response"),
                        messageFields(op, true, op.line));
        }
    h << "} // namespace messages\n\n";
    c << "} // namespace messages\n\n";
}

// A service interface: its abstract class, and its parameter and operation tables.
void Emitter::emitInterface(QTextStream& h, QTextStream& c, const Interface& i) {
    h << "// Service interface " << i.name << ' ' << i.guid << ".\n";
    h << "class " << i.name << " {\npublic:\n    virtual ~" << i.name << "() = default;\n";
    h << "    static const ::korva::soap::InterfaceInfo staticInfo;\n\n";
    for (const Op& op : i.ops) {
        h << "    virtual " << returnType(op) << ' ' << ident(op.name) << '(';
        for (int p = 0; p < op.params.size(); ++p)
            h << (p ? ", " : "") << paramType(op.params[p], op.line) << ' '
              << ident(op.params[p].name);
        h << ") = 0;\n";
    }
    h << "};\n\n";
    c << "namespace {\n";
    for (const Op& op : i.ops) {
        if (op.params.isEmpty())
            continue;
        c << "constexpr ::korva::soap::ParamInfo " << i.name << '_' << op.name << "_params[] = {\n";
        for (const Param& p : op.params)
            c << "    {" << lit(p.name) << ", ::korva::soap::ParamDirection::"
              << (p.dir == u"in"      ? "In"
                  : p.dir == u"inout" ? "InOut"
                                      : "Out")
              << ", " << resolve(p.type, op.line).info << "},\n";
        c << "};\n";
    }
    c << "constinit const ::korva::soap::OperationInfo " << i.name << "_operations[] = {\n";
    for (const Op& op : i.ops) {
        const QString msg = QStringLiteral("messages::") + i.name + u'_' + op.name;
        c << "    {" << lit(op.name) << ", "
          << (op.params.isEmpty() ? QStringLiteral("nullptr")
                                  : i.name + u'_' + op.name + QStringLiteral("_params"))
          << ", " << op.params.size() << ", "
          << (op.result.isEmpty() ? QStringLiteral("nullptr") : resolve(op.result, op.line).info)
          << ", &" << msg << "::staticInfo, &" << msg << "Response::staticInfo},\n";
    }
    c << "};\n} // namespace\n";
    c << "constinit const ::korva::soap::InterfaceInfo " << i.name << "::staticInfo{" << lit(i.name)
      << ", " << lit(i.guid) << ", " << i.name << "_operations, " << i.ops.size() << "};\n\n";
}

// `constinit const ::korva::soap::TYPE NAME[] = {ROWS};`, nothing when there are no rows.
void Emitter::emitRows(QTextStream& c, const char* type, const QString& name,
                       const QStringList& rows) {
    if (rows.isEmpty())
        return;
    c << "constinit const ::korva::soap::" << type << ' ' << name << "[] = {\n";
    for (const QString& row : rows)
        c << "    " << row << ",\n";
    c << "};\n";
}

// The method information row of an operation: its own `method` line, or the data-contract
// result rule; none for neither.
std::optional<QString> Emitter::methodRow(const Interface& i, const Op& op) {
    if (op.hasMethod)
        return QStringLiteral("{%1, \"\", %2, %3}")
            .arg(lit(op.name), lit(op.methodOptions))
            .arg(op.methodFlags);
    if (i.dataContract)
        return QStringLiteral("{%1, \"\", %2, 5}")
            .arg(lit(op.name), lit(QStringLiteral("[ReturnName=\"%1Result\"]").arg(op.name)));
    return std::nullopt;
}

// The parameter information rows of an operation: the data-contract rule for the parameters
// without a `param` line, then the `param` lines, then the data-contract result.
void Emitter::paramRows(const Interface& i, const Op& op, QStringList& params) const {
    auto param = [&](const QString& name, const QString& options, int flags) {
        params << QStringLiteral("{%1, %2, \"\", %3, %4}")
                      .arg(lit(op.name), lit(name), lit(options))
                      .arg(flags);
    };
    if (i.dataContract)
        for (const Param& q : op.params) {
            bool explicit_ = false;
            for (const ParamReg& p : op.regs)
                explicit_ = explicit_ || p.name == q.name;
            if (explicit_)
                continue;
            if (const std::optional<ParamReg> p = dataContractParam(q, op.line))
                param(p->name, p->options, p->flags);
        }
    for (const ParamReg& p : op.regs) {
        bool known = false;
        for (const Param& q : op.params)
            known = known || q.name == p.name;
        if (!known)
            fail(op.line, QStringLiteral("param %1 is not a parameter of %2").arg(p.name, op.name));
        param(p.name, p.options, p.flags);
    }
    if (i.dataContract && !op.result.isEmpty())
        param(op.name + QStringLiteral("Result"),
              QStringLiteral("[Namespace=\"%1\"]").arg(namespaceOf(op.result, op.line)), 4);
}

// An interface's method and parameter information tables; returns its row of the module's
// interface registrations.
QString Emitter::emitInterfaceRegistration(QTextStream& c, const Interface& i) {
    QStringList methods, params;
    for (const Op& op : i.ops) {
        if (const std::optional<QString> row = methodRow(i, op))
            methods << *row;
        paramRows(i, op, params);
    }
    const QString methodsName = i.name + QStringLiteral("_methodInfo");
    const QString paramsName = i.name + QStringLiteral("_paramInfo");
    emitRows(c, "MethodInfoRegistration", methodsName, methods);
    emitRows(c, "ParamInfoRegistration", paramsName, params);
    const bool document = i.style == u"document";
    return QStringLiteral("{&%1::staticInfo, %2, %3, %4, %5, %6, %7, %8, %9, %10}")
        .arg(i.name, lit(i.ns), lit(i.encoding),
             i.hasAction ? lit(i.action) : QStringLiteral("nullptr"),
             document ? QStringLiteral("true") : QStringLiteral("false"),
             document ? QStringLiteral("::korva::soap::Document") : QStringLiteral("0"),
             methods.isEmpty() ? QStringLiteral("nullptr") : methodsName,
             QString::number(methods.size()),
             params.isEmpty() ? QStringLiteral("nullptr") : paramsName)
        .arg(params.size());
}

// The type registration row of a declaration, and the property rows of a class's item names.
void Emitter::registrationRows(const Decl& d, QStringList& typeRows, QStringList& propRows) const {
    auto reg = [&](const QString& info, const QString& ns, const QString& name,
                   const QString& xml) {
        typeRows << QStringLiteral("{%1, %2, %3, %4}")
                        .arg(info, lit(ns), lit(name),
                             !xml.isEmpty() && xml != name ? lit(xml) : QStringLiteral("nullptr"));
    };
    switch (d.kind) {
    case 'c': {
        const Class& k = m_m.classes[d.index];
        reg(u'&' + k.name + QStringLiteral("::staticInfo"), k.ns, k.name, k.xml);
        for (const Member& mb : k.members)
            if (!mb.item.isEmpty())
                propRows << QStringLiteral("{&%1::staticInfo, %2, %3}")
                                .arg(k.name, lit(mb.name),
                                     lit(QStringLiteral("[ArrayItemName=\"") + mb.item +
                                         QStringLiteral("\"]")));
        break;
    }
    case 'e': {
        const Class& k = m_m.classes[d.index];
        if (!m_classes.contains(k.base))
            fail(k.line, QStringLiteral("unknown base class %1").arg(k.base));
        const Class& b = m_m.classes[m_classes.value(k.base)];
        reg(u'&' + k.name + QStringLiteral("::staticInfo"), b.ns, k.name,
            b.xml.isEmpty() ? b.name : b.xml);
        break;
    }
    case 'a': {
        const Array& a = m_m.arrays[d.index];
        reg(u'&' + a.name + QStringLiteral("_info"), a.ns, a.name, a.xml);
        break;
    }
    case 'n': {
        const Enum& e = m_m.enums[d.index];
        reg(u'&' + e.name + QStringLiteral("_info"), e.ns, e.name, e.xml);
        break;
    }
    case 's': {
        const Simple& s = m_m.simples[d.index];
        reg(u'&' + s.name + QStringLiteral("_info"), s.ns, s.name, s.xml);
        break;
    }
    }
}

// The type and property registrations in declaration order, and the table naming both;
// returns whether there is a table.
bool Emitter::emitTypeTable(QTextStream& c) {
    QStringList typeRows, propRows;
    for (const Decl& d : m_m.order)
        registrationRows(d, typeRows, propRows);
    emitRows(c, "TypeRegistration", QStringLiteral("registeredTypes"), typeRows);
    emitRows(c, "PropertyRegistration", QStringLiteral("registeredProperties"), propRows);
    if (typeRows.isEmpty() && propRows.isEmpty())
        return false;
    c << "constinit const ::korva::soap::TypeTable registeredTypeTable{"
      << (typeRows.isEmpty() ? QStringLiteral("nullptr") : QStringLiteral("registeredTypes"))
      << ", " << typeRows.size() << ", "
      << (propRows.isEmpty() ? QStringLiteral("nullptr") : QStringLiteral("registeredProperties"))
      << ", " << propRows.size() << "};\n";
    return true;
}

// registerModule(): one call per registry, on the first call only.
void Emitter::emitRegisterModule(QTextStream& c, qsizetype interfaces, bool typeTable) {
    c << "void registerModule() {\n    static std::atomic<int> counter{0};\n"
         "    if (counter.fetch_add(1) != 0)\n        return;\n";
    if (interfaces > 0)
        c << "    ::korva::soap::invokeRegistry().registerInterfaces(registeredInterfaces, "
          << interfaces << ");\n";
    if (typeTable)
        c << "    ::korva::soap::typeRegistry().registerTable(&registeredTypeTable);\n";
    c << "}\n\n} // namespace korva::services::" << m_m.name << '\n';
}

} // namespace

void emitModule(const Module& m, QTextStream& h, QTextStream& c, const QString& source) {
    Emitter e(m);
    e.emit(h, c, source);
}

} // namespace korva::soapgen
