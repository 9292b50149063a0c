#pragma once

// The type registry: which XML type (namespace and XML name) each class, enumeration,
// array and named simple type travels as, and the external options of properties.
//
// Entries are kept in registration order and never removed. A class travels under its
// external name when one was registered, else under its name; looking up a namespace and
// XML name gives the first entry registered with them, so a complex-type class registered
// before its element class is the one found. Registering the same type again, or the same
// property's options again, is ignored. Every call takes the registry's own lock; the
// entries handed out stay valid and unchanged for the life of the process.
//
// A binding module registers its whole constant table with one call: the registry only
// keeps the table's address, and turns pending tables into entries (strings, indexes) on
// the first call that reads the registry, in registration order, so start-up costs one
// lock per module.

#include "Options.h"
#include "TypeInfo.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <deque>
#include <vector>

namespace korva::soap {

inline constexpr char16_t kXsdNamespace[] = u"http://www.w3.org/2001/XMLSchema";
inline constexpr char16_t kXsiNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";

struct TypeEntry {
    const TypeInfo* type;
    QString ns;
    QString name;
    QString externalName;
    const QString& xmlName() const { return externalName.isEmpty() ? name : externalName; }
};

// One row of a module's type table; the strings are UTF-8 and live as long as the
// process. A null external name means "travels under `name`".
struct TypeRegistration {
    const TypeInfo* type;
    const char* ns;
    const char* name;
    const char* externalName;
};

// One property options text of a module's type table.
struct PropertyRegistration {
    const ClassInfo* owner;
    const char* property;
    const char* optionsText;
};

// A module's constant registration table: its types in registration order and the options
// texts of their properties.
struct TypeTable {
    const TypeRegistration* types;
    int typeCount;
    const PropertyRegistration* properties;
    int propertyCount;
};

struct PropertyEntry {
    const ClassInfo* owner;
    QString property;
    QString optionsText;
    Options options;
};

class TypeRegistry {
public:
    TypeRegistry();
    ~TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // Strings are UTF-8; an empty or null external name means "travels under `name`".
    void registerClass(const ClassInfo* cls, const char* ns, const char* name,
                       const char* externalName = nullptr);
    void registerType(const TypeInfo* type, const char* ns, const char* name,
                      const char* externalName = nullptr);
    // Attaches an options text to one property of a class. A malformed text is kept
    // (shown by dumps) but carries no entries.
    void registerExternalPropName(const ClassInfo* cls, const char* property,
                                  const char* optionsText);

    // Registers every row of a table as registerType and registerExternalPropName would,
    // in order. The table must outlive the registry.
    void registerTable(const TypeTable* table);

    // The entry of a type, or null when it is not registered.
    const TypeEntry* find(const TypeInfo* type) const;
    // The first entry registered with this namespace and XML name, or null.
    const TypeEntry* findXml(QStringView ns, QStringView xmlName) const;
    // The ArrayItemName registered for a property, or a null string.
    QString arrayItemName(const ClassInfo* cls, const char* property) const;

    // Snapshots for dumps, in registration order.
    std::vector<TypeEntry> types() const;
    std::vector<PropertyEntry> properties() const;

private:
    // Turns the pending tables into entries; called with the lock held. The const
    // lookups call it too: pending tables are part of the registry's state already.
    void materialize();
    void materialize() const { const_cast<TypeRegistry*>(this)->materialize(); }
    void addType(const TypeInfo* type, const char* ns, const char* name, const char* externalName);
    void addProperty(const ClassInfo* cls, const char* property, const char* optionsText);

    mutable QMutex m_lock;
    std::vector<const TypeTable*> m_pending;
    std::deque<TypeEntry> m_entries;
    QHash<const TypeInfo*, const TypeEntry*> m_byType;
    QHash<QString, const TypeEntry*> m_byXml; // key: namespace + '\n' + XML name
    std::deque<PropertyEntry> m_props;
    QHash<QString, const PropertyEntry*> m_propByKey;
};

// The process-wide registry the bindings register into.
TypeRegistry& typeRegistry();

} // namespace korva::soap
