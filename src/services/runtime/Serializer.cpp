/*
 * Turns remotable objects into XML and SOAP 1.1 messages and back, driven by the members each
 * ClassInfo describes and by the names, flags and options in the registries. Writing goes over the
 * objects twice: a collecting pass gives namespaces their prefixes, then members are written as
 * slots, so collecting must come before the declarations on the root. Reading pulls tokens from
 * one stream, matches elements to members by local name and fills slots of the same type. In
 * SOAP-encoded messages a reference is read by a second Reader over a copy of its target, with
 * shared bookkeeping in References. Failures leave as SoapError.
 */
#include "Serializer.h"

#include "FieldOps.h"
#include "TypeRegistry.h"
#include "XsValues.h"

#include <QHash>
#include <QSet>
#include <QVariant>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

namespace korva::soap {

namespace {

// The namespace constants are UTF-16 text. Each of these helpers converts its constant once, on
// first use, and hands out the same string afterwards, so the comparisons made per element build
// nothing new.
const QString& xsdNs() {
    static const QString s = QString::fromUtf16(kXsdNamespace);
    return s;
}
const QString& xsiNs() {
    static const QString s = QString::fromUtf16(kXsiNamespace);
    return s;
}
const QString& envNs() {
    static const QString s = QString::fromUtf16(kSoapEnvelopeNamespace);
    return s;
}
const QString& encNs() {
    static const QString s = QString::fromUtf16(kSoapEncodingNamespace);
    return s;
}

// A type as XML names it. Two identities are equal when both strings match, even if they come from
// different TypeInfo objects.
struct Identity {
    QString ns;
    QString name;
    bool operator==(const Identity&) const = default;
};

// A built-in type is named by its own name in the XML Schema namespace; other types take both
// parts from the type registry. An unregistered type throws, so registration has to precede any
// write or read that needs the name.
Identity identity(const TypeInfo* type) {
    if (type->builtin)
        return {xsdNs(), QString::fromUtf8(type->name)};
    const TypeEntry* e = typeRegistry().find(type);
    if (!e)
        throw SoapError(
            QStringLiteral("type %1 is not registered").arg(QString::fromUtf8(type->name)));
    return {e->ns, e->xmlName()};
}

// The default text of a required value that holds nothing.
QString defaultText(const TypeInfo* type) {
    // The element of a required but null value still needs text its type accepts. An enumeration
    // gets the text of ordinal 0, strings and binary data stay empty, and kinds without a case
    // here get "0".
    switch (type->kind) {
    case Kind::Boolean:
        return QStringLiteral("false");
    case Kind::DateTime:
        return QStringLiteral("0001-01-01T00:00:00");
    case Kind::Enum: {
        QString s;
        enumText(0, type, s);
        return s;
    }
    case Kind::String:
    case Kind::Base64:
        return QString();
    default:
        return QStringLiteral("0");
    }
}

// One element to write or read: a member of a class, a message part or an array item.
struct Slot {
    QString ns; // element namespace; empty when unqualified
    QString name;
    quint16 flags;
    const TypeInfo* type;
    // Null for an array of objects, whose field is then an ObjectArrayBase; the array code on both
    // sides picks its branch by this.
    const FieldOps* ops;
    // Points into the object that holds the member. The slot owns nothing, so that object must
    // outlive it.
    void* field;
    QString itemName; // arrays only
    bool typed;       // write xsi:type
};

// Levels of a class from the root base to the class itself.
std::vector<const ClassInfo*> levels(const ClassInfo* cls) {
    // Walks up from the class and inserts each base in front, so C derived from B derived from A
    // gives A, B, C. Writing in this order puts inherited members before the class's own.
    std::vector<const ClassInfo*> v;
    for (const ClassInfo* c = cls; c; c = c->base)
        v.insert(v.begin(), c);
    return v;
}

QString defaultItemName(const ArrayInfo* array, bool encoded) {
    // Used when no ArrayItemName is registered: "item" in encoded messages, otherwise the name of
    // the item type. The last case goes through identity() and so throws for an unregistered item
    // type.
    if (encoded)
        return QStringLiteral("item");
    if (array->item->builtin)
        return QString::fromUtf8(array->item->name);
    return identity(array->item).name;
}

QString memberItemName(const ClassInfo* level, const MemberInfo& m, bool encoded) {
    // Empty for a member that is no array. For an array, the name registered for the member at
    // this class level wins over the default, which is why the level is passed and not the
    // object's class.
    if (m.type->kind != Kind::Array)
        return QString();
    QString n = typeRegistry().arrayItemName(level, m.name);
    return n.isEmpty() ? defaultItemName(static_cast<const ArrayInfo*>(m.type), encoded) : n;
}

QString arrayItemNs(const Slot& s, bool encoded) {
    // The namespace for the items inside a wrapped array. Encoding and the Unqualified flag come
    // first and give none; then the namespace of the registered array type counts, and only
    // without one that of the wrapper element.
    if (encoded || (s.flags & Unqualified))
        return QString();
    if (const TypeEntry* e = typeRegistry().find(s.type))
        return e->ns;
    return s.ns;
}

// ----------------------------------------------------------------------------- text

// The position of the first character of `text` that XML 1.0 cannot carry (U+0000 to
// U+0008, U+000B, U+000C, U+000E to U+001F, a surrogate that is not half of a pair,
// U+FFFE, U+FFFF), or -1. Sets `hasCR` when the text holds a carriage return, which a
// parser turns into a line feed unless it travels as a character reference.
qsizetype unwritableAt(QStringView text, bool* hasCR) {
    // The scan stops at the first bad character, so hasCR tells about the whole text only when the
    // result is -1. It is set but not cleared here: callers start it as false.
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x20) {
            if (c == u'\r')
                *hasCR = true;
            else if (c != u'\t' && c != u'\n')
                return i;
        } else if (c >= 0xD800) {
            // U+1F600 is held as D83D DE00: the first half finds the second and the extra step
            // passes over both. DE00 alone, or D83D as the last unit, falls to the next test and
            // is reported.
            if (c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000)
                ++i; // a pair
            else if (c < 0xE000 || c >= 0xFFFE)
                return i;
        }
    }
    return -1;
}

QString describeUnwritable(QStringView text, qsizetype at) {
    // The code is padded to four hexadecimal digits, so the unit 0x1 reads as U+0001. The position
    // counts UTF-16 units from zero.
    const char16_t c = text[at].unicode();
    const QString code =
        QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, u'0');
    return QStringLiteral("%1%2 at position %3, which XML 1.0 cannot carry")
        .arg(c >= 0xD800 && c < 0xE000 ? QStringLiteral("the lone surrogate ") : QString(), code)
        .arg(at);
}

// Writes element content that a parser reads back unchanged: carriage returns as the
// character reference &#xD;, the markup characters escaped by QXmlStreamWriter. The text
// holds only characters XML 1.0 can carry (see unwritableAt).
void writeEscapedText(QXmlStreamWriter& w, const QString& text, bool hasCR) {
    if (!hasCR) {
        w.writeCharacters(text);
        return;
    }
    // For "a\rb" the return is found at 1: "a" is written, then the reference, and from becomes 2;
    // no other return follows, so "b" is written after the loop. A return at the start or two in a
    // row write no empty piece.
    qsizetype from = 0;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', from)) {
        if (cr > from)
            w.writeCharacters(text.mid(from, cr - from));
        w.writeEntityReference(QStringLiteral("#xD"));
        from = cr + 1;
    }
    if (from < text.size())
        w.writeCharacters(text.mid(from));
}

// ----------------------------------------------------------------------------- writer

class Writer {
public:
    // Bound to the caller's buffer, which must outlive the writer. The expected order is to
    // collect namespaces, declare them, then write elements; the encoded flag decides about
    // typing, qualification and default item names throughout.
    Writer(QByteArray* out, bool encoded)
        : m_w(out)
        , m_encoded(encoded) {}

