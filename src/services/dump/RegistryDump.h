#pragma once

// The registry dump: both SOAP registries as sorted text, one line per type, member,
// enumeration value, interface, operation and parameter, so that the bindings can be
// reviewed against the services' descriptions and every wire change shows as a diff.
//
// Each line is self-contained and starts with the module that registered the entry:
//
//   <module> type {<ns>}<xml name> <name> class [external=X] [element-of=C]
//                                          [members-unlisted=N] [shadowed-by=C]
//   <module> type {<ns>}<xml name> <name> member <nnn> <member> <type> flags=N(...) [options=T]
//   <module> type {<ns>}<xml name> <name> enum <count>
//   <module> type {<ns>}<xml name> <name> value <nnn> <member name>
//   <module> type {<ns>}<xml name> <name> array item=<type>
//   <module> type {<ns>}<xml name> <name> simple xsd:<base>
//   <module> interface <name> guid=G ns=N encoding=E action=A style=document|rpc
//   <module> interface <name> operation <op> method position=<nnn> result=<type>|none
//                                          return=R flags=N(...) [external=X] [options=T]
//                                          [result-flags=N(...) result-options=T]
//   <module> interface <name> operation <op> param <nn> in|inout|out <param> <type> flags=N(...)
//                                          [external=X] [options=T]
//
// Types are written `xsd:<name>` for the XML Schema built-ins and `{<ns>}<xml name>` for
// registered ones. Members, enumeration values and parameters keep their order as
// numbers; everything else is ordered by name. Flags are the effective element flags:
// the registered ones, else the message member's own. `options=` holds the registered
// options text verbatim and is present only where options are registered (an unparsable
// text is marked `malformed`); `position` is the operation's place in its interface,
// from 001; `result-flags` and `result-options` are the parameter information registered
// under the result element's name; `members-unlisted` is the member count of a type known
// by name and count only (no members declared); `shadowed-by` names the class that a lookup by
// namespace and XML name finds instead. Registrations that name no member, operation or parameter
// are listed as `unmatched`. The lines are sorted byte-wise (as `LC_ALL=C sort`); the
// keywords are chosen so that a type's or an operation's own line comes before the lines
// that belong to it.

#include "services/Services.h"

#include <QByteArray>

#include <span>

namespace korva::services {

// Registers the modules one after the other and returns the dump, UTF-8, one line per
// entry, each ending in a newline. An entry that was registered before the call (or by
// something other than these modules) is attributed to the module "-"; for a complete
// attribution call it in a process that has registered nothing yet.
QByteArray registryDump(std::span<const Module> modules);

} // namespace korva::services
