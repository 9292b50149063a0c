// The SOAP runtime's cost: the start-up registration of every binding module, and writing
// and reading one large logistics-platform message (a Viagem with thousands of nested
// deliveries, invoices and items), each against bare QXmlStreamWriter and
// QXmlStreamReader work on the same bytes.
//
//   bench_soap [--entregas 500] [--notas 4] [--itens 8] [--repeat 5]
//       prints the table;
//   bench_soap --registration      one registration and the first lookup after it in a
//                                  fresh process (internal)
//
// Registration happens once per process, so each measurement is a process of its own;
// the table shows the best and the median of `repeat` processes. The baselines: "bare
// write" replays the message's own tokens (recorded once) through a QXmlStreamWriter and
// must produce the same bytes; "bare read" walks the same bytes with a QXmlStreamReader,
// touching every name, attribute and text. Times are the best of `repeat` runs.

#include "WSIntegracaoRavex.h"

#include "runtime/Serializer.h"
#include "runtime/TypeRegistry.h"
#include "runtime/XsValues.h"
#include "services/Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace korva::soap;
namespace rv = korva::services::WSIntegracaoRavex;

namespace {

// Goes through text with exactly two decimals, so 1234567 becomes "12345.67" and 5 becomes "0.05".
// Each call makes a new object.
XsDecimal* dec(qint64 cents) {
    return new XsDecimal(*XsDecimal::fromString(QString::number(cents / 100.0, 'f', 2)));
}

// Counts from 06:00 on a fixed day at UTC-3, so when(0) is 06:00 and when(600) is 16:00. The fixed
// offset and date keep the message the same whatever the machine's clock and time zone.
XsDateTime* when(int minutes) {
    return new XsDateTime(XsDateTime::fromDateTime(
        QDateTime(QDate(2026, 12, 16), QTime(6, 0), Qt::OffsetFromUTC, -3 * 3600)
            .addSecs(minutes * 60)));
}

// Builds the tree from the inside out: each array is a local that is filled first and then moved
// into its parent, items into the invoice, invoices into the delivery, deliveries into the trip.
// Values derive only from the loop indexes, so the same three counts give the same message.
std::unique_ptr<rv::Viagem> viagem(int entregas, int notas, int itens) {
    auto v = std::make_unique<rv::Viagem>();
    v->setIdentificador(QStringLiteral("V-2026-000123"));
    v->setEstimativaInicio(when(0));
    v->setEstimativaFim(when(600));
    v->setIdCliente(42);
    v->setOrigem(QStringLiteral("Frigor\u00edfico Central"));
    v->setDestino(QStringLiteral("Centro de distribui\u00e7\u00e3o"));
    v->setPeso(dec(1234567));
    rv::ArrayOfEntrega es;
    for (int e = 0; e < entregas; ++e) {
        auto* en = new rv::Entrega;
        en->setSequencia(static_cast<qint16>(e));
        en->setCodigo(QStringLiteral("C%1").arg(e));
        en->setLatitude(dec(-2354321 + e));
        en->setLongitude(dec(-4663210 - e));
        en->setEstimativaInicio(when(e));
        en->setEstimativaFim(when(e + 30));
        en->setEndereco(QStringLiteral("Rua das Ac\u00e1cias, %1").arg(e));
        en->setCidade(QStringLiteral("S\u00e3o Paulo"));
        rv::ArrayOfNotaFiscal nfs;
        for (int n = 0; n < notas; ++n) {
            auto* nf = new rv::NotaFiscal;
            nf->setSequencia(static_cast<qint16>(n));
            // Unique across the whole message: with 4 invoices per delivery, invoice 3 of delivery
            // 2 gets 100000 + 2 * 4 + 3 = 100011.
            nf->setNumero(QString::number(100000 + e * notas + n));
            nf->setSerie(1);
            nf->setEstimativaInicio(when(e));
            nf->setEstimativaFim(when(e + 30));
            nf->setPeso(dec(50000 + n));
            nf->setNomeVendedor(QStringLiteral("Vendedor %1").arg(n));
            rv::ArrayOfItem its;
            for (int i = 0; i < itens; ++i) {
                auto* it = new rv::Item;
                // A quint8 holds 0 to 255, so from the 257th item of an invoice the numbers start
                // again at 0.
                it->setSequencia(static_cast<quint8>(i));
                it->setCodigo(QStringLiteral("P%1").arg(i));
                it->setDescricao(QStringLiteral("Corte bovino resfriado n\u00ba %1").arg(i));
                it->setUnidade(QStringLiteral("KG"));
                it->setQuantidade(dec(1000 + i));
                it->setValorUnitario(dec(3990));
                it->setPesoUnitario(dec(100));
                it->setPesoTotalBruto(dec(100500));
                it->setPesoTotalLiquido(dec(100000));
                it->setPesoLiquidoUnitario(dec(100));
                it->setCubagemUnitaria(dec(1));
                its.append(it);
            }
            nf->setItens(std::move(its));
            nfs.append(nf);
        }
        en->setNotasFiscais(std::move(nfs));
        es.append(en);
    }
    v->setEntregas(std::move(es));
    return v;
}

// One token of a document, to replay it through a bare writer.
struct Token {
    // Decides which of the other fields are filled: a start element has all but text, characters
    // have only text, and an end element has none.
    QXmlStreamReader::TokenType type;
    QString ns;
    QString name;
    QString text;
    QXmlStreamAttributes attributes;
    // The reader reports xmlns declarations apart from the ordinary attributes, so they are
    // recorded separately or the replay would lose them.
    QXmlStreamNamespaceDeclarations declarations;
};

// Keeps the three token types that bareWrite() replays, in document order. The document's start
// and end are dropped because bareWrite() writes those itself.
std::vector<Token> tokens(const QByteArray& xml) {
    std::vector<Token> out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            // The reader's views last only until its next readNext(), hence the toString() copies.
            out.push_back({r.tokenType(), r.namespaceUri().toString(), r.name().toString(),
                           QString(), r.attributes(), r.namespaceDeclarations()});
            break;
        case QXmlStreamReader::EndElement:
            // No name is needed: the writer closes the innermost open element by itself.
            out.push_back({r.tokenType(), {}, {}, {}, {}, {}});
            break;
        case QXmlStreamReader::Characters:
            out.push_back({r.tokenType(), {}, {}, r.text().toString(), {}, {}});
            break;
        default:
            break;
        }
    }
    return out;
}