    QXmlStreamWriter& xml() { return m_w; }

    void addNamespace(const QString& ns) {
        // Adding a namespace twice is harmless: it keeps the prefix it got first. An empty
        // namespace needs no prefix.
        if (ns.isEmpty() || m_prefix.contains(ns))
            return;
        // These four have fixed prefixes (xsd, xsi, SOAP-ENV, SOAP-ENC) that are declared
        // separately, so they must not get a numbered one as well.
        if (ns == xsdNs() || ns == xsiNs() || ns == envNs() || ns == encNs())
            return;
        // Appending first makes the numbering start at one: the first namespace becomes ns1, the
        // second ns2.
        m_order.append(ns);
        m_prefix.insert(ns, QStringLiteral("ns%1").arg(m_order.size()));
    }

    // The depth counter goes up for each nested object, which also ends the walk when an object
    // graph contains itself. It is back at zero after a successful pass, so writeBody() can count
    // with the same field.
    void collect(const Remotable& o) {
        if (++m_depth > kMaxDepth)
            throw SoapError(QStringLiteral("object tree nested deeper than %1").arg(kMaxDepth));
        addNamespace(identity(&o.classInfo()).ns);
        collectMembers(o);
        --m_depth;
    }

    // The namespaces of what the members of `o` hold.
    void collectMembers(const Remotable& o) {
        const ClassInfo& ci = o.classInfo();
        auto* obj = const_cast<Remotable*>(&o);
        // Order does not matter here, so the walk goes from the class up to its root base. Members
        // whose specified flag is off are visited too, which can at most declare a namespace that
        // stays unused.
        for (const ClassInfo* level = &ci; level; level = level->base)
            for (int i = 0; i < level->memberCount; ++i)
                collectMember(level->members[i], level->members[i].field(obj));
    }

    void collectMember(const MemberInfo& m, void* field) {
        switch (m.type->kind) {
        case Kind::Object:
            // A child is collected by its runtime class, which may be derived and live in another
            // namespace than the declared type; the xsi:type written for it needs that prefix.
            if (Remotable* child = m.ops->object(field))
                collect(*child);
            else if (m_encoded)
                addNamespace(identity(m.type).ns); // an empty required one is written typed
            break;
        case Kind::Array: {
            // Looked up with find() and not identity(), because an array type that is not
            // registered is no error at this point. Its namespace is wanted for the items that
            // arrayItemNs() qualifies.
            if (!m.type->builtin)
                if (const TypeEntry* e = typeRegistry().find(m.type))
                    addNamespace(e->ns);
            const auto* array = static_cast<const ArrayInfo*>(m.type);
            if (!array->item->builtin)
                addNamespace(identity(array->item).ns);
            // Only arrays of objects need a look at their items, since each may have a runtime
            // class with further namespaces. Null items add nothing: they are written as nil
            // without a type.
            if (!m.ops) {
                const auto* items = static_cast<const ObjectArrayBase*>(field);
                for (qsizetype i = 0; i < items->size(); ++i)
                    if (const Remotable* item = items->objectAt(i))
                        collect(*item);
            }
            break;
        }
        case Kind::Enum:
        case Kind::String:
            // A derived simple type appears by name only in the xsi:type attributes of encoded
            // messages, so other messages do not declare its namespace for it.
            if (!m.type->builtin && m_encoded)
                addNamespace(identity(m.type).ns);
            break;
        default:
            break;
        }
    }

    // Declares every collected namespace on the element just started.
    void declareNamespaces() {
        // Must follow the whole collecting pass: a namespace added later would have a prefix in
        // m_prefix but no declaration on the root.
        m_w.writeNamespace(xsiNs(), QStringLiteral("xsi"));
        m_w.writeNamespace(xsdNs(), QStringLiteral("xsd"));
        for (const QString& ns : std::as_const(m_order))
            m_w.writeNamespace(ns, m_prefix.value(ns));
    }

    QString qname(const Identity& id) const {
        if (id.ns == xsdNs())
            return QStringLiteral("xsd:") + id.name;
        if (id.ns == encNs())
            return QStringLiteral("SOAP-ENC:") + id.name;
        // A collected namespace gives for instance ns1:Order. One without a prefix yields the bare
        // name, so types that end up in an xsi:type value have to be collected beforehand; this
        // text is an attribute value and QXmlStreamWriter does not adjust it.
        const QString p = m_prefix.value(id.ns);
        return p.isEmpty() ? id.name : p + u':' + id.name;
    }

    // The element being written, for error messages: the root's name, then each member,
    // part or array item (with its index) down to the current one.
    void enter(const QString& name, qsizetype index = -1) { m_path.push_back({&name, index}); }
    // Pairs with enter(). After an exception the path is left as it is, because the message text
    // has been built by then and the writer is given up.
    void leave() { m_path.pop_back(); }

    // Builds text such as Order/Items/Line[2], where the index counts from zero and stands only on
    // array items.
    QString path() const {
        QString s;
        for (const PathStep& step : m_path) {
            if (!s.isEmpty())
                s += u'/';
            s += *step.name;
            if (step.index >= 0)
                s += QStringLiteral("[%1]").arg(step.index);
        }
        return s;
    }

    // Text that XML 1.0 cannot carry is refused, naming the member that holds it: a writer
    // never drops or mangles a character and reports success.
    void checkText(QStringView text, bool* hasCR) const {
        const qsizetype bad = unwritableAt(text, hasCR);
        if (bad >= 0)
            throw SoapError(
                QStringLiteral("member %1 holds %2").arg(path(), describeUnwritable(text, bad)));
    }

    // Element content, refused or written so that it reads back unchanged.
    void writeText(const QString& text) {
        bool hasCR = false;
        checkText(text, &hasCR);
        writeEscapedText(m_w, text, hasCR);
        checkWriter();
    }

    // An attribute value; QXmlStreamWriter writes TAB, LF and CR in it as character
    // references, which attribute-value normalisation leaves alone.
    void writeAttribute(const QString& ns, const QString& name, const QString& value) {
        bool hasCR = false;
        checkText(value, &hasCR);
        m_w.writeAttribute(ns, name, value);
    }

    // The stream writer keeps its error state once set, so one call after the last write also
    // catches a failure in an earlier one.
    void checkWriter() const {
        if (m_w.hasError())
            throw SoapError(QStringLiteral("the XML writer failed at member %1").arg(path()));
    }

    // Carries no xsi:type, even in an encoded message where the slot asks for one.
    void nilElement(const Slot& s) {
        m_w.writeStartElement(s.ns, s.name);
        m_w.writeAttribute(xsiNs(), QStringLiteral("nil"), QStringLiteral("true"));
        m_w.writeEndElement();
    }

    // The type is passed apart from the slot because a variant is written with the type of what it
    // holds, not with the slot's declared one. Empty text leaves an empty element.
    void textElement(const Slot& s, const TypeInfo* type, const QString& text) {
        m_w.writeStartElement(s.ns, s.name);
        if (s.typed)
            writeAttribute(xsiNs(), QStringLiteral("type"), qname(identity(type)));
        if (!text.isEmpty())
            writeText(text);
        m_w.writeEndElement();
    }

    void objectElement(const Slot& s, const ClassInfo* declared, const Remotable& o) {
        const Identity id = identity(&o.classInfo());
        m_w.writeStartElement(s.ns, s.name);
        // Outside encoded messages the type is written only where the reader could not know it: a
        // Circle in a member declared as Shape gets an xsi:type, a plain Shape does not.
        if (s.typed || id != identity(declared))
            writeAttribute(xsiNs(), QStringLiteral("type"), qname(id));
        writeBody(o, id.ns);
        m_w.writeEndElement();
    }

