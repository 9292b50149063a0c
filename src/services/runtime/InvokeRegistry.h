#pragma once

// The invokable-interface registry: per service interface its namespace, WSDL encoding,
// default SOAP action pattern, document or RPC style, and the method and parameter
// information that names result elements and sets element flags and options.
//
// An interface's operations and parameter types are fixed in its InterfaceInfo (generated
// with the bindings); the registry holds what the registration routines add to them.
// Repeated registrations are ignored; every call takes the registry's own lock and
// lookups hand out copies. A binding module registers its interfaces with one call from a
// constant table; the registry keeps the table's address and applies it, in registration
// order, on the first call that reads the registry.

#include "Options.h"
#include "TypeInfo.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace korva::soap {

enum class ParamDirection : quint8 { In, InOut, Out };

struct ParamInfo {
    const char* name;
    ParamDirection direction;
    const TypeInfo* type;
};

struct OperationInfo {
    const char* name;
    const ParamInfo* params;
    int paramCount;
    const TypeInfo* result;    // null when the operation returns nothing
    const ClassInfo* request;  // the input message: in and in-out parameters
    const ClassInfo* response; // the output message: result, in-out and out parameters
};

struct InterfaceInfo {
    const char* name;
    const char* guid;
    const OperationInfo* operations;
    int operationCount;

    const OperationInfo* operation(QStringView name) const;
};

struct ParamRegistration {
    QString operation;
    QString name;
    QString externalName;
    QString optionsText;
    Options options;
    quint16 flags = 0;
};

struct MethodRegistration {
    QString name;
    QString externalName;
    QString returnOptionsText;
    Options returnOptions;
    quint16 flags = 0;
};

struct InterfaceEntry {
    const InterfaceInfo* info = nullptr;
    QString ns;
    QString encoding;
    QString actionPattern;
    bool document = false;
    QList<MethodRegistration> methods;
    QList<ParamRegistration> params;

    const MethodRegistration* method(QStringView operation) const;
    const ParamRegistration* param(QStringView operation, QStringView name) const;
    // The SOAP action of an operation: the pattern with "%operationName%" replaced.
    QString soapAction(QStringView operation) const;
};

enum InvokeOption : quint8 { Document = 0x01 };

// Rows of a module's interface table; strings are UTF-8 and live as long as the process.
struct MethodInfoRegistration {
    const char* operation;
    const char* externalName;
    const char* returnOptions;
    quint16 flags;
};

struct ParamInfoRegistration {
    const char* operation;
    const char* param;
    const char* externalName;
    const char* options;
    quint16 flags;
};

// One interface's registration: what registerInterface, registerDefaultSoapAction (when
// `soapAction` is not null), registerInvokeOptions (when `hasInvokeOptions`),
// registerMethodInfo and registerParamInfo would register, in that order.
struct InterfaceRegistration {
    const InterfaceInfo* iface;
    const char* ns;
    const char* encoding;
    const char* soapAction;
    bool hasInvokeOptions;
    quint8 invokeOptions;
    const MethodInfoRegistration* methods;
    int methodCount;
    const ParamInfoRegistration* params;
    int paramCount;
};

class InvokeRegistry {
public:
    InvokeRegistry();
    ~InvokeRegistry();
    InvokeRegistry(const InvokeRegistry&) = delete;
    InvokeRegistry& operator=(const InvokeRegistry&) = delete;

    // Strings are UTF-8. The calls for an interface take effect only after
    // registerInterface for it.
    void registerInterface(const InterfaceInfo* iface, const char* ns, const char* encoding);
    void registerDefaultSoapAction(const InterfaceInfo* iface, const char* pattern);
    void registerInvokeOptions(const InterfaceInfo* iface, quint8 options);
    void registerMethodInfo(const InterfaceInfo* iface, const char* operation,
                            const char* externalName, const char* returnOptions, quint16 flags);
    void registerParamInfo(const InterfaceInfo* iface, const char* operation, const char* param,
                           const char* externalName, const char* options, quint16 flags);

    // Registers a table of interfaces, in order. The table must outlive the registry.
    void registerInterfaces(const InterfaceRegistration* table, int count);

    std::optional<InterfaceEntry> find(const InterfaceInfo* iface) const;
    std::optional<InterfaceEntry> findByName(QStringView name) const;
    std::vector<InterfaceEntry> interfaces() const;

private:
    struct PendingTable {
        const InterfaceRegistration* rows;
        int count;
    };

    InterfaceEntry* entry(const InterfaceInfo* iface);
    // Applies the pending tables; called with the lock held (const lookups too: pending
    // tables are part of the registry's state already).
    void materialize();
    void materialize() const { const_cast<InvokeRegistry*>(this)->materialize(); }
    void addInterface(const InterfaceInfo* iface, const char* ns, const char* encoding);
    void addDefaultSoapAction(const InterfaceInfo* iface, const char* pattern);
    void addInvokeOptions(const InterfaceInfo* iface, quint8 options);
    void addMethodInfo(const InterfaceInfo* iface, const char* operation, const char* externalName,
                       const char* returnOptions, quint16 flags);
    void addParamInfo(const InterfaceInfo* iface, const char* operation, const char* param,
                      const char* externalName, const char* options, quint16 flags);

    std::vector<PendingTable> m_pending;

    mutable QMutex m_lock;
    std::deque<InterfaceEntry> m_entries;
    QHash<const InterfaceInfo*, InterfaceEntry*> m_byInfo;
    QHash<const InterfaceInfo*, bool> m_actionSet;
};

InvokeRegistry& invokeRegistry();

} // namespace korva::soap