// Expects the tokens in the order tokens() recorded them, with starts and ends balanced. All
// parsing is done beforehand, so a timed call measures the writer and the growth of its buffer.
QByteArray bareWrite(const std::vector<Token>& ts) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    for (const Token& t : ts) {
        switch (t.type) {
        case QXmlStreamReader::StartElement:
            // The writer chooses an element's prefix as it writes the start tag, so the
            // declaration must be known by then. Otherwise it makes up a prefix such as n1 and the
            // bytes no longer match.
            for (const QXmlStreamNamespaceDeclaration& d : t.declarations)
                w.writeNamespace(d.namespaceUri().toString(), d.prefix().toString());
            w.writeStartElement(t.ns, t.name);
            for (const QXmlStreamAttribute& a : t.attributes)
                w.writeAttribute(a.namespaceUri().toString(), a.name().toString(),
                                 a.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            w.writeEndElement();
            break;
        default:
            // Only character tokens get here, as tokens() records no other type besides starts and
            // ends.
            w.writeCharacters(t.text);
            break;
        }
    }
    w.writeEndDocument();
    return out;
}

// Adds up the lengths of names, namespaces, attribute values and text. The sum has no use of its
// own; returning it gives the caller something to consume, so the reading cannot be dropped as
// unused.
qsizetype bareRead(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    qsizetype n = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            n += r.namespaceUri().size() + r.name().size();
            for (const QXmlStreamAttribute& a : r.attributes())
                n += a.value().size();
            break;
        case QXmlStreamReader::Characters:
            n += r.text().size();
            break;
        default:
            break;
        }
    }
    // atEnd() also turns true after a parse error, so without this check a read that stopped
    // halfway would pass for a very fast one.
    if (r.hasError())
        qFatal("bare read: %s", qPrintable(r.errorString()));
    return n;
}