    // The members of `o`. In SOAP-encoded messages a struct's members are accessors of
    // SOAP 1.1 section 5: unqualified and typed (xsi:type), like the message's parts.
    void writeBody(const Remotable& o, const QString& ns) {
        // Counts like collect() does, so a tree that passed collecting also passes here unless it
        // changed in between.
        if (++m_depth > kMaxDepth)
            throw SoapError(QStringLiteral("object tree nested deeper than %1").arg(kMaxDepth));
        auto* obj = const_cast<Remotable*>(&o);
        for (const ClassInfo* level : levels(&o.classInfo())) {
            for (int i = 0; i < level->memberCount; ++i) {
                const MemberInfo& m = level->members[i];
                // A member without a specified flag gives a null pointer and is always considered.
                // With a flag that is false the member is left out entirely, whatever its value or
                // its Nillable flag.
                if (const bool* sp = m.specified(obj); sp && !*sp)
                    continue;
                // The namespace is that of the object's runtime class, handed in by the caller,
                // and applies to inherited members as well.
                Slot s{(m_encoded || (m.flags & Unqualified)) ? QString() : ns,
                       QString::fromUtf8(m.name),
                       m.flags,
                       m.type,
                       m.ops,
                       m.field(obj),
                       memberItemName(level, m, m_encoded),
                       m_encoded};
                write(s);
            }
        }
        --m_depth;
    }

    // Keeps the path in step with the slot being written. The path stores a pointer to the name,
    // so the slot has to stay alive until leave().
    void write(const Slot& s) {
        enter(s.name);
        writeSlot(s);
        leave();
    }

    void writeSlot(const Slot& s) {
        switch (s.type->kind) {
        case Kind::Object: {
            // A null object is nil when the member is nillable, absent when it is optional, and
            // otherwise an empty element. Nillable is tested first, so a member with both flags is
            // written as nil.
            const Remotable* o = s.ops->object(s.field);
            if (o)
                objectElement(s, static_cast<const ClassInfo*>(s.type), *o);
            else if (s.flags & Nillable)
                nilElement(s);
            else if (!(s.flags & Optional))
                textElement(s, s.type, QString());
            return;
        }
        case Kind::Array:
            writeArray(s);
            return;
        case Kind::AnyType:
            writeVariant(s, *static_cast<const QVariant*>(s.field));
            return;
        case Kind::XmlRef:
            // The stored document brings its own root element, so the slot's name, namespace and
            // flags play no part, and an empty reference writes nothing.
            writeXmlRef(*static_cast<const XmlDocumentRef*>(s.field));
            return;
        default:
            break;
        }
        // The same order of choices as for null objects, except that a required value gets the
        // default text of its type instead of an empty element.
        if (s.ops->isNull(s.field)) {
            if (s.flags & Nillable)
                nilElement(s);
            else if (!(s.flags & Optional))
                textElement(s, s.type, defaultText(s.type));
            return;
        }
        QString text;
        s.ops->toText(s.field, s.type, text);
        textElement(s, s.type, text);
    }

    void writeArray(const Slot& s) {
        const auto* array = static_cast<const ArrayInfo*>(s.type);
        // Value arrays are counted and read through their field operations, object arrays through
        // ObjectArrayBase.
        const qsizetype n =
            s.ops ? s.ops->count(s.field) : static_cast<const ObjectArrayBase*>(s.field)->size();
        // One slot serves for all the items. The element writers used below read only its
        // namespace, name and typed flag, which is why it can go without field and operations.
        Slot item{s.ns, s.itemName, 0, array->item, nullptr, nullptr, QString(), false};
        // An unbounded array has no wrapper: its items stand directly among the members, under the
        // item name and in the member's own namespace. An empty one therefore leaves no trace,
        // while an empty wrapped array still writes its element.
        if (!(s.flags & Unbounded)) {
            m_w.writeStartElement(s.ns, s.name);
            if (s.typed) {
                writeAttribute(xsiNs(), QStringLiteral("type"),
                               qname(s.type->builtin ? Identity{encNs(), QStringLiteral("Array")}
                                                     : identity(s.type)));
                // Three xsd:string items give the attribute value xsd:string[3]. The length is the
                // current item count, taken before the items are written.
                writeAttribute(encNs(), QStringLiteral("arrayType"),
                               qname(identity(array->item)) + QStringLiteral("[%1]").arg(n));
            }
            item.ns = arrayItemNs(s, m_encoded);
        }
        for (qsizetype i = 0; i < n; ++i) {
            enter(item.name, i);
            if (s.ops) {
                QString text;
                s.ops->itemText(s.field, i, array->item, text);
                textElement(item, array->item, text);
            } else if (const Remotable* o =
                           static_cast<const ObjectArrayBase*>(s.field)->objectAt(i)) {
                objectElement(item, static_cast<const ClassInfo*>(array->item), *o);
            } else {
                // A null item is written as nil and not skipped, so the items after it keep their
                // positions and the count above stays right.
                nilElement(item);
            }
            leave();
        }
        if (!(s.flags & Unbounded))
            m_w.writeEndElement();
    }

    void writeVariant(const Slot& s, const QVariant& v) {
        if (!v.isValid() || v.isNull()) {
            // An empty variant is nil, unless the member may simply be left out.
            if ((s.flags & Nillable) || !(s.flags & Optional))
                nilElement(s);
            return;
        }
        // The XML type follows from what the variant holds. Anything not matched below stays a
        // string and uses the variant's own conversion to text.
        const TypeInfo* type = &builtin::String;
        QString text;
        switch (v.typeId()) {
        case QMetaType::Int:
            type = &builtin::Int;
            text = QString::number(v.toInt());
            break;
        case QMetaType::LongLong:
            type = &builtin::Long;
            text = QString::number(v.toLongLong());
            break;
        case QMetaType::Double:
            type = &builtin::Double;
            ValueText<double>::toText(v.toDouble(), type, text);
            break;
        case QMetaType::Bool:
            type = &builtin::Boolean;
            ValueText<bool>::toText(v.toBool(), type, text);
            break;
        case QMetaType::QByteArray:
            type = &builtin::Base64;
            ValueText<QByteArray>::toText(v.toByteArray(), type, text);
            break;
        default:
            // Decimal and date-time values are types of this library without a constant for the
            // switch above, so they are told apart by comparing meta types.
            if (v.metaType() == QMetaType::fromType<XsDecimal>()) {
                type = &builtin::Decimal;
                text = v.value<XsDecimal>().toString();
            } else if (v.metaType() == QMetaType::fromType<XsDateTime>()) {
                type = &builtin::DateTime;
                text = v.value<XsDateTime>().toString();
            } else {
                text = v.toString();
            }
        }
        // An anyType element always carries xsi:type, in document messages too. Without it
        // readVariant() would hand the value back as a string.
        Slot typed = s;
        typed.typed = true;
        textElement(typed, type, text);
    }

