// The binding modules as registered at start-up: wire names, flags, item names, messages,
// round trips of a sample of each module's types, and the SOAP-encoded replies of the
// application servers (multi-reference values, struct members).

#include "InvoiceCareServices1.h"
#include "U_AverbacaoSeguroATM.h"
#include "U_RoterizacaoVisilogWS.h"
#include "WSIntegracaoRavex.h"
#include "WSIntegracaoSafeTrace.h"
#include "WS_CEP.h"
#include "WS_MDE.h"
#include "WS_PamCard.h"

#include "runtime/Serializer.h"
#include "runtime/TypeRegistry.h"
#include "services/Services.h"

#include <QTest>

using namespace korva::soap;
namespace rv = korva::services::WSIntegracaoRavex;
namespace pc = korva::services::WS_PamCard;
namespace mde = korva::services::WS_MDE;
namespace cep = korva::services::WS_CEP;

namespace {

// The registries as text, to compare two states.
QString snapshot() {
    // Entries go in registry order, one line to an entry with its fields joined by spaces, so an
    // added, dropped, reordered or altered entry makes two snapshots differ.
    QString s;
    for (const TypeEntry& e : typeRegistry().types())
        s += e.ns + u' ' + e.name + u' ' + e.externalName + u'\n';
    // The owner is written by its name and not by its address, which keeps the text readable in a
    // failed comparison.
    for (const PropertyEntry& p : typeRegistry().properties())
        s += QString::fromUtf8(p.owner->name) + u' ' + p.property + u' ' + p.optionsText + u'\n';
    // Methods and parameters are listed under their interface, so an entry that moved from one
    // interface to another would show as well.
    for (const InterfaceEntry& i : invokeRegistry().interfaces()) {
        s += QString::fromUtf8(i.info->name) + u' ' + i.ns + u' ' + i.actionPattern + u'\n';
        for (const MethodRegistration& m : i.methods)
            s += m.name + u' ' + m.returnOptionsText + u' ' + QString::number(m.flags) + u'\n';
        for (const ParamRegistration& p : i.params)
            s += p.operation + u' ' + p.name + u' ' + QString::number(p.flags) + u'\n';
    }
    return s;
}

// Finds an operation by its wire name for the tests that need its description. It returns a
// reference, which cannot stand for "not found", so a wrong name ends the process through qFatal
// and the remaining tests do not run.
const OperationInfo& op(const InterfaceInfo& iface, const char* name) {
    const OperationInfo* o = iface.operation(QString::fromLatin1(name));
    if (!o)
        qFatal("no operation %s", name);
    return *o;
}

// A SOAP-encoded reply of an application-server operation as such a server writes it:
// `result` inside "<op>Response", `values` (the multi-reference values) after it in the
// Body. The prefixes NS2 (urn:U_SDM) and AWS (urn:ActionWebService) are declared on the
// envelope.
QByteArray encodedReply(const char* iface, const char* operation, const QByteArray& result,
                        const QByteArray& values) {
    // The namespace is built from the interface name: "ISDM" gives "urn:U_SDM-ISDM", the one
    // expected for that interface in interfacesAsRegistered_data.
    const QByteArray ns = QByteArray("urn:U_SDM-") + iface;
    // The QByteArray around `operation` is needed for the concatenation: two plain C strings
    // cannot be joined with +. `result` and `values` are inserted as they are, so callers must
    // pass well-formed XML whose prefixes are declared here or in the fragment itself.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:NS2=\"urn:U_SDM\" xmlns:AWS=\"urn:ActionWebService\">\n"
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
           "<NS1:" +
           QByteArray(operation) + "Response xmlns:NS1=\"" + ns + "\">" + result +
           "</NS1:" + QByteArray(operation) + "Response>\n" + values +
           "\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
}

// Looks a member up by its name in the class description, comparing bytes, so upper and lower case
// differ. The result is null when there is no such member, which lets a caller hand it straight to
// QVERIFY.
const MemberInfo* member(const ClassInfo& cls, const char* name) {
    for (int i = 0; i < cls.memberCount; ++i)
        if (qstrcmp(cls.members[i].name, name) == 0)
            return &cls.members[i];
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. The tests share the process-wide registries and
// otherwise build their own objects.
class tst_Bindings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the first test function. The registry lookups and the reading of
    // objects by XML name in the tests below depend on it.
    void initTestCase() { korva::services::registerAll(); }

    // The registries are already filled by initTestCase, so the call here is the repeated one. If
    // it appended entries again, the second snapshot would be longer than the first.
    void registrationTwiceEqualsOnce() {
        const QString before = snapshot();
        korva::services::registerAll();
        QCOMPARE(snapshot(), before);
    }

    // `operation` is one sample operation of the interface and `action` the SOAPAction expected
    // for it; `operations` is the number of operations the interface describes, so adding an
    // operation to a binding means changing its row.
    void interfacesAsRegistered_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ns");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("operations");
        const QString ravex = QString::fromLatin1(rv::kVendorNamespace);
        // The three interfaces of this module share a namespace and the sample operation. What
        // tells them apart is the document flag, the action and the count: 27 operations for SOAP,
        // 11 for each HTTP form, which have an empty action.
        QTest::newRow("ravex soap") << "SiviraFullWebServiceSoap" << ravex << "utf-8" << true
                                    << "Autenticar" << ravex + "/Autenticar" << 27;
        QTest::newRow("ravex get")
            << "SiviraFullWebServiceHttpGet" << ravex << "utf-8" << false << "Autenticar"
            << "" << 11;
        QTest::newRow("ravex post")
            << "SiviraFullWebServiceHttpPost" << ravex << "utf-8" << false << "Autenticar"
            << "" << 11;
        // For the application servers the action is the namespace, a # and the operation name,
        // where the document-style rows with an action use a slash.
        QTest::newRow("mde") << "ISDM"
                             << "urn:U_SDM-ISDM"
                             << "utf-8" << false << "XmlArmazenado"
                             << "urn:U_SDM-ISDM#XmlArmazenado" << 9;
        QTest::newRow("cep") << "ISDMCep"
                             << "urn:U_SDM-ISDMCep"
                             << "utf-8" << false << "ConsultaCep"
                             << "urn:U_SDM-ISDMCep#ConsultaCep" << 9;
        // Both the encoding and the action are expected to be empty here, so the registration must
        // keep an empty encoding and not put a default such as utf-8 in its place.
        QTest::newRow("pamcard") << "WSTransacional" << QString::fromLatin1(pc::kVendorNamespace)
                                 << "" << true << "execute"
                                 << "" << 1;
        QTest::newRow("invoice care") << "InvoiceCareServicesSoap"
                                      << "http://tempuri.org/"
                                      << "utf-8" << true << "ObterDadosNFe"
                                      << "http://tempuri.org/ObterDadosNFe" << 2;
        QTest::newRow("visilog") << "VisiLog_Rotas_PRO_WSSoap"
                                 << "http://tempuri.org/"
                                 << "utf-8" << true << "getRotas"
                                 << "http://tempuri.org/getRotas" << 3;
        QTest::newRow("atm") << "ATMWebSvrPortType"
                             << "urn:ATMWebSvr"
                             << "ISO-8859-1" << false << "averbaATM"
                             << "urn:ATMWebSvr#averbaATM" << 7;
        // The encoding is compared as text, so its case counts: this row expects "UTF-8" while the
        // others with that encoding expect "utf-8".
        QTest::newRow("safetrace")
            << "LeitorCarnesWS"
            << QString::fromLatin1(korva::services::WSIntegracaoSafeTrace::kVendorNamespace)
            << "UTF-8" << true << "xml"
            << "" << 1;
    }
    void interfacesAsRegistered() {
        QFETCH(QString, name);
        // QVERIFY leaves the function when the name is unknown, so the entry is not dereferenced
        // below in that case.
        const auto e = invokeRegistry().findByName(name);
        QVERIFY(e);
        QTEST(e->ns, "ns");
        QTEST(e->encoding, "encoding");
        QTEST(e->document, "document");
        // The count comes from the static description the entry points to, not from the registry's
        // own list of methods.
        QTEST(e->info->operationCount, "operations");
        QFETCH(QString, operation);
        QTEST(e->soapAction(operation), "action");
    }

