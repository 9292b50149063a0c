/*
 * Runs the descriptor-driven operations that data classes share: type tests, release of owned
 * members, and conversion between text and enumerations or bytes. A member table supplies offsets
 * and FieldOps, so one loop serves every class. Converters report bad text by returning false and
 * leave the target value as it was.
 */
#include "TypeInfo.h"
#include "FieldOps.h"

namespace korva::soap {

Remotable::~Remotable() = default;

bool isA(const ClassInfo* derived, const ClassInfo* base) {
    for (const ClassInfo* c = derived; c; c = c->base)
        if (c == base)
            return true;
    return false;
}

// Walks only the table of `level`, never `level.base`. An array of simple values has ops and is
// left to its own destructor; ObjectArrayBase is the right cast only where ops is null.
void releaseMembers(Remotable& object, const ClassInfo& level) {
    for (int i = 0; i < level.memberCount; ++i) {
        const MemberInfo& m = level.members[i];
        if (m.type->kind == Kind::Array && !m.ops)
            static_cast<ObjectArrayBase*>(m.field(&object))->clear();
    }
    for (int i = 0; i < level.memberCount; ++i) {
        const MemberInfo& m = level.members[i];
        if (m.type->kind == Kind::Object)
            m.ops->adopt(m.field(&object), nullptr);
        else if ((m.type->kind == Kind::Decimal || m.type->kind == Kind::DateTime) &&
                 m.ops->isNull != nullptr)
            m.ops->setNull(m.field(&object));
    }
}

ObjectArrayBase& ObjectArrayBase::operator=(ObjectArrayBase&& other) noexcept {
    // Without this test, assigning an array to itself would free its items in clear() before
    // moving them.
    if (this != &other) {
        clear();
        m_items = std::move(other.m_items);
        other.m_items.clear();
    }
    return *this;
}

void ObjectArrayBase::clear() {
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        Remotable* item = m_items[i];
        // A destructor that looks back at this array finds null here, not a pointer to an object
        // being destroyed.
        m_items[i] = nullptr;
        delete item;
    }
    m_items.clear();
}

void enumText(int value, const TypeInfo* type, QString& out) {
    const auto* e = static_cast<const EnumInfo*>(type);
    // With three members, 0 to 2 give a name; -1 or 3 gives a null string instead of reading past
    // the table.
    out = value >= 0 && value < e->count ? QString::fromUtf8(e->members[value]) : QString();
}

bool enumFromText(int& value, const TypeInfo* type, QStringView text) {
    const auto* e = static_cast<const EnumInfo*>(type);
    for (int i = 0; i < e->count; ++i) {
        if (QAnyStringView::equal(text, QUtf8StringView(e->members[i]))) {
            value = i;
            return true;
        }
    }
    return false;
}

bool ValueText<QByteArray>::fromText(QByteArray& v, const TypeInfo*, QStringView text) {
    QByteArray ascii;
    ascii.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        // The cast below keeps only the low byte: U+0141 would turn into 0x41, a valid Base64 'A'.
        if (c.unicode() > 0x7f)
            return false;
        ascii.append(static_cast<char>(c.unicode()));
    }
    // Strict decoding rejects every character outside the alphabet, which is why line breaks and
    // blanks were dropped above.
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    v = *decoded;
    return true;
}

namespace builtin {
const TypeInfo String{Kind::String, "string", true};
const TypeInfo Int{Kind::Int, "int", true};
const TypeInfo Long{Kind::Long, "long", true};
const TypeInfo Short{Kind::Short, "short", true};
const TypeInfo UnsignedByte{Kind::UnsignedByte, "unsignedByte", true};
const TypeInfo Double{Kind::Double, "double", true};
const TypeInfo Boolean{Kind::Boolean, "boolean", true};
const TypeInfo Decimal{Kind::Decimal, "decimal", true};
const TypeInfo DateTime{Kind::DateTime, "dateTime", true};
const TypeInfo Base64{Kind::Base64, "base64Binary", true};
const TypeInfo AnyType{Kind::AnyType, "anyType", true};
const TypeInfo Schema{Kind::XmlRef, "schema", true};
} // namespace builtin

} // namespace korva::soap
