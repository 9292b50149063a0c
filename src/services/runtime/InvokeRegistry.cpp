/*
 * Keeps the service interfaces known to the program, with their namespaces, SOAP actions, methods
 * and parameters, and answers lookups by address or name. Registration tables are only queued at
 * first; the next lookup or single registration unpacks them through materialize. The public
 * functions take m_lock and the add functions rely on it being held. An interface has to be added
 * before its details, since details for an unknown interface are dropped. For repeated
 * registrations the first one stays, except for invoke options, where the last one counts.
 */
#include "InvokeRegistry.h"

#include <QMutexLocker>

namespace korva::soap {

// The result points into the interface's own operations table, so it is not the caller's to free.
const OperationInfo* InterfaceInfo::operation(QStringView opName) const {
    for (int i = 0; i < operationCount; ++i)
        if (QAnyStringView::equal(opName, QUtf8StringView(operations[i].name)))
            return &operations[i];
    return nullptr;
}

const MethodRegistration* InterfaceEntry::method(QStringView operation) const {
    for (const MethodRegistration& m : methods)
        if (m.name == operation)
            return &m;
    return nullptr;
}

// Both names must match, because different operations may use the same parameter name.
const ParamRegistration* InterfaceEntry::param(QStringView operation, QStringView name) const {
    for (const ParamRegistration& p : params)
        if (p.operation == operation && p.name == name)
            return &p;
    return nullptr;
}

// Works on a copy, so the stored pattern can serve every operation. With the pattern
// "urn:calc#%operationName%" and the operation "Add" the result is "urn:calc#Add"; a pattern
// without the placeholder comes back unchanged.
QString InterfaceEntry::soapAction(QStringView operation) const {
    QString action = actionPattern;
    action.replace(QStringLiteral("%operationName%"), operation.toString());
    return action;
}

InvokeRegistry::InvokeRegistry() = default;
InvokeRegistry::~InvokeRegistry() = default;

InterfaceEntry* InvokeRegistry::entry(const InterfaceInfo* iface) {
    return m_byInfo.value(iface, nullptr);
}

void InvokeRegistry::registerInterface(const InterfaceInfo* iface, const char* ns,
                                       const char* encoding) {
    QMutexLocker lock(&m_lock);
    // Queued tables go in first so that registrations take effect in call order; otherwise this
    // call could win over a table that was registered before it.
    materialize();
    addInterface(iface, ns, encoding);
}

void InvokeRegistry::registerDefaultSoapAction(const InterfaceInfo* iface, const char* pattern) {
    QMutexLocker lock(&m_lock);
    materialize();
    addDefaultSoapAction(iface, pattern);
}

void InvokeRegistry::registerInvokeOptions(const InterfaceInfo* iface, quint8 options) {
    QMutexLocker lock(&m_lock);
    materialize();
    addInvokeOptions(iface, options);
}

void InvokeRegistry::registerMethodInfo(const InterfaceInfo* iface, const char* operation,
                                        const char* externalName, const char* returnOptions,
                                        quint16 flags) {
    QMutexLocker lock(&m_lock);
    materialize();
    addMethodInfo(iface, operation, externalName, returnOptions, flags);
}

void InvokeRegistry::registerParamInfo(const InterfaceInfo* iface, const char* operation,
                                       const char* param, const char* externalName,
                                       const char* options, quint16 flags) {
    QMutexLocker lock(&m_lock);
    materialize();
    addParamInfo(iface, operation, param, externalName, options, flags);
}

// Stores just the pointer and row count, which keeps registration cheap. The table and the arrays
// it refers to must therefore stay valid until materialize has read them.
void InvokeRegistry::registerInterfaces(const InterfaceRegistration* table, int count) {
    QMutexLocker lock(&m_lock);
    m_pending.push_back(PendingTable{table, count});
}

// Must run with m_lock held. Within a row the interface is added first, because the add functions
// that follow look up its entry and do nothing without one.
void InvokeRegistry::materialize() {
    if (m_pending.empty())
        return;
    for (const PendingTable& t : m_pending)
        for (int i = 0; i < t.count; ++i) {
            const InterfaceRegistration& r = t.rows[i];
            addInterface(r.iface, r.ns, r.encoding);
            if (r.soapAction)
                addDefaultSoapAction(r.iface, r.soapAction);
            if (r.hasInvokeOptions)
                addInvokeOptions(r.iface, r.invokeOptions);
            for (int k = 0; k < r.methodCount; ++k) {
                const MethodInfoRegistration& m = r.methods[k];
                addMethodInfo(r.iface, m.operation, m.externalName, m.returnOptions, m.flags);
            }
            for (int k = 0; k < r.paramCount; ++k) {
                const ParamInfoRegistration& p = r.params[k];
                addParamInfo(r.iface, p.operation, p.param, p.externalName, p.options, p.flags);
            }
        }
    // Each table is applied once. If it stayed queued, a later call would replay it and overwrite
    // invoke options that were set in the meantime.
    m_pending.clear();
}

void InvokeRegistry::addInterface(const InterfaceInfo* iface, const char* ns,
                                  const char* encoding) {
    // A repeated registration keeps the first namespace and encoding.
    if (m_byInfo.contains(iface))
        return;
    InterfaceEntry e;
    e.info = iface;
    e.ns = QString::fromUtf8(ns);
    e.encoding = QString::fromUtf8(encoding);
    m_entries.push_back(std::move(e));
    // The map points at the element inside m_entries, so that container must keep elements at
    // their address as it grows; a std::vector would not.
    m_byInfo.insert(iface, &m_entries.back());
}

void InvokeRegistry::addDefaultSoapAction(const InterfaceInfo* iface, const char* pattern) {
    InterfaceEntry* e = entry(iface);
    // m_actionSet records that a pattern was given, so even an empty first pattern is kept and not
    // replaced by a later one.
    if (!e || m_actionSet.value(iface))
        return;
    e->actionPattern = QString::fromUtf8(pattern);
    m_actionSet.insert(iface, true);
}

// Each call replaces the previous setting, and clearing the Document bit turns document style off
// again.
void InvokeRegistry::addInvokeOptions(const InterfaceInfo* iface, quint8 options) {
    if (InterfaceEntry* e = entry(iface))
        e->document = (options & Document) != 0;
}

void InvokeRegistry::addMethodInfo(const InterfaceInfo* iface, const char* operation,
                                   const char* externalName, const char* returnOptions,
                                   quint16 flags) {
    const QString name = QString::fromUtf8(operation);
    InterfaceEntry* e = entry(iface);
    if (!e || e->method(name))
        return;
    MethodRegistration m;
    m.name = name;
    m.externalName = QString::fromUtf8(externalName);
    m.returnOptionsText = QString::fromUtf8(returnOptions);
    // Option text that does not parse yields default options, while returnOptionsText still keeps
    // the original wording.
    m.returnOptions = Options::parse(m.returnOptionsText).value_or(Options());
    m.flags = flags;
    e->methods.append(std::move(m));
}

void InvokeRegistry::addParamInfo(const InterfaceInfo* iface, const char* operation,
                                  const char* param, const char* externalName, const char* options,
                                  quint16 flags) {
    const QString op = QString::fromUtf8(operation);
    const QString name = QString::fromUtf8(param);
    InterfaceEntry* e = entry(iface);
    // The key is operation plus parameter, so "Value" may be registered once for "Add" and once
    // for "Remove".
    if (!e || e->param(op, name))
        return;
    ParamRegistration p;
    p.operation = op;
    p.name = name;
    p.externalName = QString::fromUtf8(externalName);
    p.optionsText = QString::fromUtf8(options);
    p.options = Options::parse(p.optionsText).value_or(Options());
    p.flags = flags;
    e->params.append(std::move(p));
}

// Returns a copy, which the caller can go on reading after the lock is released, while other
// threads register more.
std::optional<InterfaceEntry> InvokeRegistry::find(const InterfaceInfo* iface) const {
    QMutexLocker lock(&m_lock);
    materialize();
    if (const InterfaceEntry* e = m_byInfo.value(iface, nullptr))
        return *e;
    return std::nullopt;
}

std::optional<InterfaceEntry> InvokeRegistry::findByName(QStringView name) const {
    QMutexLocker lock(&m_lock);
    materialize();
    // Names need not be unique here, as entries are keyed by address; the first match in
    // registration order is returned.
    for (const InterfaceEntry& e : m_entries)
        if (QAnyStringView::equal(name, QUtf8StringView(e.info->name)))
            return e;
    return std::nullopt;
}

std::vector<InterfaceEntry> InvokeRegistry::interfaces() const {
    QMutexLocker lock(&m_lock);
    materialize();
    return {m_entries.begin(), m_entries.end()};
}

// The registry is built on the first call, which C++ makes thread-safe, so static initializers in
// other source files can already register with it.
InvokeRegistry& invokeRegistry() {
    static InvokeRegistry registry;
    return registry;
}

} // namespace korva::soap