    void httpInterfacesTakeEveryArgumentAsText() {
        // Types are compared by address: a parameter passes when it points to the one
        // builtin::String description, not merely to a type with a similar name. A failure reports
        // the name of the parameter.
        for (const InterfaceInfo* iface : {&rv::SiviraFullWebServiceHttpGet::staticInfo,
                                           &rv::SiviraFullWebServiceHttpPost::staticInfo}) {
            for (int o = 0; o < iface->operationCount; ++o) {
                const OperationInfo& operation = iface->operations[o];
                for (int p = 0; p < operation.paramCount; ++p)
                    QVERIFY2(operation.params[p].type == &builtin::String,
                             operation.params[p].name);
            }
        }
        // The SOAP interface keeps the typed arguments.
        const OperationInfo& typed =
            op(rv::SiviraFullWebServiceSoap::staticInfo, "RetornarAnomalias");
        // The indexes count from zero, so these are the fourth and sixth parameters. A parameter
        // inserted before them would shift both.
        QCOMPARE(typed.params[3].type, &builtin::Boolean);
        QCOMPARE(typed.params[5].type, &builtin::Int);
    }

    // Covers the three ways an unset member is written: IdCliente as an element with xsi:nil,
    // Observacoes not at all, and the required members with their default value.
    void viagemNilAndOmitted() {
        rv::Viagem v;
        v.setIdentificador(QStringLiteral("V1"));
        const QString s = QString::fromUtf8(writeObject(v));
        QVERIFY2(s.contains(u"<ns1:IdCliente xsi:nil=\"true\"/>"), qPrintable(s));
        QVERIFY(!s.contains(u"Observacoes"));
        QVERIFY(s.contains(u"<ns1:Identificador>V1</ns1:Identificador>"));
        // Required values are always written.
        QVERIFY(s.contains(u"<ns1:QtdCaixas>0</ns1:QtdCaixas>"));
        // A date-time that was not set is written as the first instant of year 1, not as an empty
        // or nil element.
        QVERIFY(s.contains(u"<ns1:EstimativaInicio>0001-01-01T00:00:00</ns1:EstimativaInicio>"));
        v.setIdCliente(42);
        // Even a null string counts as set once the setter has been called: the element, absent in
        // the first text, now appears empty. The call decides whether it is written, not the
        // content.
        v.setObservacoes(QString());
        const QString t = QString::fromUtf8(writeObject(v));
        QVERIFY(t.contains(u"<ns1:IdCliente>42</ns1:IdCliente>"));
        QVERIFY(t.contains(u"<ns1:Observacoes/>"));
    }

