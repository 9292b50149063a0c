// The transport-management bindings (WSCargas, WSCTe, WSNFe, WSMDFe): the counts the
// model states, read back from the registry dump so that a lost description line fails;
// the load-integration message's optional members, arrays, nillable enumerations and
// ownership; enumeration names as they travel; envelopes of the two CTe namespaces; and
// a round trip of every operation's request.

// moc does not read non-ASCII identifiers; it needs nothing from the bindings.
#ifndef Q_MOC_RUN
#include "WSCTe.h"
#include "WSCargas.h"
#include "WSMDFe.h"
#include "WSNFe.h"
#endif

#include "RegistryDump.h"
#include "runtime/Serializer.h"
#include "runtime/TypeRegistry.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

using namespace korva::soap;
namespace cg = korva::services::WSCargas;
namespace ct = korva::services::WSCTe;
namespace nf = korva::services::WSNFe;
namespace md = korva::services::WSMDFe;

namespace {

// The trailing slash lets a namespace be formed by plain joining, as in kBase + "ZOV.WebService".
const QByteArray kBase = "http://schemas.datacontract.org/2004/07/";

// One element per line of the registry dump. It is filled once in initTestCase and only read by
// the counting tests.
QList<QByteArray> g_dump;
// Sets the first text member of an object that has one; its name, or empty.
QByteArray setFirstText(Remotable& o, const QString& value) {
    // The walk goes from the object's own class up through its bases, so a text member of a base
    // is taken only when the levels below it have none that fits.
    for (const ClassInfo* level = &o.classInfo(); level; level = level->base)
        for (int i = 0; i < level->memberCount; ++i) {
            const MemberInfo& m = level->members[i];
            // A member without ops is passed over because the value is stored through them.
            if (m.type->kind != Kind::String || !m.ops)
                continue;
            m.ops->fromText(m.field(&o), m.type, value);
            // fromText is handed the field's address and cannot reach the flag that marks the
            // member as present. The flag is set here for members that have one, as an optional
            // member left unmarked would be missing from the written document.
            if (bool* specified = m.specified(&o))
                *specified = true;
            return m.name;
        }
    return {};
}

// Reads a member back as text, searching from the object's own class towards its bases like
// setFirstText. The member must have ops, as every name returned by setFirstText does. An unknown
// name gives an empty string, which looks the same as an empty value, so callers compare with a
// text that is not empty.
QString textOf(Remotable& o, const QByteArray& member) {
    for (const ClassInfo* level = &o.classInfo(); level; level = level->base)
        for (int i = 0; i < level->memberCount; ++i)
            if (const MemberInfo& m = level->members[i]; member == m.name) {
                QString text;
                m.ops->toText(m.field(&o), m.type, text);
                return text;
            }
    return {};
}

int countChildren(const QByteArray& xml) {
    // Direct children of the root element of a document written by writeObject.
    QXmlStreamReader r(xml);
    // Depth is 1 inside the root, so an element that raises it to 2 is a direct child. For
    // <a><b><c/></b><d/></a> the depth goes 1, 2, 3, 2, 1, 2, 1, 0 and reaches 2 by a start tag
    // twice, for b and d, which gives 2.
    int depth = 0, children = 0;
    // atEnd is also true after a parse error, so malformed text ends the loop with the count
    // reached so far.
    while (!r.atEnd()) {
        r.readNext();
        // The depth grows only for a start element, since the right side of && is skipped
        // otherwise. A self-closing element is reported as a start and an end, so it needs no case
        // of its own.
        if (r.isStartElement() && ++depth == 2)
            ++children;
        else if (r.isEndElement())
            --depth;
    }
    return children;
}

} // namespace

