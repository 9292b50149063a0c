#pragma once

// The serializer and reader of the data classes, driven by their descriptor tables and
// the two registries.
//
// Wire rules: an optional member is written only when its specified flag is set; an empty
// object, decimal, date-time or nullable value of a nillable member is written with
// xsi:nil="true", of an optional member it is left out, and of a required member it is
// written with the type's default ("0", "false", "0001-01-01T00:00:00"); strings are
// never nil. Members are qualified with the namespace of the type that declares them
// unless they carry the unqualified flag. An array member is one wrapper element named
// after the member whose items are named by the registered ArrayItemName (else by the
// item type's XML name; "item" in RPC messages) and qualified with the array type's
// namespace; with the unbounded flag the items repeat directly inside the owner under the
// item name. Enumerations travel as their member names. Every namespace is declared once
// on the root element (the SOAP envelope for messages).
//
// The reader accepts members in any order, skips unknown elements, marks each member it
// reads as specified and refuses (SoapError) malformed XML, nesting deeper than
// kMaxDepth, values that do not parse for their type (including enumeration names that
// are not members and bad base64), and xsi:type names that are unknown or not of the
// expected class. What it built so far is freed before the error leaves.

#include "InvokeRegistry.h"
#include "TypeInfo.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace korva::soap {

inline constexpr int kMaxDepth = 64;

inline constexpr char16_t kSoapEnvelopeNamespace[] = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char16_t kSoapEncodingNamespace[] = u"http://schemas.xmlsoap.org/soap/encoding/";

class SoapError : public std::runtime_error {
public:
    explicit SoapError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// One data object as an XML document: the root element is the object's XML type name in
// its namespace. Throws SoapError when a type in the tree is not registered.
QByteArray writeObject(const Remotable& object);

// Reads a document like the one writeObject writes. The root element's namespace and
// name are looked up in the type registry (the first registration wins); `expected`, when
// given, must be that class or a class it derives from. The caller owns the result.
std::unique_ptr<Remotable> readObject(QByteArrayView xml, const ClassInfo* expected = nullptr);

enum class MessageKind { Request, Response };

// A SOAP 1.1 envelope for one operation of a registered interface: document/literal or
// RPC as the interface is registered. `message` is the operation's request or response
// class (OperationInfo::request / response).
QByteArray writeMessage(const InterfaceInfo& iface, const OperationInfo& op, MessageKind kind,
                        const Remotable& message);

// Reads an envelope written for `op`; a SOAP fault is refused with its fault string.
std::unique_ptr<Remotable> readMessage(const InterfaceInfo& iface, const OperationInfo& op,
                                       MessageKind kind, QByteArrayView xml);

// The SOAP action of an operation of a registered interface.
QString soapAction(const InterfaceInfo& iface, const OperationInfo& op);

} // namespace korva::soap
