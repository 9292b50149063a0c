#pragma once

// Descriptor tables of the SOAP data classes and the generic field operations that the
// serializer and reader use on them.
//
// Every data class derives from Remotable and publishes one constant ClassInfo that lists
// its members in schema order. A MemberInfo says how the member travels (name, element
// flags, type) and how to reach its value field and its specified flag; FieldOps are the
// few typed operations one engine needs to write and read any field. The tables are
// constant-initialized: they cost nothing at load.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <type_traits>

namespace korva::soap {

// Element flags, held per member (and per parameter and result) as one word.
enum ElementFlag : quint16 {
    Optional = 0x01,    // minOccurs 0: written only when specified
    Unbounded = 0x02,   // repeated items directly inside the owner, no wrapper
    Nillable = 0x04,    // an empty value is written with xsi:nil
    Unqualified = 0x08, // written without a namespace
    ElementRef = 0x80,  // stands for a reference to a global element
};

enum class Kind : quint8 {
    String,
    Int,
    Long,
    Short,
    UnsignedByte,
    Double,
    Boolean,
    Decimal,
    DateTime,
    Base64,
    Enum,
    AnyType,
    XmlRef,
    Object,
    Array,
};

class Remotable;
struct MemberInfo;

// What every type descriptor starts with. Built-in XML Schema types have `builtin` set
// and travel in the XML Schema namespace under `name`; every other type gets its
// namespace and XML name from the type registry.
struct TypeInfo {
    Kind kind;
    const char* name;
    bool builtin;
};

// An enumeration of strings: members in schema order, ordinal from 0, names in UTF-8.
struct EnumInfo : TypeInfo {
    const char* const* members;
    int count;
};

// A dynamic array type (ArrayOfPedido): a sequence of items of one type.
struct ArrayInfo : TypeInfo {
    const TypeInfo* item;
};

// A complex type. `base` is set for element classes, which add no members.
// `unlistedMembers` counts the members a type has in its service's published description
// when the bindings know only its name and that count (no member is declared for it);
// zero otherwise. It is for reviews and dumps: such a type writes and reads no members.
struct ClassInfo : TypeInfo {
    const ClassInfo* base;
    const MemberInfo* members;
    int memberCount;
    Remotable* (*create)();
    int unlistedMembers;
};

// Typed operations on one kind of value field; which ones are set depends on the kind.
struct FieldOps {
    // Scalars (strings, numbers, decimal, date-time, base64, enumerations).
    bool (*isNull)(const void* field);
    void (*setNull)(void* field);
    void (*toText)(const void* field, const TypeInfo* type, QString& out);
    bool (*fromText)(void* field, const TypeInfo* type, QStringView text);
    // Object fields: the held object, and taking ownership of a new one (the previous
    // one is freed).
    Remotable* (*object)(const void* field);
    void (*adopt)(void* field, Remotable* object);
    // Arrays of simple values.
    qsizetype (*count)(const void* field);
    void (*itemText)(const void* field, qsizetype index, const TypeInfo* item, QString& out);
    bool (*appendText)(void* field, const TypeInfo* item, QStringView text);
};

// Where a member's value field and specified flag live: byte offsets into the object, so
// that the generated tables hold data, not one accessor function per member.
struct MemberInfo {
    const char* name; // element local name, as the service spells it
    quint16 flags;    // ElementFlag bits
    const TypeInfo* type;
    const FieldOps* ops;            // null for object arrays, anyType and XML document references
    std::ptrdiff_t fieldOffset;     // of the value field
    std::ptrdiff_t specifiedOffset; // of the specified flag; -1 unless the member is optional

    void* field(void* object) const { return static_cast<char*>(object) + fieldOffset; }
    // The specified flag, or null when the member is not optional.
    bool* specified(void* object) const {
        return specifiedOffset < 0
                   ? nullptr
                   : reinterpret_cast<bool*>(static_cast<char*>(object) + specifiedOffset);
    }
};

// Base of every data class. Not copyable: a data object owns what it points to.
class Remotable {
public:
    virtual ~Remotable();
    virtual const ClassInfo& classInfo() const = 0;

    Remotable(const Remotable&) = delete;
    Remotable& operator=(const Remotable&) = delete;

protected:
    Remotable() = default;
};

// True when `derived` is `base` or an element class built on it.
bool isA(const ClassInfo* derived, const ClassInfo* base);

// Frees what the members of one class level own, in the order the data classes promise:
// first every element of each object array (each slot emptied before its object is
// freed, then the array emptied), then each object field (emptied, then freed). Called
// by the destructor of each generated class for its own members.
void releaseMembers(Remotable& object, const ClassInfo& level);

// An array of owned objects. The array frees what it still holds when destroyed; a data
// object empties its arrays itself before that (see releaseMembers).
class ObjectArrayBase {
public:
    ObjectArrayBase() = default;
    ObjectArrayBase(ObjectArrayBase&& other) noexcept
        : m_items(std::move(other.m_items)) {
        other.m_items.clear();
    }
    ObjectArrayBase& operator=(ObjectArrayBase&& other) noexcept;
    ObjectArrayBase(const ObjectArrayBase&) = delete;
    ObjectArrayBase& operator=(const ObjectArrayBase&) = delete;
    ~ObjectArrayBase() { clear(); }

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    Remotable* objectAt(qsizetype i) const { return m_items.at(i); }
    // Takes ownership; null items are allowed (they travel as nil).
    void appendObject(Remotable* item) { m_items.append(item); }
    // Frees every item, emptying each slot first, then empties the array.
    void clear();

private:
    QList<Remotable*> m_items;
};

template <class T> class ObjectArray : public ObjectArrayBase {
public:
    T* at(qsizetype i) const { return static_cast<T*>(objectAt(i)); }
    void append(T* item) { appendObject(item); }
};

// The XML Schema built-in types.
namespace builtin {
extern const TypeInfo String, Int, Long, Short, UnsignedByte, Double, Boolean, Decimal, DateTime,
    Base64, AnyType, Schema;
}

} // namespace korva::soap