    void writeXmlRef(const XmlDocumentRef& doc) {
        if (!doc)
            return;
        QXmlStreamReader r(doc->xml);
        while (!r.atEnd()) {
            r.readNext();
            // A message can hold only one XML declaration, so the stored document's prolog is
            // dropped and its root element becomes an ordinary child.
            if (r.isStartDocument() || r.isEndDocument() || r.isDTD())
                continue;
            if (r.hasError())
                throw SoapError(
                    QStringLiteral("stored XML document is malformed: %1").arg(r.errorString()));
            // Elements and attributes by namespace: their prefixes are the message's own.
            switch (r.tokenType()) {
            case QXmlStreamReader::StartElement:
                m_w.writeStartElement(r.namespaceUri().toString(), r.name().toString());
                for (const QXmlStreamAttribute& a : r.attributes()) {
                    bool hasCR = false;
                    checkText(a.value(), &hasCR);
                    m_w.writeAttribute(a);
                }
                break;
            case QXmlStreamReader::EndElement:
                // The reader reports an end for each start, also for an empty element, so the
                // writer's open elements stay balanced with the enclosing message.
                m_w.writeEndElement();
                break;
            case QXmlStreamReader::EntityReference:
                throw SoapError(QStringLiteral("stored XML document of member %1 holds the "
                                               "unresolved entity reference &%2;")
                                    .arg(path(), r.name()));
            case QXmlStreamReader::Characters: {
                // A carriage return cannot travel in a CDATA section: such text is written
                // as escaped characters.
                const QString text = r.text().toString();
                bool hasCR = false;
                checkText(text, &hasCR);
                if (r.isCDATA() && !hasCR)
                    m_w.writeCDATA(text);
                else
                    writeEscapedText(m_w, text, hasCR);
                break;
            }
            // Comments and processing instructions of the stored document are not carried over.
            default:
                break;
            }
        }
        checkWriter();
    }

    bool encoded() const { return m_encoded; }

private:
    struct PathStep {
        const QString* name; // the slot's own name, alive while it is written
        qsizetype index;     // of an array item, else -1
    };

    QXmlStreamWriter m_w;
    bool m_encoded;
    // Objects currently open, in whichever pass is running.
    int m_depth = 0;
    // Namespace to prefix. The separate list beside it keeps the order of first use, which the
    // hash does not, so the declarations come out the same way on every run.
    QHash<QString, QString> m_prefix;
    QStringList m_order;
    std::vector<PathStep> m_path;
};

// ----------------------------------------------------------------------------- reader

// The multi-reference values of one SOAP-encoded message (SOAP 1.1 section 5.4.1): the
// Body's elements that carry an id, each kept as a document of its own, found when the
// first reference (href="#id") is met. What references bring in is bounded: a reference
// that refers back to an element being read through it is refused, references nest at
// most kMaxDepth deep, and together they may bring in at most four times the elements and
// the characters of the message itself (plus a little), so that shared references cannot
// blow a small message up.
struct References {
    struct Target {
        QString xml;     // the element, every namespace in scope declared on it
        qint64 line = 0; // where it starts in the message
        qsizetype elements = 0;
    };

    // Kept because the main reader cannot go back: a referenced element may stand before or after
    // the reference, so the scan reads the message again from here.
    QByteArray source; // the message
    bool scanned = false;
    QHash<QString, Target> byId;
    QSet<QString> resolving; // ids of the references being read
    int depth = 0;
    // Both budgets are charged with the full size of the target each time it is referenced, not
    // only the first time.
    qsizetype elementBudget = 0;
    qsizetype charBudget = 0;
};

// Pulls one document through a single forward stream. The methods share a rule about position:
// each starts with the stream on a start element and returns once the matching end has been
// consumed, with m_scopes shortened to match. Breaking it in one method makes its callers take a
// nested element for a sibling, or the reverse.
class Reader {
public:
    // Takes a copy of the text, so the caller's view may go away after construction.
    explicit Reader(QByteArrayView xml)
        : m_source(xml.toByteArray())
        , m_r(m_source) {}

    // A reader of the element a reference names, inside the reader that met the reference.
    Reader(const References::Target& target, const QString& id, References* refs, int depth)
        : m_r(target.xml)
        , m_refs(refs)
        , m_depth(depth)
        , m_within(QStringLiteral("of the element id=\"%1\", which starts at line %2")
                       .arg(id.left(64))
                       .arg(target.line)) {}

    // Lets readMessage() give the scan the same bytes this reader works on.
    const QByteArray& source() const { return m_source; }

    // References are followed in SOAP-encoded messages only; elsewhere one is refused.
    void followReferences(References* refs) { m_refs = refs; }

    [[noreturn]] void fail(const QString& what) const {
        // Inside a referenced element a column would count the namespace declarations
        // its copy starts with.
        if (!m_within.isEmpty())
            throw SoapError(
                QStringLiteral("%1 (line %2 %3)").arg(what).arg(m_r.lineNumber()).arg(m_within));
        throw SoapError(QStringLiteral("%1 (line %2, column %3)")
                            .arg(what)
                            .arg(m_r.lineNumber())
                            .arg(m_r.columnNumber()));
    }

