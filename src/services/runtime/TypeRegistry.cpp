/*
 * Maps type descriptors to XML names and back, and class properties to their options. Tables are
 * queued by address; the next call that registers a single row or reads the registry turns them
 * into entries, then works on the indexes. Public methods take the lock, while materialize(),
 * addType() and addProperty() rely on the caller holding it, since a QMutex locked twice by one
 * thread deadlocks.
 */
#include "TypeRegistry.h"

#include <QMutexLocker>

namespace korva::soap {

namespace {

// The separator keeps pairs apart that would otherwise join to the same text, such as "ab" + "c"
// and "a" + "bc".
QString xmlKey(QStringView ns, QStringView name) {
    QString key;
    key.reserve(ns.size() + name.size() + 1);
    key.append(ns).append(u'\n').append(name);
    return key;
}

// Uses the descriptor's address, so options belong to exactly one ClassInfo: those registered for
// a base are not found through a class derived from it.
QString propKey(const ClassInfo* cls, QStringView property) {
    return QString::number(reinterpret_cast<quintptr>(cls), 16) + u'\n' + property;
}

} // namespace

TypeRegistry::TypeRegistry() = default;
TypeRegistry::~TypeRegistry() = default;

void TypeRegistry::registerClass(const ClassInfo* cls, const char* ns, const char* name,
                                 const char* externalName) {
    registerType(cls, ns, name, externalName);
}

void TypeRegistry::registerType(const TypeInfo* type, const char* ns, const char* name,
                                const char* externalName) {
    QMutexLocker lock(&m_lock);
    // Tables queued earlier must become entries first; otherwise this type would jump ahead of
    // them and could win an XML name that they registered before it.
    materialize();
    addType(type, ns, name, externalName);
}

void TypeRegistry::registerExternalPropName(const ClassInfo* cls, const char* property,
                                            const char* optionsText) {
    QMutexLocker lock(&m_lock);
    materialize();
    addProperty(cls, property, optionsText);
}

void TypeRegistry::registerTable(const TypeTable* table) {
    QMutexLocker lock(&m_lock);
    m_pending.push_back(table);
}

void TypeRegistry::materialize() {
    if (m_pending.empty())
        return;
    for (const TypeTable* t : m_pending) {
        for (int i = 0; i < t->typeCount; ++i) {
            const TypeRegistration& r = t->types[i];
            addType(r.type, r.ns, r.name, r.externalName);
        }
        for (int i = 0; i < t->propertyCount; ++i) {
            const PropertyRegistration& r = t->properties[i];
            addProperty(r.owner, r.property, r.optionsText);
        }
    }
    // Emptied only after all rows are added, so later calls return at the first test. A table
    // queued twice adds nothing new, because addType() and addProperty() skip known keys.
    m_pending.clear();
}

void TypeRegistry::addType(const TypeInfo* type, const char* ns, const char* name,
                           const char* externalName) {
    if (m_byType.contains(type))
        return;
    m_entries.push_back(TypeEntry{type, QString::fromUtf8(ns), QString::fromUtf8(name),
                                  QString::fromUtf8(externalName)});
    // Both indexes point into the deque, whose push_back leaves references to existing elements
    // valid; a vector could move the entries and leave these pointers dangling.
    const TypeEntry* e = &m_entries.back();
    m_byType.insert(type, e);
    const QString key = xmlKey(e->ns, e->xmlName());
    if (!m_byXml.contains(key))
        m_byXml.insert(key, e);
}

void TypeRegistry::addProperty(const ClassInfo* cls, const char* property,
                               const char* optionsText) {
    const QString prop = QString::fromUtf8(property);
    const QString key = propKey(cls, prop);
    if (m_propByKey.contains(key))
        return;
    const QString text = QString::fromUtf8(optionsText);
    // Text that does not parse gets empty Options, so arrayItemName() finds the property but no
    // value in it.
    m_props.push_back(PropertyEntry{cls, prop, text, Options::parse(text).value_or(Options())});
    m_propByKey.insert(key, &m_props.back());
}

const TypeEntry* TypeRegistry::find(const TypeInfo* type) const {
    QMutexLocker lock(&m_lock);
    materialize();
    return m_byType.value(type, nullptr);
}

const TypeEntry* TypeRegistry::findXml(QStringView ns, QStringView xmlName) const {
    const QString key = xmlKey(ns, xmlName);
    QMutexLocker lock(&m_lock);
    materialize();
    return m_byXml.value(key, nullptr);
}

QString TypeRegistry::arrayItemName(const ClassInfo* cls, const char* property) const {
    const QString key = propKey(cls, QString::fromUtf8(property));
    QMutexLocker lock(&m_lock);
    materialize();
    const PropertyEntry* p = m_propByKey.value(key, nullptr);
    return p ? p->options.value(u"ArrayItemName") : QString();
}

std::vector<TypeEntry> TypeRegistry::types() const {
    QMutexLocker lock(&m_lock);
    materialize();
    // The copy is made while the lock is held, so the caller can walk it without locking.
    return {m_entries.begin(), m_entries.end()};
}

std::vector<PropertyEntry> TypeRegistry::properties() const {
    QMutexLocker lock(&m_lock);
    materialize();
    return {m_props.begin(), m_props.end()};
}

TypeRegistry& typeRegistry() {
    static TypeRegistry registry;
    return registry;
}

} // namespace korva::soap
