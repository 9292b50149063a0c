#pragma once

// What the reader fuzzer feeds its inputs to. An input is two bytes that pick a target
// (big-endian, modulo the number of targets) followed by the XML document.
//
// Target 0 reads a data object of any registered class, target 1 one of the fixture's
// Conta; then, for every operation of every registered interface in registration order,
// its request and its response message (the RPC ones SOAP-encoded, where the reader
// follows multi-reference values).

#include "runtime/InvokeRegistry.h"
#include "runtime/Serializer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korva::fuzz {

struct Target {
    const soap::InterfaceInfo* iface = nullptr; // null: a data object
    const soap::OperationInfo* op = nullptr;
    soap::MessageKind kind = soap::MessageKind::Request;
    const soap::ClassInfo* expected = nullptr;
};

// Registers every binding module and the test fixture; returns the targets.
const std::vector<Target>& targets();

// Reads `xml` with one target. A document the reader accepts must be written again, read
// back and written to the same bytes; anything other than a SoapError aborts.
void run(const Target& target, QByteArrayView xml);

// A fuzzer input for a target.
QByteArray input(std::size_t target, const QByteArray& xml);

} // namespace korva::fuzz