// Takes the minimum because other load on the machine can only add time. The callers pass a repeat
// of at least 1; with 0 the starting value 1e300 would come back.
double bestMs(int repeat, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Prints two nanosecond counts separated by a space, the format main() splits when it runs this as
// a child process. The exit code is 1 if the type is not found, which stops the parent.
int registration() {
    QElapsedTimer t;
    t.start();
    korva::services::registerAll();
    const qint64 registered = t.nsecsElapsed();
    // The first read builds the registries' entries from the modules' tables.
    t.restart();
    const bool found = typeRegistry().find(&rv::Viagem::staticInfo) != nullptr;
    const qint64 firstLookup = t.nsecsElapsed();
    std::printf("%lld %lld\n", static_cast<long long>(registered),
                static_cast<long long>(firstLookup));
    return found ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Must return before the rest: the option loop below ignores a single argument, so a child
    // would otherwise run the whole benchmark and start children of its own.
    if (argc == 2 && std::strcmp(argv[1], "--registration") == 0)
        return registration();
    QCoreApplication app(argc, argv);
    int entregas = 500, notas = 4, itens = 8, repeat = 5;
    // Options come in pairs of name and value; a last name without a value is ignored. Text that
    // is not a number counts as 0, which --repeat raises to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const int v = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--entregas") == 0)
            entregas = v;
        else if (std::strcmp(argv[i], "--notas") == 0)
            notas = v;
        else if (std::strcmp(argv[i], "--itens") == 0)
            itens = v;
        else if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::max(1, v);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    // Registration, one fresh process per measurement.
    std::vector<double> regMs, lookupMs;
    // At least five processes run even with a smaller --repeat, so that the median means
    // something: --repeat 3 starts 5, --repeat 10 starts 10.
    for (int i = 0; i < std::max(repeat, 5); ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--registration")});
        // Fails if the child does not start, takes over 60 seconds or returns a non-zero code.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            qFatal("registration run failed");
        // The child's "2500000 40000" becomes 2.5 ms for registration and 0.04 ms for the lookup.
        const QList<QByteArray> ns = p.readAllStandardOutput().trimmed().split(' ');
        regMs.push_back(ns.value(0).toLongLong() / 1e6);
        lookupMs.push_back(ns.value(1).toLongLong() / 1e6);
    }
    // After sorting, front() is the best and the element at size / 2 the median, the upper of the
    // middle two for an even count. The lists are sorted separately, so equal positions need not
    // belong to the same process.
    std::sort(regMs.begin(), regMs.end());
    std::sort(lookupMs.begin(), lookupMs.end());

    // The children registered the modules only in their own processes; this one needs its own
    // registration.
    korva::services::registerAll();
    const auto v = viagem(entregas, notas, itens);
    const QByteArray xml = writeObject(*v);
    const std::vector<Token> ts = tokens(xml);
    // The ratios below compare equal work only if the replay gives the same bytes. A mismatch does
    // not stop the run, but it is printed and sets the exit code.
    const bool same = bareWrite(ts) == xml;
    const double mb = xml.size() / 1e6;

    // Volatile, so each result has to be stored and the compiler cannot remove the measured calls.
    volatile qsizetype sink = 0;
    const double soapWrite = bestMs(repeat, [&] { sink = sink + writeObject(*v).size(); });
    const double plainWrite = bestMs(repeat, [&] { sink = sink + bareWrite(ts).size(); });
    const double soapRead = bestMs(repeat, [&] {
        auto o = readObject(xml, &rv::Viagem::staticInfo);
        sink = sink + (o ? 1 : 0);
    });
    const double plainRead = bestMs(repeat, [&] { sink = sink + bareRead(xml); });

    // One trip, plus for each delivery itself and its invoices with their items: by default 1 +
    // 500 * (1 + 4 * 9) = 18501. Decimals and date-times are not counted.
    const qsizetype objects = 1 + qsizetype(entregas) * (1 + notas * (1 + itens));
    std::printf("SOAP runtime: Viagem with %d deliveries x %d invoices x %d items "
                "(%lld objects, %lld elements, %.2f MB); best of %d\n",
                entregas, notas, itens, static_cast<long long>(objects),
                static_cast<long long>(std::count_if(
                    ts.begin(), ts.end(),
                    [](const Token& t) { return t.type == QXmlStreamReader::StartElement; })),
                mb, repeat);
    std::printf("bare writer replays the same bytes: %s\n\n", same ? "yes" : "NO");
    std::printf("%-28s %10s %10s %8s\n", "step", "ms", "MB/s", "ratio");
    std::printf("%-28s %10.3f %10s %8s   (median %.3f ms, %zu processes)\n",
                "registration (all modules)", regMs.front(), "", "", regMs[regMs.size() / 2],
                regMs.size());
    std::printf("%-28s %10.3f %10s %8s   (median %.3f ms)\n", "first registry lookup",
                lookupMs.front(), "", "", lookupMs[lookupMs.size() / 2]);
    // MB are millions of bytes and times are in ms, hence the / 1e3: 2 MB in 10 ms is 200 MB/s.
    std::printf("%-28s %10.2f %10.1f %8s\n", "bare QXmlStreamWriter", plainWrite,
                mb / (plainWrite / 1e3), "1.00");
    // The ratio is time over the bare writer's time, so 2.00 means twice as slow.
    std::printf("%-28s %10.2f %10.1f %8.2f\n", "writeObject", soapWrite, mb / (soapWrite / 1e3),
                soapWrite / plainWrite);
    std::printf("%-28s %10.2f %10.1f %8s\n", "bare QXmlStreamReader", plainRead,
                mb / (plainRead / 1e3), "1.00");
    std::printf("%-28s %10.2f %10.1f %8.2f\n", "readObject", soapRead, mb / (soapRead / 1e3),
                soapRead / plainRead);
    return same ? 0 : 1;
}