    // The odd spellings are part of the wire format. Correcting one in a binding would change the
    // element or parameter name that is exchanged with the service.
    void namesAsTheServicesSpellThem() {
        QVERIFY(member(rv::CoordenadaRoteiro::staticInfo, "Orderm"));
        QVERIFY(member(rv::ItemDevolucao::staticInfo, "CubagemDevolida"));
        const OperationInfo& averba =
            op(korva::services::U_AverbacaoSeguroATM::ATMWebSvrPortType::staticInfo, "averbaATM");
        // The count is checked along with a position because the index below depends on the order:
        // 33 is the 34th of 49 parameters.
        QCOMPARE(averba.paramCount, 49);
        QCOMPARE(QString::fromLatin1(averba.params[33].name), QStringLiteral("ValorContainner"));
        // Writing an object shows that the name in the class description is also the name of the
        // element in the XML.
        rv::CoordenadaRoteiro c;
        c.setOrderm(3);
        QVERIFY(writeObject(c).contains("<ns1:Orderm>3</ns1:Orderm>"));
    }

    // Each row pairs two types registered under the same namespace and XML name. Their addresses
    // travel as const void* so that one column type fits both the class descriptions and the array
    // descriptions.
    void resultTypesWinOverTheirElementClasses_data() {
        QTest::addColumn<QString>("xmlName");
        QTest::addColumn<const void*>("complex");
        QTest::addColumn<const void*>("element");
        QTest::newRow("Retorno") << "Retorno" << static_cast<const void*>(&rv::Retorno::staticInfo)
                                 << static_cast<const void*>(&rv::Retorno2::staticInfo);
        QTest::newRow("StatusVeiculo")
            << "StatusVeiculo" << static_cast<const void*>(&rv::StatusVeiculo::staticInfo)
            << static_cast<const void*>(&rv::StatusVeiculo2::staticInfo);
        QTest::newRow("ReturnDataset")
            << "ReturnDataset" << static_cast<const void*>(&rv::ReturnDataset::staticInfo)
            << static_cast<const void*>(&rv::ReturnDataset2::staticInfo);
        QTest::newRow("ArrayOfAnomalia")
            << "ArrayOfAnomalia" << static_cast<const void*>(&rv::ArrayOfAnomalia_info)
            << static_cast<const void*>(&rv::ArrayOfAnomalia2_info);
    }
    void resultTypesWinOverTheirElementClasses() {
        QFETCH(QString, xmlName);
        QFETCH(const void*, complex);
        QFETCH(const void*, element);
        const QString ns = QString::fromLatin1(rv::kVendorNamespace);
        // Two types answer to this name, so the result shows which one the lookup by XML name
        // prefers: it must be the complex type.
        const TypeEntry* found = typeRegistry().findXml(ns, xmlName);
        QVERIFY(found);
        QCOMPARE(static_cast<const void*>(found->type), complex);
        // The type that loses the lookup by name must still be registered. It is reached by the
        // address of its description, and its entry carries the same XML name and namespace.
        const TypeEntry* second = typeRegistry().find(static_cast<const TypeInfo*>(element));
        QVERIFY(second);
        QCOMPARE(second->xmlName(), xmlName);
        QCOMPARE(second->ns, ns);
    }