// Qt Test calls initTestCase first and runs each slot once per row of the slot with the same name
// and the suffix _data. The counting tests search the text in g_dump; the others work on the
// class, enumeration and interface descriptions directly and do not need the dump.
class tst_Transport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Any empty piece left by the split does no harm, because the counting loops first require
        // a line to start with a module name or its WS prefix.
        g_dump = korva::services::registryDump(korva::services::modules()).split('\n');
    }

    // Distinct types of the four modules by namespace: complex types (not element
    // classes), arrays (the stream body, a base64 simple type, counts as the message-stream
    // namespace's array) and enumerations.
    void namespaceCounts_data() {
        // The column order here must match the order of the values streamed into each row, and the
        // names and types must match the QFETCH lines of the test.
        QTest::addColumn<QByteArray>("ns");
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("arrays");
        QTest::addColumn<int>("enums");
        // Each row holds the namespace without kBase, then the expected numbers of complex types,
        // arrays and enumerations.
        const struct {
            const char* ns;
            int t, a, e;
        } rows[] = {
            {"Dominio.ObjetosDeValor", 5, 1, 0},
            {"Dominio.ObjetosDeValor.CTe", 1, 1, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.CTe", 34, 19, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Carga", 33, 17, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Carga.MontagemCarga", 1, 1, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.ConfiguracaoContabil", 2, 1, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Documentos", 2, 2, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Enumeradores", 0, 1, 80},
            {"Dominio.ObjetosDeValor.Vivazivedo.Escrituracao", 1, 0, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Filial", 1, 0, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Financeiro", 3, 0, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Frete", 4, 1, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Frota", 8, 2, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.ICMS", 1, 0, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.ISS", 1, 0, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Localidade", 4, 0, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Logistica", 2, 1, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.NFe", 9, 7, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Pedido", 12, 5, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Pessoas", 6, 1, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Produtos", 1, 0, 0},
            {"Dominio.ObjetosDeValor.Vivazivedo.Usuarios", 1, 0, 0},
            {"Dominio.ObjetosDeValor.Enumerador", 0, 0, 1},
            {"Dominio.ObjetosDeValor.MDFe", 2, 2, 0},
            {"Dominio.ObjetosDeValor.WebService", 5, 0, 0},
            {"Dominio.ObjetosDeValor.WebService.CTe", 17, 11, 0},
            {"Dominio.ObjetosDeValor.WebService.Carga", 40, 12, 0},
            {"Dominio.ObjetosDeValor.WebService.Carga.Agrupamento", 3, 2, 0},
            {"Dominio.ObjetosDeValor.WebService.Carga.Resumo", 3, 2, 0},
            {"Dominio.ObjetosDeValor.WebService.CargaCancelamento", 5, 3, 0},
            {"Dominio.ObjetosDeValor.WebService.Carregamento.EncaixeRetira", 3, 2, 0},
            {"Dominio.ObjetosDeValor.WebService.GestaoPatio", 1, 1, 0},
            {"Dominio.ObjetosDeValor.WebService.MDFe", 4, 1, 0},
            {"Dominio.ObjetosDeValor.WebService.NFe", 1, 1, 0},
            {"Dominio.ObjetosDeValor.WebService.Ocorrencia", 2, 1, 0},
            {"Dominio.ObjetosDeValor.WebService.Pedido", 4, 3, 0},
            {"Dominio.ObjetosDeValor.WebService.Rest", 3, 2, 0},
            {"Dominio.ObjetosDeValor.WebService.Rest.Unilever", 2, 2, 0},
            {"Dominio.Enumeradores", 0, 0, 24},
            {"ZOV.WebService", 68, 0, 0},
        };
        // The short namespace also serves as the row name, so a failure names the namespace whose
        // count is off.
        for (const auto& r : rows)
            QTest::newRow(r.ns) << kBase + r.ns << r.t << r.a << r.e;
        // These last two namespaces do not begin with kBase, so they are added outside the table
        // with their full names.
        QTest::newRow("serialization arrays")
            << QByteArray("http://schemas.microsoft.com/2003/10/Serialization/Arrays") << 0 << 3
            << 0;
        QTest::newRow("message stream")
            << QByteArray("http://schemas.microsoft.com/Message") << 0 << 1 << 0;
    }
    void namespaceCounts() {
        QFETCH(QByteArray, ns);
        QFETCH(int, types);
        QFETCH(int, arrays);
        QFETCH(int, enums);
        // Sets are used because several modules can register the same type. A type found in all
        // four modules gives lines for each of them but adds one entry here.
        QSet<QByteArray> t, a, e;
        // The closing brace ends the name, so the row for Dominio.ObjetosDeValor does not take in
        // lines of Dominio.ObjetosDeValor.CTe.
        const QByteArray prefix = QByteArray(" type {" + ns + "}");
        for (const QByteArray& l : std::as_const(g_dump)) {
            if (!l.startsWith("WS") || !l.contains(prefix))
                continue;
            // The text cut out begins with a space, so splitting " type {ns}Name ..." gives an
            // empty piece, "type" and "{ns}Name". Index 2 is the qualified name, which is the key
            // of the sets.
            const QByteArray id = l.mid(l.indexOf(prefix)).split(' ').value(2);
            // A class line either ends with the word class or carries one of two notes after it.
            // Member lines match none of these forms by virtue of being members, and element
            // classes are dropped by the inner test so that a type is not counted along with its
            // wrapper.
            if (l.endsWith(" class") || l.contains(" class members-unlisted=") ||
                l.contains(" class external="))
                if (!l.contains("element-of="))
                    t.insert(id);
            // The base64 simple type goes into the same set as the arrays, which is why the
            // message stream row expects one array.
            if (l.contains(" array item=") || l.contains(" simple xsd:base64Binary"))
                a.insert(id);
            if (l.contains(" enum "))
                e.insert(id);
        }
        QCOMPARE(t.size(), types);
        QCOMPARE(a.size(), arrays);
        QCOMPARE(e.size(), enums);
    }

    // Counts per module, where a shared type counts once in each module that has it. The four type
    // counts here add up to 487, while the distinct types in the namespaceCounts table add up to
    // 295.
    void moduleCounts_data() {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("enums");
        QTest::addColumn<int>("operations");
        QTest::newRow("WSCargas") << QByteArray("WSCargas") << 234 << 91 << 101;
        QTest::newRow("WSCTe") << QByteArray("WSCTe") << 119 << 62 << 42;
        QTest::newRow("WSNFe") << QByteArray("WSNFe") << 87 << 50 << 34;
        QTest::newRow("WSMDFe") << QByteArray("WSMDFe") << 47 << 32 << 11;
    }
    void moduleCounts() {
        QFETCH(QByteArray, module);
        QFETCH(int, types);
        QFETCH(int, enums);
        QFETCH(int, operations);
        int t = 0, el = 0, e = 0, ops = 0;
        for (const QByteArray& l : std::as_const(g_dump)) {
            // The space after the module name makes the whole first word match, not just its
            // beginning.
            if (!l.startsWith(QByteArray(module + ' ')))
                continue;
            // Member lines are left out because their text may also contain the word class.
            if (l.contains(" class") && !l.contains(" member ")) {
                if (l.contains("element-of="))
                    ++el;
                else if (l.contains(" type {"))
                    ++t;
            }
            // contains gives a bool, so each matching line adds 1 and any other adds 0.
            e += l.contains(" enum ");
            ops += l.contains(" method position=");
        }
        QCOMPARE(t, types);
        QCOMPARE(el, types); // every complex type has its element class
        QCOMPARE(e, enums);
        QCOMPARE(ops, operations);
    }

    // Each search text starts inside the namespace and goes past the closing brace to the end of
    // the name. This keeps a type apart from one of the same name in another namespace and from
    // longer names that begin alike.
    void largeMessages_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("members");
        QTest::newRow("CargaIntegracao")
            << QByteArray("WebService.Carga}CargaIntegracao CargaIntegracao ") << 269;
        QTest::newRow("Pedido") << QByteArray("WebService.Carga}Pedido Pedido ") << 88;
        QTest::newRow("Produto") << QByteArray("Vivazivedo.Pedido}Produto Produto ") << 63;
        // This search text fits only the class line itself, so the row expects no member lines.
        // What it really checks is that the line with its note of 46 unlisted members is present.
        QTest::newRow("unlisted Cliente")
            << QByteArray("Dominio.ObjetosDeValor}Cliente Cliente class members-unlisted=46") << 0;
    }
    void largeMessages() {
        QFETCH(QByteArray, type);
        QFETCH(int, members);
        int n = 0, found = 0;
        for (const QByteArray& l : std::as_const(g_dump)) {
            if (!l.startsWith("WSCargas ") || !l.contains(type))
                continue;
            // Counts every line that names the type, the class line included, while n counts its
            // member lines.
            ++found;
            n += l.contains(" member ");
        }
        // Without this, a type that vanished from the dump would still pass a row that expects 0
        // members.
        QVERIFY(found > 0);
        QCOMPARE(n, members);
    }

    // The four modules share one data-contract model, and each registers classes of its own
    // for it: a later module's complex type travels under a namespace and XML name that an
    // earlier module registered first, so a lookup by name finds the earlier module's class.
    // Read as one of the module's classes, a document gives that class.
    void readObjectGivesTheExpectedClass_data() {
        QTest::addColumn<const ClassInfo*>("cls");
        QTest::addColumn<bool>("shadowed"); // a lookup by name finds another module's class
        QTest::newRow("WSCargas, the first to register")
            << &cg::CargaIntegracao::staticInfo << false;
        QTest::newRow("WSCTe") << &ct::CTe::staticInfo << true;
        QTest::newRow("WSNFe") << &nf::Canhoto::staticInfo << true;
        QTest::newRow("WSMDFe") << &md::ValePedagio::staticInfo << true;
        QTest::newRow("WSMDFe, element class") << &md::ValePedagio2::staticInfo << true;
    }
    void readObjectGivesTheExpectedClass() {
        QFETCH(const ClassInfo*, cls);
        QFETCH(bool, shadowed);
        // The lookup by class pointer gives the module's own entry, while the lookup by namespace
        // and XML name below gives the entry found for that name.
        const TypeEntry* own = typeRegistry().find(cls);
        QVERIFY(own);
        const TypeEntry* first = typeRegistry().findXml(own->ns, own->xmlName());
        // Confirms the premise of the row. If the name already led to the expected class, the read
        // below would succeed even if readObject ignored its second argument.
        QCOMPARE(!isA(cls, static_cast<const ClassInfo*>(first->type)), shadowed);
        std::unique_ptr<Remotable> o(cls->create());
        const QByteArray member = setFirstText(*o, QStringLiteral("valor"));
        // A class without a text member would leave nothing to compare after the round trip.
        QVERIFY(!member.isEmpty());
        // Declared outside the try block because the checks after it still need the object.
        std::unique_ptr<Remotable> back;
        try {
            back = readObject(writeObject(*o), cls);
        } catch (const SoapError& e) {
            QFAIL(qPrintable(e.message()));
        }
        // Compares addresses, as each class has one static description. The text alone would not
        // be enough, since a class of the same shape from another module could hold it too.
        QCOMPARE(&back->classInfo(), cls);
        QCOMPARE(textOf(*back, member), QStringLiteral("valor"));
    }

    // Every class of every module reads back as itself.
    void everyClassReadsBackAsItself() {
        // Failures are collected instead of stopping at the first, so one run shows how many
        // classes are affected.
        QStringList wrong;
        int classes = 0;
        for (const TypeEntry& e : typeRegistry().types()) {
            if (e.type->kind != Kind::Object)
                continue;
            ++classes;
            const auto* cls = static_cast<const ClassInfo*>(e.type);
            std::unique_ptr<Remotable> o(cls->create());
            // May be empty for a class without a text member. Such a class is still written and
            // read, but only its identity is checked.
            const QByteArray member = setFirstText(*o, QStringLiteral("valor"));
            try {
                auto back = readObject(writeObject(*o), cls);
                // The class is compared first, because a member lookup on an object of the wrong
                // class would say little.
                if (&back->classInfo() != cls)
                    wrong << QStringLiteral("%1 read as %2").arg(cls->name, back->classInfo().name);
                else if (!member.isEmpty() && textOf(*back, member) != u"valor")
                    wrong << QStringLiteral("%1 lost %2").arg(cls->name, member);
            } catch (const SoapError& err) {
                // An exception counts as one failure and the loop goes on with the next class.
                wrong << err.message();
            }
        }
        // An empty registry would leave the list of failures empty as well and let the test pass.
        QVERIFY(classes > 0);
        // The message gives the totals and at most the first five failures.
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 classes, among them:\n%3")
                                                 .arg(wrong.size())
                                                 .arg(classes)
                                                 .arg(wrong.mid(0, 5).join(u'\n'))));
    }

    // Members that were not set must be left out altogether, so of the 269 members counted by
    // largeMessages a single element remains.
    void onlyNumeroCargaWritesOneMember() {
        cg::CargaIntegracao c;
        c.setNumeroCarga(QStringLiteral("123"));
        const QByteArray xml = writeObject(c);
        QCOMPARE(countChildren(xml), 1);
        // The search text begins at the local name, so it holds whatever prefix the writer
        // chooses.
        QVERIFY(xml.contains("NumeroCarga>123<"));
    }

    void emptyProdutosWritesEmptyElement() {
        cg::CargaIntegracao c;
        // An empty array that was set differs from one never set: it must be written as an empty
        // element and be marked as present after reading.
        c.setProdutos(cg::ArrayOfProduto());
        const QByteArray xml = writeObject(c);
        QCOMPARE(countChildren(xml), 1);
        // The pattern accepts any prefix but insists on the self-closing form without attributes,
        // which rules out a nil marker.
        QVERIFY2(QRegularExpression(QStringLiteral("<\\w+:Produtos/>"))
                     .match(QString::fromUtf8(xml))
                     .hasMatch(),
                 xml.constData());
        auto back = readObject(xml, &cg::CargaIntegracao::staticInfo);
        auto* r = static_cast<cg::CargaIntegracao*>(back.get());
        QVERIFY(r->Produtos_Specified());
        QCOMPARE(r->Produtos().size(), 0);
    }

    // Deleting fills what a sanitizer or valgrind run checks: every nested object,
    // array item, decimal and date-time is freed once.
    void freeingAFullMessageFreesEverything() {
        // The setters take over the objects passed to them, so nothing but the message itself is
        // deleted here.
        auto* c = new cg::CargaIntegracao;
        auto* p = new cg::Pessoa;
        c->setDestinatario(p);
        auto* origem = new cg::Endereco;
        origem->setCidade(new cg::Localidade);
        c->setOrigem(origem);
        cg::ArrayOfProduto produtos;
        // The three items get the decimals 0, 1 and 2, each with a nested object of its own, so
        // that freeing goes several levels deep.
        for (int i = 0; i < 3; ++i) {
            auto* pr = new cg::Produto;
            pr->setAltura(new XsDecimal(i));
            pr->setEnderecoProduto(new cg::EnderecoProduto);
            produtos.append(pr);
        }
        c->setProdutos(std::move(produtos));
        c->setCubagemTotal(new XsDecimal(5));
        c->setProdutoPredominante(new cg::Produto);
        c->setViagem(new cg::Viagem);
        c->setVeiculo(new cg::Veiculo);
        // The text must be produced before the delete. It then feeds a second tree, built by the
        // reader and freed by the unique_ptr.
        const QByteArray xml = writeObject(*c);
        delete c;
        auto back = readObject(xml, &cg::CargaIntegracao::staticInfo);
        QCOMPARE(static_cast<cg::CargaIntegracao*>(back.get())->Produtos().size(), 3);
    }

    void nillableEnumerationMembers() {
        // The enumeration members of the load message that can be written as an explicit null. The
        // comparison below is between whole sets, so a name missing from the model and a name too
        // many both fail.
        const QSet<QByteArray> nillable{"AcondicionamentoCarga",
                                        "FormaAverbacaoCTE",
                                        "PagamentoMaritimo",
                                        "StatusEXP",
                                        "StatusPedidoVivazivedo",
                                        "TipoCalculoCargaFracionada",
                                        "TipoDocumentoAverbacao",
                                        "TipoPedido",
                                        "TipoProbe",
                                        "TipoPropostaFeeder",
                                        "TipoServicoCarga"};
        QSet<QByteArray> found;
        const ClassInfo& ci = cg::CargaIntegracao::staticInfo;
        for (int i = 0; i < ci.memberCount; ++i) {
            const MemberInfo& m = ci.members[i];
            if (m.type->kind != Kind::Enum)
                continue;
            // Nillable is tested as one bit among the flags, whereas the other enumeration members
            // must have Optional and nothing else.
            if (m.flags & Nillable)
                found.insert(m.name);
            else
                QCOMPARE(m.flags, quint16(Optional));
        }
        QCOMPARE(found, nillable);
        cg::CargaIntegracao c;
        // Setting nullopt is not the same as leaving the member alone: it must write an element
        // marked nil, while an unset member writes nothing. The next line covers the other case, a
        // nillable member that holds a value.
        c.setAcondicionamentoCarga(std::nullopt);
        c.setTipoProbe(cg::TipoProbe::Termografo);
        const QByteArray xml = writeObject(c);
        QVERIFY2(xml.contains("AcondicionamentoCarga xsi:nil=\"true\"/>"), xml.constData());
        QVERIFY(xml.contains(">Termografo<"));
    }

    void enumerationNames_data() {
        QTest::addColumn<const EnumInfo*>("info");
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<QString>("name");
        // Names with a cedilla check that non-ASCII text survives; the rows after them check that
        // the case of each name is kept as declared.
        QTest::newRow("cedilla") << &cg::TipoContaBanco_info << 2 << QStringLiteral("Poupança");
        QTest::newRow("cedilla inside")
            << &cg::TipoEmbarcacao_info << 50 << QStringLiteral("LançamentoDeLinhas");
        QTest::newRow("upper case")
            << &cg::TipoComponenteFrete_info << 11 << QStringLiteral("PISCONFIS");
        QTest::newRow("mixed case")
            << &cg::TipoComponenteFrete_info << 8 << QStringLiteral("ValorKM");
        QTest::newRow("lower case")
            << &cg::ParametroRateioFormula_info << 0 << QStringLiteral("todos");
    }
    void enumerationNames() {
        QFETCH(const EnumInfo*, info);
        QFETCH(int, ordinal);
        QFETCH(QString, name);
        const FieldOps& ops = scalarOps<cg::TipoContaBanco>; // any enumeration: by ordinal
        // The variable merely carries the ordinal, and the names come from the info passed along.
        // Ordinal 50 with TipoEmbarcacao_info must therefore give LançamentoDeLinhas, though the
        // variable has another enumeration's type.
        auto value = static_cast<cg::TipoContaBanco>(ordinal);
        QString text;
        ops.toText(&value, info, text);
        QCOMPARE(text, name);
        cg::TipoContaBanco back{};
        QVERIFY(ops.fromText(&back, info, name));
        QCOMPARE(static_cast<int>(back), ordinal);
        QVERIFY(
            !ops.fromText(&back, info, name.toLower() == name ? name.toUpper() : name.toLower()));
    }

    void envelopesReadTheirOwnNamespacesCTe() {
        const QByteArray zov = kBase + "ZOV.WebService";
        // Builds the same document for either envelope, with only the root name changed. The
        // payload holds an element that is no member of it, so the reader has to pass over it and
        // still create the object.
        auto doc = [&](const char* envelope) -> QByteArray {
            return "<e:" + QByteArray(envelope) + " xmlns:e=\"" + zov +
                   "\"><e:Objeto>"
                   "<e:dummy/></e:Objeto><e:Status>true</e:Status></e:" +
                   envelope + ">";
        };
        // No class is given here, so the root element alone decides which envelope is created, and
        // the casts below confirm the choice.
        auto a = readObject(doc("RetornoOfCTepIzbOyUQ"));
        auto b = readObject(doc("RetornoOfCTe_S2VakUsz"));
        auto* ra = dynamic_cast<ct::RetornoOfCTepIzbOyUQ*>(a.get());
        auto* rb = dynamic_cast<ct::RetornoOfCTe_S2VakUsz*>(b.get());
        QVERIFY(ra && rb);
        QVERIFY(ra->Objeto() && rb->Objeto());
        // The payload element has the same name and namespace in both documents, so its class can
        // come only from the member's declaration in the envelope.
        QCOMPARE(&ra->Objeto()->classInfo(), &ct::CTe3::staticInfo); // WebService.CTe
        QCOMPARE(&rb->Objeto()->classInfo(), &ct::CTe::staticInfo);  // Vivazivedo.CTe
        QCOMPARE(typeRegistry().find(&ct::CTe3::staticInfo)->ns,
                 QString::fromUtf8(kBase + "Dominio.ObjetosDeValor.WebService.CTe"));
        QCOMPARE(typeRegistry().find(&ct::CTe::staticInfo)->ns,
                 QString::fromUtf8(kBase + "Dominio.ObjetosDeValor.Vivazivedo.CTe"));
    }

    void failedEnvelopeHasNoPayload() {
        const QByteArray xml = "<RetornoOfboolean xmlns=\"" + kBase +
                               "ZOV.WebService\"><Mensagem>Carga não encontrada</Mensagem>"
                               "<Status>false</Status></RetornoOfboolean>";
        auto o = readObject(xml, &cg::RetornoOfboolean::staticInfo);
        auto* r = static_cast<cg::RetornoOfboolean*>(o.get());
        // A Status that was never read could also be false, so its presence is checked as well as
        // its value.
        QVERIFY(r->Status_Specified());
        QCOMPARE(r->Status(), false);
        QCOMPARE(r->Mensagem(), QStringLiteral("Carga não encontrada"));
        // Elements missing from the document must stay unmarked, which lets a caller tell no
        // result from a result of false.
        QVERIFY(!r->Objeto_Specified());
        QVERIFY(!r->CodigoMensagem_Specified());
    }

    void emptyPage() {
        const QByteArray xml = "<RetornoOfPaginacaoOfint51p1vPsU xmlns=\"" + kBase +
                               "ZOV.WebService\"><Objeto><Itens/><NumeroTotalDeRegistro>0"
                               "</NumeroTotalDeRegistro></Objeto><Status>true</Status>"
                               "</RetornoOfPaginacaoOfint51p1vPsU>";
        auto o = readObject(xml, &cg::RetornoOfPaginacaoOfint51p1vPsU::staticInfo);
        auto* r = static_cast<cg::RetornoOfPaginacaoOfint51p1vPsU*>(o.get());
        // A failed QVERIFY returns from the test, so the lines below can follow the pointer.
        QVERIFY(r->Objeto());
        QVERIFY(r->Objeto()->Itens_Specified());
        QVERIFY(r->Objeto()->Itens().isEmpty());
        // The total of 0 must count as sent, not as a default left in place.
        QVERIFY(r->Objeto()->NumeroTotalDeRegistro_Specified());
        QCOMPARE(r->Objeto()->NumeroTotalDeRegistro(), 0);
    }

    void enviarImagemCanhotoNilDateAndPlainInts() {
        const OperationInfo* op = nf::INFe::staticInfo.operation(u"EnviarImagemCanhoto");
        QVERIFY(op);
        nf::messages::INFe_EnviarImagemCanhoto m;
        // Only the key is set. The date stays null and the integers keep their defaults, which the
        // checks below rely on.
        m.FchaveNFe = QStringLiteral("3519");
        const QByteArray xml = writeMessage(nf::INFe::staticInfo, *op, MessageKind::Request, m);
        QVERIFY2(xml.contains("dataEntregaNotaCliente xsi:nil=\"true\"/>"), xml.constData());
        // Plain integers have no unset state, so each must be written even when it is 0.
        for (const char* plain : {"usuario>0<", "canhoto>0<", "numeroNota>0<", "serieNota>0<"})
            QVERIFY2(xml.contains(plain), plain);
        // The member is a pointer: null was written as nil above, and with a value the same
        // message must now carry the date's text unchanged.
        m.FdataEntregaNotaCliente = new XsDateTime(*XsDateTime::fromString(u"2024-05-06T07:08:09"));
        const QByteArray dated = writeMessage(nf::INFe::staticInfo, *op, MessageKind::Request, m);
        QVERIFY(dated.contains(">2024-05-06T07:08:09<"));
        QCOMPARE(soapAction(nf::INFe::staticInfo, *op),
                 QStringLiteral("http://tempuri.org/INFe/EnviarImagemCanhoto"));
    }

    // Every operation's request, as created (plain values at their defaults, the rest
    // unset), writes, reads back and writes the same bytes.
    void everyRequestRoundTrips_data() {
        QTest::addColumn<const InterfaceInfo*>("iface");
        QTest::newRow("ICargas") << &cg::ICargas::staticInfo;
        QTest::newRow("ICTe") << &ct::ICTe::staticInfo;
        QTest::newRow("INFe") << &nf::INFe::staticInfo;
        QTest::newRow("IMDFe") << &korva::services::WSMDFe::IMDFe::staticInfo;
    }
    void everyRequestRoundTrips() {
        QFETCH(const InterfaceInfo*, iface);
        for (int i = 0; i < iface->operationCount; ++i) {
            const OperationInfo& op = iface->operations[i];
            // The description of the operation creates its own request object, so a newly added
            // operation is covered without a change here.
            std::unique_ptr<Remotable> m(op.request->create());
            const QByteArray first = writeMessage(*iface, op, MessageKind::Request, *m);
            auto back = readMessage(*iface, op, MessageKind::Request, first);
            const QByteArray second = writeMessage(*iface, op, MessageKind::Request, *back);
            // The bytes are compared instead of single members, which needs no knowledge of the
            // message. The operation name is the failure text, as one row covers a whole
            // interface.
            QVERIFY2(first == second, op.name);
            // Two equal documents could both lack the operation, so its name must appear in the
            // text as well.
            QVERIFY2(first.contains(QByteArray(op.name)), op.name);
        }
    }
};

// Supplies a main function with a core application and no GUI. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Transport)
#include "tst_transport.moc"