    // Truncated input gets a message of its own, since the parser reports it as one more kind of
    // malformed document.
    [[noreturn]] void failInvalid() const {
        if (m_r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            fail(QStringLiteral("the document ends too early"));
        fail(QStringLiteral("malformed XML: %1").arg(m_r.errorString()));
    }

    void enterElement() {
        // Namespace declarations are recorded per open element, also when there are none, so the
        // size of this list is the element depth. Whoever consumes an end element must remove one
        // entry.
        m_scopes.append(m_r.namespaceDeclarations());
        // Applies to skipped and copied content as well as to elements that are read, because all
        // of them come through here.
        if (m_scopes.size() > kMaxDepth + 8)
            fail(QStringLiteral("elements nested deeper than %1").arg(kMaxDepth));
        ++m_elements;
    }

    // Advances to the next start or end element, keeping the namespace scopes.
    QXmlStreamReader::TokenType next() {
        for (;;) {
            // Text, comments and processing instructions between elements are passed over. Both
            // failure calls and the one for the document's end throw, so no case runs on into the
            // next.
            const auto t = m_r.readNext();
            switch (t) {
            case QXmlStreamReader::Invalid:
                failInvalid();
            case QXmlStreamReader::StartElement:
                enterElement();
                return t;
            case QXmlStreamReader::EndElement:
                m_scopes.removeLast();
                return t;
            case QXmlStreamReader::EndDocument:
                fail(QStringLiteral("the document ends too early"));
            case QXmlStreamReader::DTD:
                // SOAP 1.1 section 3: a message carries none; its external entities
                // would be left out of the text without a word.
                fail(QStringLiteral("the document has a document type declaration"));
            default:
                break;
            }
        }
    }

    void startRoot() {
        if (next() != QXmlStreamReader::StartElement)
            fail(QStringLiteral("no root element"));
    }

    // Skips the current element with everything inside it.
    void skip() {
        // With the current element at depth 3, a child raises the size to 4 and its end brings it
        // back to 3; the loop goes on until the element's own end makes it 2.
        const qsizetype level = m_scopes.size();
        while (m_scopes.size() >= level)
            next();
    }

    // The text of the current element; refuses child elements.
    QString text() {
        // Text may arrive in several pieces, for example around a comment or a CDATA section, so
        // it is gathered until the end element. Blanks are kept as they are.
        QString s;
        for (;;) {
            const auto t = m_r.readNext();
            if (t == QXmlStreamReader::Characters)
                s += m_r.text();
            else if (t == QXmlStreamReader::EndElement) {
                m_scopes.removeLast();
                return s;
            } else if (t == QXmlStreamReader::StartElement)
                fail(QStringLiteral("element %1 holds an element where text is expected")
                         .arg(m_r.name()));
            else if (t == QXmlStreamReader::EntityReference)
                fail(QStringLiteral("unresolved entity reference &%1;").arg(m_r.name()));
            else if (t == QXmlStreamReader::Invalid)
                failInvalid();
        }
    }

    bool isNil() const {
        // The prefix used for the attribute does not matter, because it is looked up by namespace.
        // A missing attribute gives an empty view and counts as not nil.
        const QStringView v = m_r.attributes().value(xsiNs(), QStringLiteral("nil"));
        return v == u"true" || v == u"1";
    }

    // True when the current element stands for a value elsewhere (href, SOAP 1.1 section 5).
    bool isReference() const {
        const QXmlStreamAttributes a = m_r.attributes();
        return !a.isEmpty() && a.hasAttribute(QStringLiteral("href"));
    }

    // Reads, with `how`, the value the current element refers to (href="#id") in its place:
    // the Body's element with that id, through a reader of its own. Refused: a reference
    // outside a SOAP-encoded message, one that is not "#id", one to no element of the Body,
    // one that refers back to an element being read through it, one with content or nil,
    // and references that nest too deep or bring in more than their budget.
    void follow(const Slot& s, void (Reader::*how)(const Slot&)) {
        // Both strings are copied now: referenceContent() moves the stream on, and the attributes
        // and name of the referring element are gone after that.
        const QString href = m_r.attributes().value(QStringLiteral("href")).toString();
        const QString name = m_r.name().toString();
        if (!m_refs)
            fail(QStringLiteral("element %1 is a reference (href=\"%2\"); only SOAP-encoded "
                                "messages carry references")
                     .arg(name, href.left(64)));
        if (!href.startsWith(u'#') || href.size() < 2)
            fail(QStringLiteral("reference \"%1\" of element %2 does not name an element of "
                                "the message")
                     .arg(href.left(64), name));
        if (isNil())
            fail(QStringLiteral("element %1 is both nil and a reference").arg(name));
        const QString id = href.mid(1);
        References& refs = *m_refs;
        // The scan costs a second pass over the message, so it is put off until a reference turns
        // up and is done once for the message. The table does not change afterwards, so the
        // iterator taken below stays valid through nested references.
        if (!refs.scanned)
            scanReferences(refs);
        const auto target = refs.byId.constFind(id);
        if (target == refs.byId.cend())
            fail(QStringLiteral("reference #%1 of element %2 names no element of the body")
                     .arg(id.left(64), name));
        // If the element with id 1 contains a reference to #1, the outer call has already put 1
        // into the set and the inner one stops here. Two references to #1 side by side are fine,
        // as the id is taken out again in between.
        if (refs.resolving.contains(id))
            fail(QStringLiteral("reference #%1 of element %2 refers back to an element that "
                                "is being read through it")
                     .arg(id.left(64), name));
        if (refs.depth >= kMaxDepth)
            fail(QStringLiteral("references nested deeper than %1").arg(kMaxDepth));
        // Charged before the target is parsed. In a message of 100 scanned elements the budget is
        // 4 * 100 + 1024 = 1424, so a target of 50 elements can be brought in 28 times and the
        // 29th reference fails.
        refs.elementBudget -= target->elements;
        refs.charBudget -= target->xml.size();
        if (refs.elementBudget < 0 || refs.charBudget < 0)
            fail(QStringLiteral("the references of the message bring in more than four times "
                                "its own size (at reference #%1)")
                     .arg(id.left(64)));
        // The referring element is finished before its target is read, which leaves this reader in
        // the position its caller expects.
        referenceContent(name);

        refs.resolving.insert(id);
        ++refs.depth;
        // The object depth is passed on, so objects reached through references still count against
        // the one nesting limit. The new reader shares the bookkeeping and can meet further
        // references.
        Reader sub(*target, id, m_refs, m_depth);
        sub.startRoot();
        (sub.*how)(s);
        sub.expectEnd();
        // Put back only on success. A failure throws out of the whole read, and the bookkeeping
        // goes with it.
        --refs.depth;
        refs.resolving.remove(id);
    }

    // Consumes the rest of a referring element, which stands for its value: it holds no
    // element and no text but blanks.
    void referenceContent(const QString& name) {
        // Comments are accepted along with blanks. The end element is consumed here and its scope
        // removed, as next() would have done.
        for (;;) {
            switch (m_r.readNext()) {
            case QXmlStreamReader::Invalid:
                failInvalid();
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("element %1 holds both a reference and content").arg(name));
            case QXmlStreamReader::Characters:
                if (!m_r.isWhitespace())
                    fail(QStringLiteral("element %1 holds both a reference and content").arg(name));
                break;
            case QXmlStreamReader::EndElement:
                m_scopes.removeLast();
                return;
            default:
                break;
            }
        }
    }