    // A Retorno2 is written under the name Retorno, and the reader has just that name to choose a
    // class by. It therefore creates a Retorno, by the preference checked in the test above.
    void elementClassReadBackAsComplexType() {
        rv::Retorno2 r;
        r.setMensagem(QStringLiteral("ok"));
        const QByteArray bytes = writeObject(r);
        // The colon and the trailing space pin the whole element name after its prefix; an element
        // called Retorno2 would not match.
        QVERIFY(bytes.contains(":Retorno "));
        auto back = readObject(bytes);
        QCOMPARE(&back->classInfo(), &rv::Retorno::staticInfo);
        // Equal bytes show that the change of class loses nothing: the Retorno writes the same XML
        // as the Retorno2 it was read from.
        QCOMPARE(writeObject(*back), bytes);
    }

    void requestTOFieldsWithoutWrapper() {
        const OperationInfo& execute = op(pc::WSTransacional::staticInfo, "execute");
        pc::messages::WSTransacional_execute request;
        auto* to = new pc::requestTO;
        to->setcontext(QStringLiteral("ctx"));
        // The list type of the operation's response also serves as the type of the request's
        // fields member.
        pc::responseTO fields;
        for (int i = 1; i <= 3; ++i) {
            auto* f = new pc::fieldTO;
            f->setkey(QStringLiteral("k%1").arg(i));
            f->setvalue(QStringLiteral("v%1").arg(i));
            fields.append(f);
        }
        // The list is moved into the request, so `fields` must not be used after this line. The
        // entries have to be appended before it.
        to->setfields(std::move(fields));
        request.Farg0 = to;
        const QByteArray bytes =
            writeMessage(pc::WSTransacional::staticInfo, execute, MessageKind::Request, request);
        const QString s = QString::fromUtf8(bytes);
        // The three fields elements stand directly in arg0, one for each item and with no element
        // around them as a group. The expected text has no spaces, so it also fixes the order of
        // context before fields.
        QVERIFY2(s.contains(u"<arg0><context>ctx</context>"
                            u"<fields><key>k1</key><value>v1</value></fields>"
                            u"<fields><key>k2</key><value>v2</value></fields>"
                            u"<fields><key>k3</key><value>v3</value></fields></arg0>"),
                 qPrintable(s));
        QVERIFY(s.contains(u":execute>"));
        auto back =
            readMessage(pc::WSTransacional::staticInfo, execute, MessageKind::Request, bytes);
        // The cast holds because readMessage is asked for the same operation and message kind that
        // this struct stands for.
        auto* b = static_cast<pc::messages::WSTransacional_execute*>(back.get());
        QCOMPARE(b->Farg0->fields().size(), 3);
        QCOMPARE(b->Farg0->fields().at(1)->value(), QStringLiteral("v2"));
        // Reading an element that is present must also mark the member as specified, not just
        // store its value.
        QVERIFY(b->Farg0->context_Specified());
    }

    void pamCardResultNamedReturnWithFieldsItems() {
        const OperationInfo& execute = op(pc::WSTransacional::staticInfo, "execute");
        // Only the response element is qualified; return and its contents have no namespace.
        // Unlike the request's fields, the items here sit inside one wrapping element, return, and
        // the reader must go through it to reach them.
        const QByteArray answer =
            "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
            "<ns2:executeResponse xmlns:ns2=\"" +
            QByteArray(pc::kVendorNamespace) +
            "\"><return><fields><key>a</key><value>1</value></fields>"
            "<fields><key>b</key><value>2</value></fields></return></ns2:executeResponse>"
            "</S:Body></S:Envelope>";
        auto r =
            readMessage(pc::WSTransacional::staticInfo, execute, MessageKind::Response, answer);
        auto* resp = static_cast<pc::messages::WSTransacional_executeResponse*>(r.get());
        QCOMPARE(resp->FResult.size(), 2);
        QCOMPARE(resp->FResult.at(1)->key(), QStringLiteral("b"));
        // The message just read is written again to check that the writer puts the same return
        // element around the items.
        const QString s = QString::fromUtf8(
            writeMessage(pc::WSTransacional::staticInfo, execute, MessageKind::Response, *resp));
        QVERIFY2(s.contains(u"<return><fields><key>a</key>"), qPrintable(s));
    }

