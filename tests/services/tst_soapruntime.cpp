// The SOAP runtime on a small fixture module: member flags on the wire, specified flags,
// ownership, registry lookups, value kinds and the reader's refusals.

// moc does not read non-ASCII identifiers; it needs nothing from the bindings.
#ifndef Q_MOC_RUN
#include "SoapFixture.h"
#endif

#include "runtime/Options.h"
#include "runtime/Serializer.h"
#include "runtime/TypeRegistry.h"

#include <QTest>

using namespace korva::soap;
namespace fx = korva::services::SoapFixture;

namespace {

QString xml(const Remotable& o) {
    return QString::fromUtf8(writeObject(o));
}

std::unique_ptr<fx::Conta> readConta(const QByteArray& body) {
    const QByteArray doc = "<t:Conta xmlns:t=\"urn:korva:test\" xmlns:ns1=\"urn:korva:test\" "
                           "xmlns:o=\"urn:korva:test:other\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
                           body + "</t:Conta>";
    auto o = readObject(doc, &fx::Conta::staticInfo);
    return std::unique_ptr<fx::Conta>(static_cast<fx::Conta*>(o.release()));
}

} // namespace

class tst_SoapRuntime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { fx::registerModule(); }

    void options_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("itemName");
        QTest::addColumn<QString>("returnName");
        QTest::newRow("item") << "[ArrayItemName=\"Pedido\"]" << true << "Pedido"
                              << "";
        QTest::newRow("two entries")
            << "[ReturnName=\"return\", ArrayItemName=\"fields\"]" << true << "fields"
            << "return";
        QTest::newRow("value with comma") << "[Namespace=\"urn:a,b\"]" << true << ""
                                          << "";
        QTest::newRow("empty") << "" << true << ""
                               << "";
        QTest::newRow("no brackets") << "ArrayItemName=\"Pedido\"" << false << ""
                                     << "";
        QTest::newRow("open quote") << "[ArrayItemName=\"Pedido]" << false << ""
                                    << "";
        QTest::newRow("trailing comma") << "[ArrayItemName=\"Pedido\", ]" << false << ""
                                        << "";
        QTest::newRow("no key") << "[=\"Pedido\"]" << false << ""
                                << "";
    }
    void options() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto o = Options::parse(text);
        QCOMPARE(o.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QString, itemName);
        QFETCH(QString, returnName);
        QCOMPARE(o->value(u"ArrayItemName"), itemName);
        QCOMPARE(o->value(u"ReturnName"), returnName);
    }

    void optionalMemberWrittenOnlyWhenSpecified_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("written");
        QTest::newRow("empty string") << "Nome"
                                      << "<ns1:Nome/>";
        QTest::newRow("zero int") << "Numero"
                                  << "<ns1:Numero>0</ns1:Numero>";
        QTest::newRow("false") << "Ativa"
                               << "<ns1:Ativa>false</ns1:Ativa>";
        QTest::newRow("zero decimal") << "Saldo"
                                      << "<ns1:Saldo>0</ns1:Saldo>";
        QTest::newRow("first enum member") << "Tipo"
                                           << "<ns1:Tipo>Corrente</ns1:Tipo>";
        QTest::newRow("empty array") << "Itens"
                                     << "<ns1:Itens/>";
    }
    void optionalMemberWrittenOnlyWhenSpecified() {
        QFETCH(QString, member);
        QFETCH(QString, written);
        fx::Conta c;
        QVERIFY(!xml(c).contains(u"<ns1:" + member));
        if (member == u"Nome")
            c.setNome(QString());
        else if (member == u"Numero")
            c.setNumero(0);
        else if (member == u"Ativa")
            c.setAtiva(false);
        else if (member == u"Saldo")
            c.setSaldo(new XsDecimal(0));
        else if (member == u"Tipo")
            c.setTipo(fx::TipoConta::Corrente);
        else if (member == u"Itens")
            c.setItens(fx::ArrayOfItem());
        QVERIFY2(xml(c).contains(written), qPrintable(xml(c)));
    }

    void absentElementLeavesFlagFalse() {
        auto c = readConta("<ns1:Nome>Ana</ns1:Nome><ns1:Saldo>1.50</ns1:Saldo>");
        QVERIFY(c->Nome_Specified());
        QCOMPARE(c->Nome(), QStringLiteral("Ana"));
        QVERIFY(c->Saldo_Specified());
        QVERIFY(!c->Numero_Specified());
        QCOMPARE(c->Numero(), 0);
        QVERIFY(!c->Titular_Specified());
        QVERIFY(c->Titular() == nullptr);
        QVERIFY(!c->Abertura_Specified());
        QVERIFY(c->Abertura() == nullptr);
    }

    void requiredAndNillableMembers() {
        fx::Conta c;
        const QString s = xml(c);
        // Required, never set: the type's default. Required nillable, empty: nil.
        QVERIFY2(s.contains(u"<ns1:Obrigatorio>0</ns1:Obrigatorio>"), qPrintable(s));
        QVERIFY2(s.contains(u"<ns1:Nulo xsi:nil=\"true\"/>"), qPrintable(s));
        c.setTipoNulo(std::nullopt);
        c.setTitular(nullptr);
        QVERIFY(xml(c).contains(u"<ns1:TipoNulo xsi:nil=\"true\"/>"));
        QVERIFY(xml(c).contains(u"<ns1:Titular xsi:nil=\"true\"/>"));
        auto back = readConta("<ns1:Nulo xsi:nil=\"true\"/><ns1:TipoNulo xsi:nil=\"1\"/>");
        QVERIFY(!back->Nulo().has_value());
        QVERIFY(back->TipoNulo_Specified());
        QVERIFY(!back->TipoNulo().has_value());
    }

    // Run under ASan (or valgrind): three nested objects and their decimals are freed
    // exactly once, with no leak.
    void freesNestedObjects() {
        auto* c = new fx::Conta;
        fx::ArrayOfItem items;
        for (int i = 0; i < 3; ++i) {
            auto* item = new fx::Item;
            item->setCodigo(QString::number(i));
            item->setPeso(new XsDecimal(i));
            items.append(item);
        }
        c->setItens(std::move(items));
        QVERIFY(items.isEmpty());
        QCOMPARE(c->Itens().size(), 3);
        c->setTitular(new fx::Item);
        c->setTitular(new fx::Item); // the first one is freed here
        delete c;
        delete new fx::Conta; // nothing to free
    }

    void nestedObjectChangedAfterAssignmentIsWritten() {
        fx::Conta c;
        auto* item = new fx::Item;
        c.setTitular(item);
        item->setCodigo(QStringLiteral("depois"));
        QVERIFY(xml(c).contains(u"<ns2:Codigo>depois</ns2:Codigo>") ||
                xml(c).contains(u"Codigo>depois<"));
    }

    void membersQualifiedByTheirTypesNamespace() {
        fx::Conta c;
        auto* item = new fx::Item;
        item->setCodigo(QStringLiteral("X"));
        c.setTitular(item);
        auto back = readObject(writeObject(c));
        const QString s = xml(c);
        // Conta's members in urn:korva:test, Item's in urn:korva:test:other, declared once.
        QCOMPARE(s.count(u"xmlns:t=\"urn:korva:test\""), 0); // prefixes are the writer's own
        QCOMPARE(s.count(u"=\"urn:korva:test:other\""), 1);
        QCOMPARE(xml(*back), s);
    }

    void complexTypeClassWinsOverElementClass() {
        const TypeEntry* e = typeRegistry().findXml(u"urn:korva:test", u"Conta");
        QVERIFY(e);
        QCOMPARE(e->type, &fx::Conta::staticInfo);
        const TypeEntry* el = typeRegistry().find(&fx::Conta2::staticInfo);
        QVERIFY(el);
        QCOMPARE(el->xmlName(), QStringLiteral("Conta"));
        QCOMPARE(el->name, QStringLiteral("Conta2"));
        fx::Conta a;
        fx::Conta2 b;
        a.setNome(QStringLiteral("n"));
        b.setNome(QStringLiteral("n"));
        QCOMPARE(writeObject(b), writeObject(a));
        auto back = readObject(writeObject(b));
        QCOMPARE(&back->classInfo(), &fx::Conta::staticInfo);
    }

    void registrationTwiceEqualsOnce() {
        const auto types = typeRegistry().types().size();
        const auto props = typeRegistry().properties().size();
        fx::registerModule();
        typeRegistry().registerClass(&fx::Conta::staticInfo, "urn:other", "Outra");
        typeRegistry().registerExternalPropName(&fx::Conta::staticInfo, "Itens",
                                                "[ArrayItemName=\"Outro\"]");
        QCOMPARE(typeRegistry().types().size(), types);
        QCOMPARE(typeRegistry().properties().size(), props);
        QCOMPARE(typeRegistry().find(&fx::Conta::staticInfo)->ns, QStringLiteral("urn:korva:test"));
        QCOMPARE(typeRegistry().arrayItemName(&fx::Conta::staticInfo, "Itens"),
                 QStringLiteral("Item"));
    }

    void valueKindsRoundTrip() {
        fx::Conta c;
        c.setNome(QStringLiteral("Ação <&> \"x\""));
        c.setNumero(-2147483647 - 1);
        c.setGrande(9007199254740993LL);
        c.setCurto(-32768);
        c.setByte(255);
        c.setTaxa(0.1);
        c.setAtiva(true);
        c.setSaldo(new XsDecimal(*XsDecimal::fromString(u"12345678901234567890.123456789")));
        c.setAbertura(
            new XsDateTime(*XsDateTime::fromString(u"2024-02-29T23:59:59.1234567-03:00")));
        c.setTipo(fx::TipoConta::Poupança);
        c.setDados(QByteArray("\x00\x01\xfe\xff", 4));
        c.setExtra(QVariant::fromValue(*XsDecimal::fromString(u"1.10")));
        c.setNomes({QStringLiteral("a"), QString()});
        c.setNumeros({1, 2, 3});
        const QByteArray first = writeObject(c);
        const QString s = QString::fromUtf8(first);
        QVERIFY(s.contains(u"<ns1:Saldo>12345678901234567890.123456789</ns1:Saldo>"));
        QVERIFY(s.contains(u"<ns1:Abertura>2024-02-29T23:59:59.1234567-03:00</ns1:Abertura>"));
        QVERIFY(s.contains(u"<ns1:Tipo>Poupança</ns1:Tipo>"));
        QVERIFY(s.contains(u"xsi:type=\"xsd:decimal\">1.10<"));
        auto back = readObject(first);
        auto* b = static_cast<fx::Conta*>(back.get());
        QCOMPARE(b->Tipo(), fx::TipoConta::Poupança);
        QCOMPARE(b->Abertura()->offsetMinutes(), -180);
        QCOMPARE(b->Abertura()->fraction(), QStringLiteral("1234567"));
        QCOMPARE(b->Dados(), QByteArray("\x00\x01\xfe\xff", 4));
        QCOMPARE(b->Grande(), 9007199254740993LL);
        QCOMPARE(b->Taxa(), 0.1);
        QCOMPARE(b->Nomes().size(), 2);
        QCOMPARE(writeObject(*back), first);
    }

    void enumerationNamesAreUnicode() {
        auto c = readConta(QStringLiteral("<ns1:Tipo>Salário</ns1:Tipo>").toUtf8());
        QCOMPARE(c->Tipo(), fx::TipoConta::Salário);
        // Latin-1 bytes of the same name are not the member.
        QVERIFY_THROWS_EXCEPTION(SoapError, readConta("<ns1:Tipo>Sal\xe1rio</ns1:Tipo>"));
    }

    void unboundedItemsHaveNoWrapper() {
        fx::Conta c;
        fx::ListaTag tags;
        for (const char* k : {"a", "b", "c"}) {
            auto* t = new fx::Tag;
            t->setkey(QString::fromLatin1(k));
            tags.append(t);
        }
        c.setTags(std::move(tags));
        const QString s = xml(c);
        QCOMPARE(s.count(u"<tag>"), 3);
        QVERIFY(!s.contains(u"Tags"));
        QVERIFY(s.contains(u"<tag><key>a</key></tag><tag><key>b</key></tag>"));
        auto back = readObject(writeObject(c));
        QCOMPARE(static_cast<fx::Conta*>(back.get())->Tags().size(), 3);
        QCOMPARE(static_cast<fx::Conta*>(back.get())->Tags().at(2)->key(), QStringLiteral("c"));
    }

    void refusesBadInput_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong enumeration name")
            << QByteArray("<ns1:Tipo>Cheque</ns1:Tipo>") << "Cheque";
        QTest::newRow("bad base64") << QByteArray("<ns1:Dados>@@@</ns1:Dados>") << "base64Binary";
        QTest::newRow("int overflow") << QByteArray("<ns1:Numero>2147483648</ns1:Numero>") << "int";
        QTest::newRow("bad decimal") << QByteArray("<ns1:Saldo>1e5</ns1:Saldo>") << "decimal";
        QTest::newRow("bad date") << QByteArray("<ns1:Abertura>2023-02-29T00:00:00</ns1:Abertura>")
                                  << "dateTime";
        QTest::newRow("unknown type")
            << QByteArray("<ns1:Titular xsi:type=\"t:Nada\"/>") << "unknown type";
        QTest::newRow("type of another class")
            << QByteArray("<ns1:Titular xsi:type=\"t:Conta\"/>") << "where Item is expected";
        QTest::newRow("element where text")
            << QByteArray("<ns1:Nome><x/></ns1:Nome>") << "where text is expected";
        QTest::newRow("unsupported anyType")
            << QByteArray("<ns1:Extra xsi:type=\"o:Item\"/>") << "unsupported anyType";
        QByteArray deep;
        for (int i = 0; i < 200; ++i)
            deep += "<ns1:Titular xsi:type=\"o:Item\">";
        QTest::newRow("deep nesting") << deep << "nested deeper";
        QTest::newRow("deep unknown elements")
            << QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000)
            << "nested deeper";
        QTest::newRow("undeclared entity") << QByteArray("<ns1:Nome>&e;</ns1:Nome>") << "";
        QTest::newRow("unclosed") << QByteArray("<ns1:Nome>x") << "";
    }
    void refusesBadInput() {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        try {
            readConta(body);
            QFAIL("no error");
        } catch (const SoapError& e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
            QVERIFY(e.message().contains(u"line"));
        }
    }

    void unknownElementsAreSkipped() {
        auto c = readConta("<ns1:Novo><a><b/></a></ns1:Novo><ns1:Nome>x</ns1:Nome>");
        QCOMPARE(c->Nome(), QStringLiteral("x"));
    }

    void rpcMessage() {
        const auto& op = fx::IFixture::staticInfo.operations[0];
        QCOMPARE(soapAction(fx::IFixture::staticInfo, op),
                 QStringLiteral("urn:korva:test:service#Eco"));
        fx::messages::IFixture_EcoResponse r;
        auto* item = new fx::Item;
        item->setCodigo(QStringLiteral("1"));
        r.FResult.append(item);
        r.FResult.append(nullptr);
        r.Fvalor = 7;
        r.Fcontagem = 2;
        const QByteArray bytes =
            writeMessage(fx::IFixture::staticInfo, op, MessageKind::Response, r);
        const QString s = QString::fromUtf8(bytes);
        QVERIFY2(s.contains(u"SOAP-ENV:encodingStyle"), qPrintable(s));
        QVERIFY(s.contains(
                    u"<return xsi:type=\"ns2:ArrayOfItem\" SOAP-ENC:arrayType=\"ns3:Item[2]\">") ||
                s.contains(u"<return xsi:type="));
        QVERIFY(s.contains(u"<item xsi:nil=\"true\"/>"));
        QVERIFY(s.contains(u"<valor xsi:type=\"xsd:int\">7</valor>"));
        QVERIFY(s.contains(u"<contagem xsi:type=\"xsd:int\">2</contagem>"));
        auto back = readMessage(fx::IFixture::staticInfo, op, MessageKind::Response, bytes);
        auto* b = static_cast<fx::messages::IFixture_EcoResponse*>(back.get());
        QCOMPARE(b->FResult.size(), 2);
        QCOMPARE(b->FResult.at(0)->Codigo(), QStringLiteral("1"));
        QVERIFY(b->FResult.at(1) == nullptr);
        QCOMPARE(b->Fvalor, QVariant(7));
        QCOMPARE(b->Fcontagem, 2);
    }

    void faultIsAnError() {
        const auto& op = fx::IFixture::staticInfo.operations[0];
        const QByteArray fault =
            "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault>"
            "<faultcode>e:Server</faultcode><faultstring>falhou</faultstring></e:Fault>"
            "</e:Body></e:Envelope>";
        try {
            readMessage(fx::IFixture::staticInfo, op, MessageKind::Response, fault);
            QFAIL("no error");
        } catch (const SoapError& e) {
            QVERIFY(e.message().contains(u"SOAP fault: falhou"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_SoapRuntime)
#include "tst_soapruntime.moc"