    // Finds the Body's elements that carry an id, with a reader of its own over the whole
    // message; two elements with one id are refused.
    static void scanReferences(References& refs) {
        refs.scanned = true;
        Reader r(refs.source);
        r.startRoot();
        for (;;) {
            // An end element at this point is the end of the envelope, since skip() takes whole
            // children such as a header.
            if (r.next() != QXmlStreamReader::StartElement)
                r.fail(QStringLiteral("the envelope has no body"));
            if (r.m_r.namespaceUri() == envNs() && r.m_r.name() == u"Body")
                break;
            r.skip();
        }
        // Only direct children of the Body are entered. An id deeper down is copied with its
        // parent but cannot be referred to, and the end of the Body ends the loop.
        while (r.next() == QXmlStreamReader::StartElement) {
            const QString id = r.m_r.attributes().value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                r.skip();
                continue;
            }
            if (refs.byId.contains(id))
                r.fail(
                    QStringLiteral("two elements of the body have the id \"%1\"").arg(id.left(64)));
            References::Target t;
            t.line = r.m_r.lineNumber();
            const qsizetype before = r.m_elements;
            t.xml = r.captureWithScopes();
            // The element itself was counted before the starting value was taken, hence the one
            // added: a target with two children goes from 5 to 7 and gives 3.
            t.elements = r.m_elements - before + 1;
            refs.byId.insert(id, std::move(t));
        }
        r.expectEnd();
        // Taken after the Body has been read, when the element count is known. The added constants
        // let a small message share its values more often than four times.
        refs.elementBudget = 4 * r.m_elements + 1024;
        refs.charBudget = 4 * refs.source.size() + 65536;
    }

    // The current element and its content as a document of its own, with every namespace
    // in scope declared on its root, so that the prefixes of xsi:type values resolve.
    QString captureWithScopes() {
        QString xml;
        QXmlStreamWriter w(&xml);
        QHash<QString, QString> uriOf;
        QStringList prefixes;
        // Scopes run from the outermost element to the current one, so a prefix declared again
        // further in overwrites the outer meaning, while the list keeps each prefix once.
        for (const QXmlStreamNamespaceDeclarations& scope : std::as_const(m_scopes)) {
            for (const QXmlStreamNamespaceDeclaration& d : scope) {
                const QString prefix = d.prefix().toString();
                if (prefix == u"xml" || prefix == u"xmlns")
                    continue;
                if (!uriOf.contains(prefix))
                    prefixes.append(prefix);
                uriOf.insert(prefix, d.namespaceUri().toString());
            }
        }
        // These declarations are written before the start element because QXmlStreamWriter then
        // attaches them to the next element it starts.
        for (const QString& prefix : std::as_const(prefixes)) {
            if (prefix.isEmpty())
                w.writeDefaultNamespace(uriOf.value(prefix));
            else
                w.writeNamespace(uriOf.value(prefix), prefix);
        }
        w.writeStartElement(m_r.namespaceUri().toString(), m_r.name().toString());
        w.writeAttributes(m_r.attributes());
        copyContent(w);
        return xml;
    }

    // Copies the content of the current element and its end to `w`; text keeps its
    // carriage returns as character references (a CDATA section cannot carry one).
    void copyContent(QXmlStreamWriter& w) {
        // The current element is already counted, so its own end is the first to bring the size
        // below this level. The end is written before that test, which closes the copied element.
        const qsizetype level = m_scopes.size();
        for (;;) {
            const auto t = m_r.readNext();
            switch (t) {
            case QXmlStreamReader::Invalid:
                failInvalid();
            case QXmlStreamReader::StartElement:
                enterElement();
                // Start elements go through enterElement() here too. That keeps the depth limit
                // and the element count right for content that is copied and not interpreted.
                w.writeCurrentToken(m_r);
                break;
            case QXmlStreamReader::Characters: {
                const bool hasCR = m_r.text().contains(u'\r');
                if (m_r.isCDATA() && !hasCR)
                    w.writeCurrentToken(m_r);
                else
                    writeEscapedText(w, m_r.text().toString(), hasCR);
                break;
            }
            case QXmlStreamReader::EndElement:
                w.writeEndElement();
                m_scopes.removeLast();
                if (m_scopes.size() < level)
                    return;
                break;
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("unresolved entity reference &%1;").arg(m_r.name()));
            default:
                w.writeCurrentToken(m_r);
                break;
            }
        }
    }

    QString resolvePrefix(QStringView prefix) const {
        // Searches from the innermost element outwards, so a nearer declaration hides an outer
        // one. An unprefixed name looks for the empty prefix and so finds the default namespace.
        for (qsizetype i = m_scopes.size() - 1; i >= 0; --i)
            for (const auto& d : m_scopes.at(i))
                if (d.prefix() == prefix)
                    return d.namespaceUri().toString();
        if (prefix == u"xml")
            return QStringLiteral("http://www.w3.org/XML/1998/namespace");
        return QString();
    }

    // The xsi:type of the current element, or nothing.
    std::optional<Identity> xsiType() const {
        const QStringView v = m_r.attributes().value(xsiNs(), QStringLiteral("type")).trimmed();
        if (v.isEmpty())
            return std::nullopt;
        // For "ns1:Order" the colon is at 3, giving the prefix ns1 and the name Order. Without a
        // colon the index is -1 and mid(0) takes the whole text. Only a written prefix must
        // resolve; an unprefixed name may have no namespace.
        const qsizetype colon = v.indexOf(u':');
        const QStringView prefix = colon < 0 ? QStringView() : v.left(colon);
        const QString ns = resolvePrefix(prefix);
        if (colon >= 0 && ns.isEmpty())
            fail(QStringLiteral("unknown namespace prefix in xsi:type \"%1\"").arg(v));
        return Identity{ns, v.mid(colon + 1).toString()};
    }

    // Decides which class to create. No xsi:type, or one that names the declared type, gives the
    // declared class without a registry search; any other type must be registered, be an object
    // type and derive from the declared class, since the object is stored in a field of that
    // class.
    const ClassInfo* classOf(const ClassInfo* declared) {
        const auto t = xsiType();
        if (!t || *t == identity(declared))
            return declared;
        const TypeEntry* e = typeRegistry().findXml(t->ns, t->name);
        if (!e || e->type->kind != Kind::Object)
            fail(QStringLiteral("unknown type %1:%2").arg(t->ns, t->name));
        const auto* cls = static_cast<const ClassInfo*>(e->type);
        if (!isA(cls, declared))
            fail(QStringLiteral("type %1 where %2 is expected")
                     .arg(t->name, QString::fromUtf8(declared->name)));
        return cls;
    }

    std::unique_ptr<Remotable> readObjectElement(const ClassInfo* declared) {
        const ClassInfo* cls = classOf(declared);
        if (++m_depth > kMaxDepth)
            fail(QStringLiteral("objects nested deeper than %1").arg(kMaxDepth));
        // Owned here while the members are read, so a failure in the middle frees the half-filled
        // object.
        std::unique_ptr<Remotable> o(cls->create());
        readBody(*o);
        --m_depth;
        return o;
    }

    // The pointers refer to the class tables, and the level is kept with the member because item
    // names are registered per level.
    struct Candidate {
        const ClassInfo* level;
        const MemberInfo* member;
        QString match; // element name that carries it
    };

    void readBody(Remotable& o) {
        std::vector<Candidate> members;
        for (const ClassInfo* level : levels(&o.classInfo())) {
            for (int i = 0; i < level->memberCount; ++i) {
                const MemberInfo& m = level->members[i];
                // An unbounded array has no element of its own in the stream: its items stand
                // among the members, so it has to be found by item name and not by member name.
                const bool unbounded = (m.flags & Unbounded) && m.type->kind == Kind::Array;
                members.push_back(
                    {level, &m,
                     unbounded ? memberItemName(level, m, false) : QString::fromUtf8(m.name)});
            }
        }
        // The search starts at the member matched last and wraps around. With A, B, C and B just
        // read, another B is found at the first try and C at the second; elements in any order are
        // still found. An empty list never reaches the modulo.
        std::size_t hint = 0;
        while (next() == QXmlStreamReader::StartElement) {
            const QStringView name = m_r.name();
            const Candidate* c = nullptr;
            for (std::size_t k = 0; k < members.size() && !c; ++k) {
                const Candidate& cand = members[(hint + k) % members.size()];
                if (cand.match == name) {
                    c = &cand;
                    hint = (hint + k) % members.size();
                }
            }
            // An element without a matching member is skipped with its content, so a sender's
            // additional elements do not stop the read.
            if (!c) {
                skip();
                continue;
            }
            const MemberInfo& m = *c->member;
            Slot s{QString(),
                   c->match,
                   m.flags,
                   m.type,
                   m.ops,
                   m.field(&o),
                   memberItemName(c->level, m, false),
                   false};
            read(s);
            // Set for any element that was present, a nil one included, so the flag tells an
            // absent member from an empty one.
            if (bool* sp = m.specified(&o))
                *sp = true;
        }
    }

    // Reads the current element into a slot (for unbounded arrays: one item).
    void read(const Slot& s) {
        // Tested before anything else, because nil, xsi:type and content are properties of the
        // target here. The target comes back through this same method in its own reader and may
        // itself be a reference.
        if (isReference()) {
            follow(s, &Reader::read);
            return;
        }
        const bool nil = isNil();
        switch (s.type->kind) {
        case Kind::Object:
            if (nil) {
                s.ops->adopt(s.field, nullptr);
                skip();
            } else {
                // The object is released to the field only after it has been read completely.
                auto o = readObjectElement(static_cast<const ClassInfo*>(s.type));
                s.ops->adopt(s.field, o.release());
            }
            return;
        case Kind::Array:
            // An unbounded array arrives one element at a time, each call appending a single item;
            // a wrapped array is read whole in one call.
            if (s.flags & Unbounded)
                readItem(s);
            else
                readArray(s, nil);
            return;
        case Kind::AnyType:
            *static_cast<QVariant*>(s.field) = nil ? (skip(), QVariant()) : readVariant();
            return;
        // The whole element is kept, attributes included, so a nil mark stays part of the stored
        // document and is not treated as a missing value.
        case Kind::XmlRef:
            *static_cast<XmlDocumentRef*>(s.field) = captureElement();
            return;
        default:
            break;
        }
        if (nil) {
            // A value that is not nillable would read as 0, false or the first member.
            if (!(s.flags & Nillable) && s.type->kind != Kind::String &&
                s.type->kind != Kind::Base64)
                fail(QStringLiteral("element %1 is nil, but it is not nillable").arg(s.name));
            s.ops->setNull(s.field);
            skip();
            return;
        }
        const QString t = text();
        // The conversion works on the text exactly as received. Error messages quote at most 64
        // characters of it, so a huge value cannot fill the message.
        if (!s.ops->fromText(s.field, s.type, t))
            fail(QStringLiteral("\"%1\" is not a valid %2 for element %3")
                     .arg(t.left(64), QString::fromUtf8(s.type->name), s.name));
    }

    // A wrapped array: every child element is an item, whatever its name.
    void readArray(const Slot& s, bool nil) {
        if (nil) {
            if (!s.ops)
                static_cast<ObjectArrayBase*>(s.field)->clear();
            skip();
            return;
        }
        while (next() == QXmlStreamReader::StartElement)
            readItem(s);
    }

    // Called for each child of a wrapped array and for each element of an unbounded one. A
    // reference is resolved through this method, not read(), so that a wrapped array's target is
    // taken as an item and not as another array.
    void readItem(const Slot& s) {
        if (isReference()) {
            follow(s, &Reader::readItem);
            return;
        }
        const auto* array = static_cast<const ArrayInfo*>(s.type);
        if (s.ops) {
            // A value array has no place for a missing entry, so a nil item adds nothing: three
            // items with a nil in the middle give two.
            if (isNil()) {
                skip();
                return;
            }
            const QString t = text();
            if (!s.ops->appendText(s.field, array->item, t))
                fail(QStringLiteral("\"%1\" is not a valid %2 in array %3")
                         .arg(t.left(64), QString::fromUtf8(array->item->name), s.name));
            return;
        }
        auto* items = static_cast<ObjectArrayBase*>(s.field);
        if (isNil()) {
            // Object arrays keep a null entry instead, which the writer turns back into a nil
            // element.
            items->appendObject(nullptr);
            skip();
            return;
        }
        auto o = readObjectElement(static_cast<const ClassInfo*>(array->item));
        items->appendObject(o.release());
    }

    QVariant readVariant() {
        const auto t = xsiType();
        // Without a type there is nothing to convert to, so the text itself becomes the value.
        if (!t) {
            return text();
        }
        if (t->ns != xsdNs())
            fail(QStringLiteral("unsupported anyType value of type %1:%2").arg(t->ns, t->name));
        const QString s = text();
        // Throws through fail() whenever it is called, so the values dereferenced after it are
        // present.
        auto bad = [&] {
            fail(QStringLiteral("\"%1\" is not a valid %2").arg(s.left(64), t->name));
        };
        const QString& n = t->name;
        if (n == u"string" || n == u"anyType")
            return s;
        if (n == u"int" || n == u"short" || n == u"unsignedByte") {
            qint32 v = 0;
            if (!ValueText<qint32>::fromText(v, nullptr, s))
                bad();
            return v;
        }
        if (n == u"long") {
            qint64 v = 0;
            if (!ValueText<qint64>::fromText(v, nullptr, s))
                bad();
            return v;
        }
        if (n == u"double") {
            double v = 0;
            if (!ValueText<double>::fromText(v, nullptr, s))
                bad();
            return v;
        }
        if (n == u"boolean") {
            bool v = false;
            if (!ValueText<bool>::fromText(v, nullptr, s))
                bad();
            return v;
        }
        if (n == u"base64Binary") {
            QByteArray v;
            if (!ValueText<QByteArray>::fromText(v, nullptr, s))
                bad();
            return v;
        }
        if (n == u"decimal") {
            auto v = XsDecimal::fromString(s);
            if (!v)
                bad();
            return QVariant::fromValue(*v);
        }
        if (n == u"dateTime") {
            auto v = XsDateTime::fromString(s);
            if (!v)
                bad();
            return QVariant::fromValue(*v);
        }
        fail(QStringLiteral("unsupported anyType value of type xsd:%1").arg(n));
    }

    // The current element and its content as a document of its own.
    XmlDocumentRef captureElement() {
        // The writer appends to the document's own buffer; copyContent() writes the end element as
        // well, so the text is complete when the pointer is returned.
        auto doc = QSharedPointer<XmlDocument>::create();
        QXmlStreamWriter w(&doc->xml);
        w.writeCurrentToken(m_r);
        copyContent(w);
        return doc;
    }

    // Reads on to the end of the document, so that malformed text after the value is still
    // reported. Well-formed tokens on the way are passed over.
    void expectEnd() {
        for (;;) {
            const auto t = m_r.readNext();
            if (t == QXmlStreamReader::EndDocument)
                return;
            if (t == QXmlStreamReader::Invalid)
                fail(QStringLiteral("malformed XML: %1").arg(m_r.errorString()));
        }
    }

    QXmlStreamReader& xml() { return m_r; }