    void xmlArmazenadoReturnsOneUnsignedByte() {
        const OperationInfo& xa = op(mde::ISDM::staticInfo, "XmlArmazenado");
        // The operation's result is described as a single unsigned byte, and the message struct
        // must agree with that. The sample value 200 lies above 127, so reading it as a signed
        // byte would show.
        QCOMPARE(xa.result, &builtin::UnsignedByte);
        const QByteArray answer =
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body>"
            "<NS1:XmlArmazenadoResponse xmlns:NS1=\"urn:U_SDM-ISDM\">"
            "<return xsi:type=\"xsd:unsignedByte\">200</return></NS1:XmlArmazenadoResponse>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
        auto r = readMessage(mde::ISDM::staticInfo, xa, MessageKind::Response, answer);
        auto* resp = static_cast<mde::messages::ISDM_XmlArmazenadoResponse*>(r.get());
        // Checked at compile time: a change of the field to a wider type would stop the build,
        // where a comparison of values alone would still pass.
        static_assert(std::is_same_v<decltype(resp->FResult), quint8>);
        QCOMPARE(resp->FResult, quint8(200));
        // The replacement is made on a copy, so `answer` keeps its 200. 256 is the first value
        // past the range of a byte; it must raise a SoapError and not wrap round to 0.
        const QByteArray tooBig = QByteArray(answer).replace(">200<", ">256<");
        QVERIFY_THROWS_EXCEPTION(
            SoapError, readMessage(mde::ISDM::staticInfo, xa, MessageKind::Response, tooBig));
    }

    void rpcRequestOfTheApplicationServer() {
        const OperationInfo& apply = op(cep::ISDMCep::staticInfo, "AS_ApplyUpdates");
        cep::messages::ISDMCep_AS_ApplyUpdates req;
        req.FProviderName = QStringLiteral("dsp");
        // The six bytes of "pacote" make exactly eight base64 characters, "cGFjb3Rl", with no
        // padding at the end.
        req.FDelta = QByteArray("pacote");
        req.FMaxErrors = -1;
        const QString s = QString::fromUtf8(
            writeMessage(cep::ISDMCep::staticInfo, apply, MessageKind::Request, req));
        QVERIFY2(s.contains(u"<ProviderName xsi:type=\"xsd:string\">dsp</ProviderName>"),
                 qPrintable(s));
        QVERIFY(s.contains(u"<Delta xsi:type=\"xsd:base64Binary\">cGFjb3Rl</Delta>"));
        // OwnerData was not set. In this encoded request it is still written, as nil, where the
        // unset Observacoes of a Viagem is left out.
        QVERIFY(s.contains(u"<OwnerData xsi:nil=\"true\"/>"));
        QVERIFY(!s.contains(u"ErrorCount")); // an out parameter is not sent
    }

