#include "InvokeRegistry.h"

#include <QMutexLocker>

namespace korva::soap {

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

const ParamRegistration* InterfaceEntry::param(QStringView operation, QStringView name) const {
    for (const ParamRegistration& p : params)
        if (p.operation == operation && p.name == name)
            return &p;
    return nullptr;
}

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
    if (m_byInfo.contains(iface))
        return;
    InterfaceEntry e;
    e.info = iface;
    e.ns = QString::fromUtf8(ns);
    e.encoding = QString::fromUtf8(encoding);
    m_entries.push_back(std::move(e));
    m_byInfo.insert(iface, &m_entries.back());
}

void InvokeRegistry::registerDefaultSoapAction(const InterfaceInfo* iface, const char* pattern) {
    QMutexLocker lock(&m_lock);
    InterfaceEntry* e = entry(iface);
    if (!e || m_actionSet.value(iface))
        return;
    e->actionPattern = QString::fromUtf8(pattern);
    m_actionSet.insert(iface, true);
}

void InvokeRegistry::registerInvokeOptions(const InterfaceInfo* iface, quint8 options) {
    QMutexLocker lock(&m_lock);
    if (InterfaceEntry* e = entry(iface))
        e->document = (options & Document) != 0;
}

void InvokeRegistry::registerMethodInfo(const InterfaceInfo* iface, const char* operation,
                                        const char* externalName, const char* returnOptions,
                                        quint16 flags) {
    const QString name = QString::fromUtf8(operation);
    QMutexLocker lock(&m_lock);
    InterfaceEntry* e = entry(iface);
    if (!e || e->method(name))
        return;
    MethodRegistration m;
    m.name = name;
    m.externalName = QString::fromUtf8(externalName);
    m.returnOptionsText = QString::fromUtf8(returnOptions);
    m.returnOptions = Options::parse(m.returnOptionsText).value_or(Options());
    m.flags = flags;
    e->methods.append(std::move(m));
}

void InvokeRegistry::registerParamInfo(const InterfaceInfo* iface, const char* operation,
                                       const char* param, const char* externalName,
                                       const char* options, quint16 flags) {
    const QString op = QString::fromUtf8(operation);
    const QString name = QString::fromUtf8(param);
    QMutexLocker lock(&m_lock);
    InterfaceEntry* e = entry(iface);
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

std::optional<InterfaceEntry> InvokeRegistry::find(const InterfaceInfo* iface) const {
    QMutexLocker lock(&m_lock);
    if (const InterfaceEntry* e = m_byInfo.value(iface, nullptr))
        return *e;
    return std::nullopt;
}

std::optional<InterfaceEntry> InvokeRegistry::findByName(QStringView name) const {
    QMutexLocker lock(&m_lock);
    for (const InterfaceEntry& e : m_entries)
        if (QAnyStringView::equal(name, QUtf8StringView(e.info->name)))
            return e;
    return std::nullopt;
}

std::vector<InterfaceEntry> InvokeRegistry::interfaces() const {
    QMutexLocker lock(&m_lock);
    return {m_entries.begin(), m_entries.end()};
}

InvokeRegistry& invokeRegistry() {
    static InvokeRegistry registry;
    return registry;
}

} // namespace korva::soap