private:
    // Declared before the stream reader because members are initialised in this order and the
    // stream is built on these bytes.
    QByteArray m_source; // empty in the reader of a referenced element
    QXmlStreamReader m_r;
    // One entry for each open element, outermost first; serves both as prefix lookup and as depth
    // counter.
    QList<QXmlStreamNamespaceDeclarations> m_scopes;
    References* m_refs = nullptr;
    // Counts nested objects, not elements, and starts at the referring reader's value inside a
    // reference.
    int m_depth = 0;
    qsizetype m_elements = 0; // start elements read so far
    QString m_within;         // the referenced element read, for error messages
};

} // namespace

namespace {

// Hands out a copy of the registration, so later steps work on one state even if another thread
// registers something meanwhile.
InterfaceEntry interfaceEntry(const InterfaceInfo& iface) {
    auto e = invokeRegistry().find(&iface);
    if (!e)
        throw SoapError(
            QStringLiteral("interface %1 is not registered").arg(QString::fromUtf8(iface.name)));
    return *e;
}

// The element name of an operation's result.
QString resultName(const InterfaceEntry& e, const OperationInfo& op) {
    // A registered ReturnName wins. Otherwise an operation GetOrder answers with GetOrderResult in
    // document style and with "return" in RPC style.
    const QString opName = QString::fromUtf8(op.name);
    if (const MethodRegistration* m = e.method(opName)) {
        const QString n = m->returnOptions.value(u"ReturnName");
        if (!n.isEmpty())
            return n;
    }
    return e.document ? opName + QStringLiteral("Result") : QStringLiteral("return");
}

// The slots of a message object: its members with the registered names, flags and options.
struct MessagePart {
    // Points into the static member table of the message class, not into a message object, so one
    // list of parts can serve for writing and for reading.
    const MemberInfo* member;
    QString name;
    quint16 flags;
    QString itemName;
};

std::vector<MessagePart> messageParts(const InterfaceEntry& e, const OperationInfo& op,
                                      const ClassInfo& cls) {
    const QString opName = QString::fromUtf8(op.name);
    std::vector<MessagePart> parts;
    for (int i = 0; i < cls.memberCount; ++i) {
        const MemberInfo& m = cls.members[i];
        MessagePart p{&m, QString::fromUtf8(m.name), m.flags, QString()};
        Options options;
        // A message class marks the operation's result by an empty member name. Its name, flags
        // and options come from the method registration, those of other members from the parameter
        // registration.
        if (p.name.isEmpty()) {
            p.name = resultName(e, op);
            if (const MethodRegistration* r = e.method(opName)) {
                p.flags = r->flags;
                options = r->returnOptions;
            }
        } else if (const ParamRegistration* r = e.param(opName, p.name)) {
            // Registered flags replace the member's own and are not combined with them, so a
            // registration has to state every flag that should hold.
            p.flags = r->flags;
            options = r->options;
        }
        // Unlike class members, message parts take the item name from the options of the
        // registration and not from the type registry.
        if (m.type->kind == Kind::Array) {
            p.itemName = options.value(u"ArrayItemName");
            if (p.itemName.isEmpty())
                p.itemName = defaultItemName(static_cast<const ArrayInfo*>(m.type), !e.document);
        }
        parts.push_back(std::move(p));
    }
    return parts;
}

QString wrapperName(const OperationInfo& op, MessageKind kind) {
    // GetOrder is the element of the request and GetOrderResponse that of the answer, in both
    // styles.
    QString n = QString::fromUtf8(op.name);
    if (kind == MessageKind::Response)
        n += QStringLiteral("Response");
    return n;
}

const ClassInfo& messageClass(const OperationInfo& op, MessageKind kind) {
    return kind == MessageKind::Request ? *op.request : *op.response;
}

} // namespace