    // The text in each row selects a branch in roundTrips. "pamcard" has no comparison of its own
    // there but falls to the final else, so a new row needs its own branch or it would repeat that
    // sample.
    void roundTrips_data() {
        QTest::addColumn<QString>("sample");
        QTest::newRow("ravex Viagem") << "viagem";
        QTest::newRow("ravex programacao") << "programacao";
        QTest::newRow("ravex ReturnDataset") << "dataset";
        QTest::newRow("mde NFeStruct") << "nfe";
        QTest::newRow("cep CepStruct") << "cep";
        QTest::newRow("pamcard requestTO") << "pamcard";
    }
    void roundTrips() {
        QFETCH(QString, sample);
        // Holds the sample through the common base class. Each branch fills its object through a
        // pointer of the concrete type and then hands it over with reset.
        std::unique_ptr<Remotable> o;
        if (sample == u"viagem") {
            auto* v = new rv::Viagem;
            v->setIdentificador(QStringLiteral("V-1"));
            // The result of fromString is dereferenced without a test, so the literal must be one
            // that parses. The same goes for the date-time below, whose half second and Z must
            // also survive the round trip.
            v->setPeso(new XsDecimal(*XsDecimal::fromString(u"1234.5678")));
            v->setInicioCarregamento(
                new XsDateTime(*XsDateTime::fromString(u"2024-05-01T06:30:00.5Z")));
            v->setTemperaturaMinima(-18);
            v->setPossuiOrdemEspecial(true);
            // Lists are nested three deep: deliveries, their invoices and the items of these. Each
            // inner list is filled before it is moved into its parent, because the local variable
            // is not to be used after the move.
            rv::ArrayOfEntrega entregas;
            auto* e = new rv::Entrega;
            e->setSequencia(1);
            rv::ArrayOfNotaFiscal notas;
            auto* nf = new rv::NotaFiscal;
            nf->setNumero(QStringLiteral("123"));
            rv::ArrayOfItem itens;
            auto* item = new rv::Item;
            item->setSequencia(7);
            item->setLote(QStringLiteral("L"));
            itens.append(item);
            nf->setItens(std::move(itens));
            notas.append(nf);
            e->setNotasFiscais(std::move(notas));
            entregas.append(e);
            v->setEntregas(std::move(entregas));
            o.reset(v);
        } else if (sample == u"programacao") {
            auto* p = new rv::programacao;
            p->setnrProgramacao(QStringLiteral("P"));
            // Two items with nothing set: if the reader dropped empty items, the second writing
            // would differ from the first.
            rv::ArrayOfDestinatarioProgramacao d;
            d.append(new rv::DestinatarioProgramacao);
            d.append(new rv::DestinatarioProgramacao);
            p->setdestinatarios(std::move(d));
            o.reset(p);
        } else if (sample == u"dataset") {
            auto* r = new rv::sgrAdicionarProgramacaoResult;
            auto* ds = new rv::ReturnDataset;
            // The schema is given as XML text in a document object, so this sample also takes
            // embedded XML through the writer and the reader.
            ds->setschema(XmlDocumentRef(new XmlDocument{QStringLiteral(
                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" id=\"NewDataSet\">"
                "<xs:element name=\"Table\"/></xs:schema>")}));
            r->setReturnDataset(ds);
            r->setReturnID(5);
            o.reset(r);
        } else if (sample == u"nfe") {
            auto* n = new mde::NFeStruct;
            n->setchave(QStringLiteral("3524"));
            n->setnnf(99);
            o.reset(n);
        } else if (sample == u"cep") {
            auto* c = new cep::CepStruct;
            c->setcep(QStringLiteral("01001-000"));
            c->setnome_munic(QStringLiteral("São Paulo"));
            o.reset(c);
        } else {
            auto* r = new pc::requestTO;
            pc::responseTO f;
            // One item without key or value, so the list has an entry although the entry has no
            // content.
            f.append(new pc::fieldTO);
            r->setfields(std::move(f));
            o.reset(r);
        }
        // The object is written, read and written again. The class must be the same and the two
        // texts equal; comparing them as QString makes a failure readable.
        const QByteArray first = writeObject(*o);
        auto back = readObject(first);
        QCOMPARE(&back->classInfo(), &o->classInfo());
        QCOMPARE(QString::fromUtf8(writeObject(*back)), QString::fromUtf8(first));
    }

    void schemaReferenceTravelsAsTheSchemaElement() {
        rv::ReturnDataset ds;
        // The document uses the prefix xs, while the text expected below has xsd: the prefix may
        // change in writing as long as the namespace stays the same.
        ds.setschema(XmlDocumentRef(new XmlDocument{QStringLiteral(
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"T\"/>"
            "</xs:schema>")}));
        const QString s = QString::fromUtf8(writeObject(ds));
        // The element reference travels in the XML Schema namespace, under its own name.
        QVERIFY2(s.contains(u"<xsd:schema><xsd:element name=\"T\"/></xsd:schema>"), qPrintable(s));
        auto back = readObject(writeObject(ds));
        // The cast relies on the reader choosing ReturnDataset for this XML name and not
        // ReturnDataset2, which shares it.
        QVERIFY(static_cast<rv::ReturnDataset*>(back.get())->schema());
    }

    // ------------------------------------------- RPC/encoded replies of the app servers

