#include "FuzzTargets.h"

// moc does not read non-ASCII identifiers; nothing here is a Qt class.
#include "SoapFixture.h"

#include "runtime/Serializer.h"
#include "services/Services.h"

#include <cstdio>
#include <cstdlib>

namespace korva::fuzz {

using namespace korva::soap;

const std::vector<Target>& targets() {
    static const std::vector<Target> list = [] {
        services::registerAll();
        services::SoapFixture::registerModule();
        std::vector<Target> t;
        t.push_back({});
        t.push_back(
            {nullptr, nullptr, MessageKind::Request, &services::SoapFixture::Conta::staticInfo});
        for (const InterfaceEntry& e : invokeRegistry().interfaces())
            for (int i = 0; i < e.info->operationCount; ++i)
                for (MessageKind k : {MessageKind::Request, MessageKind::Response})
                    t.push_back({e.info, &e.info->operations[i], k, nullptr});
        return t;
    }();
    return list;
}

namespace {

[[noreturn]] void failed(const char* what, const QByteArray& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.constData());
    std::abort();
}

QByteArray write(const Target& t, const Remotable& o) {
    return t.iface ? writeMessage(*t.iface, *t.op, t.kind, o) : writeObject(o);
}

std::unique_ptr<Remotable> read(const Target& t, QByteArrayView xml) {
    return t.iface ? readMessage(*t.iface, *t.op, t.kind, xml) : readObject(xml, t.expected);
}

} // namespace

// Writes what was read; reading a written document must succeed.
static QByteArray rewrite(const Target& t, const Remotable& o) {
    QByteArray out;
    try {
        out = write(t, o);
    } catch (const SoapError& e) {
        failed("an accepted document cannot be written again:", e.message().toUtf8());
    }
    return out;
}

static std::unique_ptr<Remotable> reread(const Target& t, const QByteArray& xml) {
    try {
        return read(t, xml);
    } catch (const SoapError& e) {
        failed("a written document is refused:", e.message().toUtf8() + "\n--- document:\n" + xml);
    }
}

void run(const Target& t, QByteArrayView xml) {
    std::unique_ptr<Remotable> o;
    try {
        o = read(t, xml);
    } catch (const SoapError&) {
        return; // refused, with its message
    }
    // The first writing may differ from a second one: a required object that was absent is
    // written as an empty element, which reads back as an object with default members.
    // From the second writing on, read and write must be each other's inverse.
    const QByteArray first = rewrite(t, *o);
    const QByteArray second = rewrite(t, *reread(t, first));
    const QByteArray third = rewrite(t, *reread(t, second));
    if (third != second)
        failed("a document read back is written differently:",
               "--- once:\n" + second + "\n--- again:\n" + third);
}

QByteArray input(std::size_t target, const QByteArray& xml) {
    QByteArray in;
    in.append(static_cast<char>((target >> 8) & 0xff));
    in.append(static_cast<char>(target & 0xff));
    return in + xml;
}

} // namespace korva::fuzz
