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
// RPC messages are SOAP-encoded (SOAP 1.1 section 5): the parts, and the members of every
// struct inside them at any depth, are accessors, so they are written unqualified (the
// member's namespace and unqualified flag do not apply) and each carries xsi:type; an
// array item carries xsi:type only when its class is not the array's item type, which
// SOAP-ENC:arrayType names.
//
// Text: everything the writer emits as element content or attribute value (strings,
// enumeration names, decimal, date-time, base64 and anyType texts, stored XML documents)
// holds only characters XML 1.0 can carry, or the write is refused with a SoapError that
// names the member (a path such as Conta/Itens/Item[1]/Codigo): U+0000 to U+0008, U+000B,
// U+000C, U+000E to U+001F, a surrogate that is not half of a pair, U+FFFE and U+FFFF.
// What a parser would normalise travels as character references, so that text reads back
// unchanged: a carriage return in content as &#xD;, a TAB, LF or CR in an attribute value
// as &#9;, &#10;, &#13;. The writer's error state is checked: a write that fails never
// returns a document.
//
// The reader accepts members in any order and qualified or not (in encoded messages too),
// skips unknown elements, marks each member it reads as specified and refuses (SoapError)
// malformed XML, a document type declaration (SOAP 1.1 section 3; its entities could leave
// text out unnoticed), an unresolved entity reference, nesting deeper than kMaxDepth,
// values that do not parse for their type (including enumeration names that are not
// members and bad base64), xsi:nil on a member of a value type (number, boolean, decimal,
// date-time, enumeration) that is not nillable, which would read as the type's default,
// and xsi:type names that are unknown or not of the expected class. What it built so far
// is freed before the error leaves.
//
// Multi-reference values (SOAP 1.1 section 5.4.1), in SOAP-encoded messages: an element
// with href="#id" stands for the element of the Body that carries id="id" (before or after
// the operation's element); that element is read in its place, for any kind of value
// (object, array, array item, scalar), references inside it followed the same way. A
// value referred to twice is read twice: every owner owns its copy. Refused: a reference
// that names no element of the Body or is not "#id", two Body elements with one id, a
// reference with content or xsi:nil, a reference that refers back to an element being
// read through it (directly or not), references nested deeper than kMaxDepth, and
// references that together bring in more than four times the elements or the size of
// the message (plus 1024 elements and 64 KiB), which shared references could otherwise
// multiply. Document/literal messages and plain documents know no references:
// there an element with href is refused rather than read as an empty value.

#include "InvokeRegistry.h"
#include "TypeInfo.h"

#include <platform/Error.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace korva::soap {

inline constexpr int kMaxDepth = 64;

inline constexpr char16_t kSoapEnvelopeNamespace[] = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char16_t kSoapEncodingNamespace[] = u"http://schemas.xmlsoap.org/soap/encoding/";

class SoapError : public Error {
public:
    explicit SoapError(const QString& message)
        : Error(message) {}
};

// One data object as an XML document: the root element is the object's XML type name in
// its namespace. Throws SoapError when a type in the tree is not registered.
QByteArray writeObject(const Remotable& object);

// Reads a document like the one writeObject writes. When the root element's namespace and
// name are those `expected` travels under, the document is read as `expected`, whichever
// class registered them first (modules that share a data model each register classes of
// their own for it). Otherwise they are looked up in the type registry (the first
// registration wins) and, with `expected` given, must name that class or a class it
// derives from. The caller owns the result.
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