    // An application server's reply with multi-reference values (SOAP 1.1 section 5): the
    // array's items are references to NFeStruct elements that follow the response element
    // in the Body, each declaring its own prefix or using the envelope's.
    void mdeMultiReferenceReply() {
        const OperationInfo& cnd = op(mde::ISDM::staticInfo, "ConsultaNotasDestinadas");
        // NS3 and NS2 are bound to the same namespace, so the two structs must be recognised by
        // namespace and not by prefix. The string literal is split after \xad because a hex escape
        // takes in every hex digit that follows, and the f of "fico" is one. The carriage return
        // is given as &#13; because an XML parser turns a raw one into a line feed.
        const QByteArray reply =
            encodedReply("ISDM", "ConsultaNotasDestinadas",
                         "<return xsi:type=\"SOAP-ENC:Array\" "
                         "SOAP-ENC:arrayType=\"NS2:NFeStruct[2]\"><item href=\"#1\"/>"
                         "<item href=\"#2\"/></return>",
                         "<NS3:NFeStruct id=\"1\" xsi:type=\"NS3:NFeStruct\" "
                         "xmlns:NS3=\"urn:U_SDM\"><chave xsi:type=\"xsd:string\">3524</chave>"
                         "<nnf xsi:type=\"xsd:int\">10</nnf>"
                         "<nomedestinatario xsi:type=\"xsd:string\">Frigor\xc3\xad"
                         "fico&#13;&#10;Sul</nomedestinatario></NS3:NFeStruct>"
                         "<NS2:NFeStruct id=\"2\" xsi:type=\"NS2:NFeStruct\">"
                         "<chave xsi:type=\"xsd:string\">3525</chave>"
                         "<nnf xsi:type=\"xsd:int\">11</nnf></NS2:NFeStruct>");
        auto r = readMessage(mde::ISDM::staticInfo, cnd, MessageKind::Response, reply);
        auto* resp = static_cast<mde::messages::ISDM_ConsultaNotasDestinadasResponse*>(r.get());
        QCOMPARE(resp->FResult.size(), 2);
        QCOMPARE(resp->FResult.at(0)->chave(), QStringLiteral("3524"));
        QCOMPARE(resp->FResult.at(0)->nnf(), 10);
        QCOMPARE(resp->FResult.at(0)->nomedestinatario(), QStringLiteral("Frigorífico\r\nSul"));
        QCOMPARE(resp->FResult.at(1)->chave(), QStringLiteral("3525"));
        QCOMPARE(resp->FResult.at(1)->nnf(), 11);
        // Written back inline; the CR travels as a character reference.
        const QByteArray again =
            writeMessage(mde::ISDM::staticInfo, cnd, MessageKind::Response, *resp);
        // The line feed stays as it is and the carriage return does not, since a raw one would be
        // lost at the next reading.
        QVERIFY(again.contains("Frigorífico&#xD;\nSul"));
        auto back = readMessage(mde::ISDM::staticInfo, cnd, MessageKind::Response, again);
        QCOMPARE(writeMessage(mde::ISDM::staticInfo, cnd, MessageKind::Response, *back), again);
    }

    // References nest: the result refers to the array, its item to the struct, a member of
    // the struct to a string.
    void cepNestedMultiReferenceReply() {
        const OperationInfo& cc = op(cep::ISDMCep::staticInfo, "ConsultaCep");
        // The references run from return to #a, the array, from its item to #c, the struct, and
        // from cep to #s, the string. The last target is an element named after its type,
        // SOAP-ENC:string, and the value must still arrive in the cep member.
        const QByteArray reply = encodedReply(
            "ISDMCep", "ConsultaCep", "<return href=\"#a\"/>",
            "<SOAP-ENC:Array id=\"a\" SOAP-ENC:arrayType=\"AWS:CepStruct[1]\">"
            "<item href=\"#c\"/></SOAP-ENC:Array>"
            "<AWS:CepStruct id=\"c\" xsi:type=\"AWS:CepStruct\">"
            "<cep href=\"#s\"/><uf xsi:type=\"xsd:string\">SP</uf>"
            "<nome_munic xsi:type=\"xsd:string\">S\xc3\xa3o Paulo</nome_munic></AWS:CepStruct>"
            "<SOAP-ENC:string id=\"s\">01001-000</SOAP-ENC:string>");
        auto r = readMessage(cep::ISDMCep::staticInfo, cc, MessageKind::Response, reply);
        auto* resp = static_cast<cep::messages::ISDMCep_ConsultaCepResponse*>(r.get());
        QCOMPARE(resp->FResult.size(), 1);
        QCOMPARE(resp->FResult.at(0)->cep(), QStringLiteral("01001-000"));
        QCOMPARE(resp->FResult.at(0)->uf(), QStringLiteral("SP"));
        QCOMPARE(resp->FResult.at(0)->nome_munic(), QStringLiteral("São Paulo"));
    }