QByteArray writeObject(const Remotable& object) {
    QByteArray out;
    Writer w(&out, false);
    // Fills the prefix table with the object's own namespace first, which makes it ns1 unless it
    // is one of the fixed four or empty.
    w.collect(object);
    const Identity id = identity(&object.classInfo());
    // The root name is entered and not left, as it begins the path of every error in the object;
    // id must live until the writing is done.
    w.enter(id.name);
    w.xml().writeStartDocument();
    w.declareNamespaces(); // on the root element, written next
    w.xml().writeStartElement(id.ns, id.name);
    w.writeBody(object, id.ns);
    w.xml().writeEndElement();
    w.xml().writeEndDocument();
    w.checkWriter();
    return out;
}

std::unique_ptr<Remotable> readObject(QByteArrayView xml, const ClassInfo* expected) {
    Reader r(xml);
    r.startRoot();
    const QString ns = r.xml().namespaceUri().toString();
    const QString name = r.xml().name().toString();
    // The expected class is read as itself when the root names its type, even where an
    // earlier module registered a class of its own for that type first.
    const TypeEntry* own = expected ? typeRegistry().find(expected) : nullptr;
    const ClassInfo* cls = expected;
    // Reached when nothing is expected, when the expected class is unregistered, or when the root
    // names another type. The registry then has to know the root's name as an object type.
    if (!own || own->ns != ns || own->xmlName() != name) {
        const TypeEntry* e = typeRegistry().findXml(ns, name);
        if (!e || e->type->kind != Kind::Object)
            r.fail(QStringLiteral("unknown type %1:%2").arg(ns, name));
        cls = static_cast<const ClassInfo*>(e->type);
        if (expected && !isA(expected, cls) && !isA(cls, expected))
            r.fail(QStringLiteral("type %1 where %2 is expected")
                       .arg(name, QString::fromUtf8(expected->name)));
        // If the root names a base of the expected class, the object is created as the expected
        // class, so the caller gets the type it asked for. If it names a derived class, that one
        // is kept.
        if (expected && isA(expected, cls))
            cls = expected;
    }
    auto o = r.readObjectElement(cls);
    r.expectEnd();
    return o;
}

QString soapAction(const InterfaceInfo& iface, const OperationInfo& op) {
    return interfaceEntry(iface).soapAction(QString::fromUtf8(op.name));
}

QByteArray writeMessage(const InterfaceInfo& iface, const OperationInfo& op, MessageKind kind,
                        const Remotable& message) {
    const InterfaceEntry e = interfaceEntry(iface);
    const bool encoded = !e.document;
    const ClassInfo& cls = messageClass(op, kind);
    // Compared by address, because the members are reached through the table of this exact class;
    // a different object would have its memory read with the wrong layout.
    if (&message.classInfo() != &cls)
        throw SoapError(
            QStringLiteral("the message object is not a %1").arg(QString::fromUtf8(cls.name)));
    QByteArray out;
    Writer w(&out, encoded);
    w.addNamespace(e.ns);
    // Only the members are collected, not the message itself: its class is never named in the
    // output and so needs no entry in the type registry.
    w.collectMembers(message);
    QXmlStreamWriter& x = w.xml();
    x.writeStartDocument();
    // Every namespace is declared once, on the envelope written next.
    x.writeNamespace(envNs(), QStringLiteral("SOAP-ENV"));
    if (encoded)
        x.writeNamespace(encNs(), QStringLiteral("SOAP-ENC"));
    w.declareNamespaces();
    x.writeStartElement(envNs(), QStringLiteral("Envelope"));
    x.writeStartElement(envNs(), QStringLiteral("Body"));
    const QString wrapper = wrapperName(op, kind);
    w.enter(wrapper);
    x.writeStartElement(e.ns, wrapper);
    if (encoded)
        x.writeAttribute(envNs(), QStringLiteral("encodingStyle"), encNs());
    auto* obj = const_cast<Remotable*>(&message);
    for (const MessagePart& p : messageParts(e, op, cls)) {
        const MemberInfo& m = *p.member;
        // Parts follow the same rule as the members of an object: a specified flag that is false
        // leaves the part out.
        if (const bool* sp = m.specified(obj); sp && !*sp)
            continue;
        Slot s{(encoded || (p.flags & Unqualified)) ? QString() : e.ns,
               p.name,
               p.flags,
               m.type,
               m.ops,
               m.field(obj),
               p.itemName,
               encoded};
        w.write(s);
    }
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    w.checkWriter();
    return out;
}

std::unique_ptr<Remotable> readMessage(const InterfaceInfo& iface, const OperationInfo& op,
                                       MessageKind kind, QByteArrayView xml) {
    const InterfaceEntry e = interfaceEntry(iface);
    const ClassInfo& cls = messageClass(op, kind);
    const bool encoded = !e.document;
    Reader r(xml);
    // Lives for the whole read, since the reader keeps a pointer to it. In document style it is
    // not connected, and an href then fails in follow().
    References refs;
    if (encoded) {
        refs.source = r.source();
        r.followReferences(&refs);
    }
    r.startRoot();
    auto is = [&r](const QString& ns, QStringView name) {
        return r.xml().namespaceUri() == ns && r.xml().name() == name;
    };
    if (!is(envNs(), u"Envelope"))
        r.fail(QStringLiteral("not a SOAP 1.1 envelope"));
    for (;;) {
        // Other children of the envelope, such as a header, are skipped without being looked at;
        // the envelope's end without a Body is an error.
        if (r.next() != QXmlStreamReader::StartElement)
            r.fail(QStringLiteral("the envelope has no body"));
        if (is(envNs(), u"Body"))
            break;
        r.skip();
    }
    if (r.next() != QXmlStreamReader::StartElement)
        r.fail(QStringLiteral("the body is empty"));
    // A fault is reported as an exception whichever message was expected. Only faultstring is
    // used, and it is matched by local name because SOAP 1.1 leaves it unqualified.
    if (is(envNs(), u"Fault")) {
        QString faultString;
        while (r.next() == QXmlStreamReader::StartElement) {
            if (r.xml().name() == u"faultstring")
                faultString = r.text();
            else
                r.skip();
        }
        r.fail(QStringLiteral("SOAP fault: %1").arg(faultString));
    }
    const QString expected = wrapperName(op, kind);
    // In a SOAP-encoded message the multi-reference values (elements with an id) may come
    // before the operation's element.
    while (encoded && r.xml().name() != expected &&
           r.xml().attributes().hasAttribute(QStringLiteral("id"))) {
        r.skip();
        if (r.next() != QXmlStreamReader::StartElement)
            r.fail(QStringLiteral("the body holds no element %1").arg(expected));
    }
    if (r.xml().name() != expected)
        r.fail(QStringLiteral("element %1 where %2 is expected").arg(r.xml().name(), expected));
    std::unique_ptr<Remotable> message(cls.create());
    const std::vector<MessagePart> parts = messageParts(e, op, cls);
    // Ends at the end of the operation's element. Values that stand after it in the Body are
    // reached only through references.
    while (r.next() == QXmlStreamReader::StartElement) {
        const QStringView name = r.xml().name();
        const MessagePart* part = nullptr;
        for (const MessagePart& p : parts) {
            // The same choice as in readBody(): an unbounded array is recognised by the name of
            // its items, other parts by their own name.
            const bool unbounded = (p.flags & Unbounded) && p.member->type->kind == Kind::Array;
            if ((unbounded ? p.itemName : p.name) == name)
                part = &p;
        }
        if (!part) {
            r.skip();
            continue;
        }
        const MemberInfo& m = *part->member;
        // The slot's namespace stays empty because reading compares local names only, and the
        // typed flag matters to the writer alone.
        Slot s{QString(),      part->name, part->flags, m.type, m.ops, m.field(message.get()),
               part->itemName, false};
        r.read(s);
        // Parts that did not arrive keep their flag as the new object had it.
        if (bool* sp = m.specified(message.get()))
            *sp = true;
    }
    return message;
}

} // namespace korva::soap