    void encodedReplyReferenceRefusals_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        // Shared by the first two rows: the array asks for ids 1 and 2 and `one` supplies id 1.
        // What a row adds for id 2 decides which error is expected.
        const QByteArray array = "<return xsi:type=\"SOAP-ENC:Array\"><item href=\"#1\"/>"
                                 "<item href=\"#2\"/></return>";
        const QByteArray one = "<NS2:NFeStruct id=\"1\"><chave>1</chave></NS2:NFeStruct>";
        QTest::newRow("dangling item")
            << encodedReply("ISDM", "ConsultaNotasDestinadas", array, one)
            << "reference #2 of element item names no element of the body";
        // Id 2 exists here, but its chave refers to the struct that is just being read, so
        // following the reference would not end.
        QTest::newRow("struct referring to itself")
            << encodedReply("ISDM", "ConsultaNotasDestinadas", array,
                            one + "<NS2:NFeStruct id=\"2\"><chave href=\"#2\"/></NS2:NFeStruct>")
            << "reference #2 of element chave refers back";
        // A longer loop: the result leads to array a, its item to struct 1, and the email of that
        // struct back to a. The error names the reference that closes the loop.
        QTest::newRow("cycle through the array")
            << encodedReply("ISDM", "ConsultaNotasDestinadas", "<return href=\"#a\"/>",
                            "<SOAP-ENC:Array id=\"a\"><item href=\"#1\"/></SOAP-ENC:Array>"
                            "<NS2:NFeStruct id=\"1\"><email href=\"#a\"/></NS2:NFeStruct>")
            << "reference #a of element email refers back";
        // No values follow the response, so the reference of the result itself has no target.
        QTest::newRow("dangling result")
            << encodedReply("ISDMCep", "ConsultaCep", "<return href=\"#a\"/>", {})
            << "reference #a of element return names no element of the body";
    }
    void encodedReplyReferenceRefusals() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        // The rows have no column for the interface, so it is taken from the response element in
        // the text. A reply without ConsultaCepResponse is read as a ConsultaNotasDestinadas
        // reply, so a row for another operation would need this choice extended.
        const bool cepReply = reply.contains("ConsultaCepResponse");
        const InterfaceInfo& iface = cepReply ? cep::ISDMCep::staticInfo : mde::ISDM::staticInfo;
        const OperationInfo& o = op(iface, cepReply ? "ConsultaCep" : "ConsultaNotasDestinadas");
        try {
            readMessage(iface, o, MessageKind::Response, reply);
            // Reached when the reader accepts the reply; the test then fails instead of ending
            // without a check.
            QFAIL("no error");
        } catch (const SoapError& e) {
            // The expected text needs to be only a part of the message, so the wording around it
            // can change, while the reference and the element name must match.
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
    }

    // The structs of RPC results travel as SOAP-encoded structs: members unqualified, each
    // with its xsi:type; the items carry none (the array's arrayType names their type).
    void encodedResultStructMembers() {
        const OperationInfo& cnd = op(mde::ISDM::staticInfo, "ConsultaNotasDestinadas");
        mde::messages::ISDM_ConsultaNotasDestinadasResponse resp;
        // Just two members are set. The empty situacao in the text below shows that an unset
        // string of this struct is still written, with its type.
        auto* n = new mde::NFeStruct;
        n->setchave(QStringLiteral("3524"));
        n->setnnf(99);
        resp.FResult.append(n);
        const QString s = QString::fromUtf8(
            writeMessage(mde::ISDM::staticInfo, cnd, MessageKind::Response, resp));
        QVERIFY2(s.contains(u"<return xsi:type=\"ns2:NFeStructArray\" "
                            u"SOAP-ENC:arrayType=\"ns2:NFeStruct[1]\"><item>"
                            u"<chave xsi:type=\"xsd:string\">3524</chave>"
                            u"<situacao xsi:type=\"xsd:string\"/>"),
                 qPrintable(s));
        QVERIFY(s.contains(u"<nnf xsi:type=\"xsd:int\">99</nnf>"));
        // Looks for a qualified member name anywhere in the message, to confirm that the namespace
        // prefix is used for the types and not for the members.
        QVERIFY(!s.contains(u"ns2:chave"));
        auto back = readMessage(mde::ISDM::staticInfo, cnd, MessageKind::Response, s.toUtf8());
        auto* b = static_cast<mde::messages::ISDM_ConsultaNotasDestinadasResponse*>(back.get());
        QCOMPARE(b->FResult.at(0)->nnf(), 99);
    }

    // A stored XML document keeps its carriage returns, and its attribute values their TAB,
    // LF and CR: captured as character references and written as such.
    void schemaDocumentKeepsCarriageReturns() {
        rv::ReturnDataset ds;
        // Carriage returns enter in three ways: as a reference in text, raw inside a CDATA
        // section, and as a reference in an attribute value.
        ds.setschema(XmlDocumentRef(new XmlDocument{QStringLiteral(
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:annotation>"
            "<xs:documentation>a&#13;b<![CDATA[c\rd]]></xs:documentation></xs:annotation>"
            "<xs:element name=\"t&#9;u&#10;v&#13;w\"/></xs:schema>")}));
        const QByteArray first = writeObject(ds);
        // The two places are written in different forms: hexadecimal &#xD; in text, decimal &#9;,
        // &#10; and &#13; in attribute values. The references in the attribute matter because a
        // parser turns raw tabs and line breaks there into spaces.
        QVERIFY2(first.contains("a&#xD;b"), first.constData());
        QVERIFY(first.contains("name=\"t&#9;u&#10;v&#13;w\""));
        auto back = readObject(first);
        QCOMPARE(writeObject(*back), first);
    }
};

// Makes a main function with a QCoreApplication, so the tests run without a display. The moc file
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_Bindings)
#include "tst_bindings.moc"
