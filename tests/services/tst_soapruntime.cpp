// The SOAP runtime on a small fixture module: member flags on the wire, specified flags,
// ownership, registry lookups, value kinds, the reader's refusals, text the writer must
// refuse or escape, struct members in RPC messages and multi-reference replies.

// moc does not read non-ASCII identifiers; it needs nothing from the bindings.
#ifndef Q_MOC_RUN
#include "SoapFixture.h"
#endif

#include "runtime/InvokeRegistry.h"
#include "runtime/Options.h"
#include "runtime/Serializer.h"
#include "runtime/TypeRegistry.h"

#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

using namespace korva::soap;
namespace fx = korva::services::SoapFixture;

namespace {

// Decodes the writer's UTF-8 bytes into a QString, so that the tests can search the output with
// u"" literals.
QString xml(const Remotable& o) {
    return QString::fromUtf8(writeObject(o));
}

// Reads a Conta from member elements alone, adding the root and the namespace declarations around
// them. The prefixes t and ns1 are bound to the same namespace, so a body may use either for
// Conta's members, while o stands for the namespace of Item. A SoapError from the reader passes
// through to the caller, which the refusal tests rely on.
std::unique_ptr<fx::Conta> readConta(const QByteArray& body) {
    const QByteArray doc = "<t:Conta xmlns:t=\"urn:korva:test\" xmlns:ns1=\"urn:korva:test\" "
                           "xmlns:o=\"urn:korva:test:other\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
                           body + "</t:Conta>";
    auto o = readObject(doc, &fx::Conta::staticInfo);
    // Moves ownership from the base pointer to a typed one. The cast is unchecked and rests on
    // readObject having been asked for Conta's class info one line above.
    return std::unique_ptr<fx::Conta>(static_cast<fx::Conta*>(o.release()));
}

// The error of a write that must fail, or a failed check.
QString writeError(const std::function<void()>& write) {
    // Only SoapError counts as the expected failure; an exception of another type leaves this
    // function and fails the test that called it. The callable may just as well read, and the
    // refusal tests below use it that way.
    try {
        write();
    } catch (const SoapError& e) {
        return e.message();
    }
    // Reached only when nothing was thrown. The text contains none of the fragments the callers
    // look for, so their check fails and prints it.
    return QStringLiteral("<no error>");
}

// True when `bytes` is a well-formed XML document.
bool wellFormed(const QByteArray& bytes) {
    QXmlStreamReader r(bytes);
    // atEnd() also turns true once the parser has hit an error, so the loop ends on malformed
    // input too, and hasError() then tells the two endings apart.
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

// Finds the operation by name and dereferences the result unchecked, so the fixture interface has
// to keep an operation called Consulta.
const OperationInfo& consulta() {
    return *fx::IFixture::staticInfo.operation(QStringLiteral("Consulta"));
}

// A SOAP-encoded reply to Consulta as a server that writes multi-reference values sends
// it: `result` inside the response element, `values` after it in the Body.
QByteArray consultaReply(const QByteArray& result, const QByteArray& values,
                         const QByteArray& before = {}) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:t=\"urn:korva:test\" xmlns:o=\"urn:korva:test:other\">"
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
           before + "<NS1:ConsultaResponse xmlns:NS1=\"urn:korva:test:service\">" + result +
           "</NS1:ConsultaResponse>" + values + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Parses a reply to Consulta and hands it over as its concrete message class. The unchecked cast
// matches the operation and the Response kind passed to readMessage, so the three must change
// together.
std::unique_ptr<fx::messages::IFixture_ConsultaResponse> readConsulta(const QByteArray& xml) {
    auto m = readMessage(fx::IFixture::staticInfo, consulta(), MessageKind::Response, xml);
    return std::unique_ptr<fx::messages::IFixture_ConsultaResponse>(
        static_cast<fx::messages::IFixture_ConsultaResponse*>(m.release()));
}

// The kind defaults to Response; a test that writes a request has to pass MessageKind::Request
// along with the request class.
QByteArray writeConsulta(const Remotable& m, MessageKind kind = MessageKind::Response) {
    return writeMessage(fx::IFixture::staticInfo, consulta(), kind, m);
}

} // namespace

// Qt Test runs each slot as a test of its own and feeds it the rows of the slot with the same name
// plus _data. The tests build their own objects but share the registry behind typeRegistry(), so
// one that registers something there must leave its contents as they were.
class tst_SoapRuntime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the other slots. Reading a root without being given its class, and
    // looking up xsi:type names, both need the fixture's types in the registry.
    void initTestCase() { fx::registerModule(); }

    // For the rows marked invalid the two name columns are only placeholders, because options()
    // returns before it fetches them.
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
        // The comma stands inside the quotes and so belongs to the value; splitting the text at
        // every comma would cut this entry in two.
        QTest::newRow("value with comma") << "[Namespace=\"urn:a,b\"]" << true << ""
                                          << "";
        QTest::newRow("empty") << "" << true << ""
                               << "";
        QTest::newRow("no brackets") << "ArrayItemName=\"Pedido\"" << false << ""
                                     << "";
        QTest::newRow("open quote") << "[ArrayItemName=\"Pedido]" << false << ""
                                    << "";
        // A comma promises another entry, so a closing bracket right after it makes the whole text
        // invalid, even though the first entry is well formed.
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
        // A refused text yields an empty optional, which must not be dereferenced by the lookups
        // below.
        if (!valid)
            return;
        QFETCH(QString, itemName);
        QFETCH(QString, returnName);
        QCOMPARE(o->value(u"ArrayItemName"), itemName);
        QCOMPARE(o->value(u"ReturnName"), returnName);
    }

    // Each row assigns a value that could pass for "nothing there", such as 0, false or an empty
    // list. The element can then appear only because the setter raised the specified flag, not
    // because the writer looked at the value.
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
        // The searched text has no closing bracket, so it catches both the full and the
        // self-closing form of the element. It also matches longer names with the same start: the
        // row Nome needs Nomes to be absent too, and Tipo needs TipoNulo to be absent.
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

    // Reads two of the optional members and checks that the others keep both a false flag and
    // their initial value.
    void absentElementLeavesFlagFalse() {
        auto c = readConta("<ns1:Nome>Ana</ns1:Nome><ns1:Saldo>1.50</ns1:Saldo>");
        QVERIFY(c->Nome_Specified());
        QCOMPARE(c->Nome(), QStringLiteral("Ana"));
        QVERIFY(c->Saldo_Specified());
        QVERIFY(!c->Numero_Specified());
        // The value alone cannot tell an absent element from an explicit 0; callers have to ask
        // the flag first.
        QCOMPARE(c->Numero(), 0);
        QVERIFY(!c->Titular_Specified());
        QVERIFY(c->Titular() == nullptr);
        QVERIFY(!c->Abertura_Specified());
        QVERIFY(c->Abertura() == nullptr);
    }

    // Tells three cases apart: a required member is written even when never set, a nillable one
    // without a value is written as nil, and an optional nillable one appears as nil only after
    // its setter was called.
    void requiredAndNillableMembers() {
        fx::Conta c;
        const QString s = xml(c);
        // Required, never set: the type's default. Required nillable, empty: nil.
        QVERIFY2(s.contains(u"<ns1:Obrigatorio>0</ns1:Obrigatorio>"), qPrintable(s));
        QVERIFY2(s.contains(u"<ns1:Nulo xsi:nil=\"true\"/>"), qPrintable(s));
        // Passing "no value" to a setter still counts as specifying the member. Both elements are
        // therefore written with xsi:nil instead of being left out.
        c.setTipoNulo(std::nullopt);
        c.setTitular(nullptr);
        QVERIFY(xml(c).contains(u"<ns1:TipoNulo xsi:nil=\"true\"/>"));
        QVERIFY(xml(c).contains(u"<ns1:Titular xsi:nil=\"true\"/>"));
        // XML Schema allows both true and 1 for a boolean, so the reader has to accept either
        // spelling of xsi:nil.
        auto back = readConta("<ns1:Nulo xsi:nil=\"true\"/><ns1:TipoNulo xsi:nil=\"1\"/>");
        QVERIFY(!back->Nulo().has_value());
        QVERIFY(back->TipoNulo_Specified());
        QVERIFY(!back->TipoNulo().has_value());
    }

    // Run under ASan (or valgrind): three nested objects and their decimals are freed
    // exactly once, with no leak.
    void freesNestedObjects() {
        // Builds the deepest ownership chain of the fixture by hand: Conta owns the array, the
        // array its items, and each item its decimal. The delete below must reach them all.
        auto* c = new fx::Conta;
        fx::ArrayOfItem items;
        for (int i = 0; i < 3; ++i) {
            auto* item = new fx::Item;
            item->setCodigo(QString::number(i));
            item->setPeso(new XsDecimal(i));
            items.append(item);
        }
        // The array owns raw pointers, so the move has to leave the source empty. Otherwise the
        // local array and the Conta would both free the same three items.
        c->setItens(std::move(items));
        QVERIFY(items.isEmpty());
        QCOMPARE(c->Itens().size(), 3);
        c->setTitular(new fx::Item);
        c->setTitular(new fx::Item); // the first one is freed here
        delete c;
        delete new fx::Conta; // nothing to free
    }

    // The setter keeps the pointer it is given rather than a copy, so a change made through the
    // caller's pointer afterwards still reaches the output. The caller must not delete the object.
    void nestedObjectChangedAfterAssignmentIsWritten() {
        fx::Conta c;
        auto* item = new fx::Item;
        c.setTitular(item);
        item->setCodigo(QStringLiteral("depois"));
        // Prefix numbers are the writer's choice; the second alternative accepts the element under
        // another prefix.
        QVERIFY(xml(c).contains(u"<ns2:Codigo>depois</ns2:Codigo>") ||
                xml(c).contains(u"Codigo>depois<"));
    }

    void membersQualifiedByTheirTypesNamespace() {
        fx::Conta c;
        auto* item = new fx::Item;
        item->setCodigo(QStringLiteral("X"));
        c.setTitular(item);
        // No class is passed here, so the reader has to find it from the root element's namespace
        // and name in the registry.
        auto back = readObject(writeObject(c));
        const QString s = xml(c);
        // Conta's members in urn:korva:test, Item's in urn:korva:test:other, declared once.
        QCOMPARE(s.count(u"xmlns:t=\"urn:korva:test\""), 0); // prefixes are the writer's own
        // Searching for the equals sign and the quoted namespace finds the declaration whatever
        // its prefix is. A count of 1 shows that it is not repeated on every element that needs
        // it.
        QCOMPARE(s.count(u"=\"urn:korva:test:other\""), 1);
        // Writing the object that was read gives the same text again, so the reader assigned each
        // written member to its place.
        QCOMPARE(xml(*back), s);
    }

    // Conta and Conta2 share one XML name. A lookup by class still finds each of them, but a
    // lookup by XML name can return only one, and that is Conta.
    void complexTypeClassWinsOverElementClass() {
        const TypeEntry* e = typeRegistry().findXml(u"urn:korva:test", u"Conta");
        QVERIFY(e);
        QCOMPARE(e->type, &fx::Conta::staticInfo);
        const TypeEntry* el = typeRegistry().find(&fx::Conta2::staticInfo);
        QVERIFY(el);
        // The entry keeps the XML name apart from the registered class name: Conta2 is written as
        // Conta.
        QCOMPARE(el->xmlName(), QStringLiteral("Conta"));
        QCOMPARE(el->name, QStringLiteral("Conta2"));
        fx::Conta a;
        fx::Conta2 b;
        a.setNome(QStringLiteral("n"));
        b.setNome(QStringLiteral("n"));
        // Both classes produce identical bytes, so nothing in the document says which one wrote
        // it.
        QCOMPARE(writeObject(b), writeObject(a));
        // As a consequence a Conta2 does not survive a round trip as its own class; it comes back
        // as a Conta.
        auto back = readObject(writeObject(b));
        QCOMPARE(&back->classInfo(), &fx::Conta::staticInfo);
    }

    void registrationTwiceEqualsOnce() {
        // The counts are taken first because initTestCase has already registered the module once.
        // The calls below are then repeats, and any growth would show.
        const auto types = typeRegistry().types().size();
        const auto props = typeRegistry().properties().size();
        fx::registerModule();
        // Tries to rename a known class and then to replace the options of a known property. Both
        // must be ignored, which also keeps the shared registry unchanged for the tests that run
        // after this one.
        typeRegistry().registerClass(&fx::Conta::staticInfo, "urn:other", "Outra");
        typeRegistry().registerExternalPropName(&fx::Conta::staticInfo, "Itens",
                                                "[ArrayItemName=\"Outro\"]");
        QCOMPARE(typeRegistry().types().size(), types);
        QCOMPARE(typeRegistry().properties().size(), props);
        QCOMPARE(typeRegistry().find(&fx::Conta::staticInfo)->ns, QStringLiteral("urn:korva:test"));
        QCOMPARE(typeRegistry().arrayItemName(&fx::Conta::staticInfo, "Itens"),
                 QStringLiteral("Item"));
    }

    // Tables are applied when the registry is first read, in order with direct
    // registrations: the first registration of a type, XML name or property wins.
    void tablesKeepRegistrationOrder() {
        // The tables are static because the registry applies them only when it is read, well after
        // registerTable() has returned; they have to stay alive until then.
        static constexpr TypeRegistration first[] = {
            {&fx::Conta::staticInfo, "urn:a", "Conta", nullptr},
            {&fx::Item::staticInfo, "urn:a", "Item", nullptr},
        };
        static constexpr PropertyRegistration firstProps[] = {
            {&fx::Conta::staticInfo, "Itens", "[ArrayItemName=\"A\"]"},
        };
        // The numbers are the lengths of the two arrays before them, and have to follow when a row
        // is added or removed.
        static constexpr TypeTable t1{first, 2, firstProps, 1};
        // Both rows collide with earlier registrations in the first registry below: Conta is
        // already in t1, and Conta2 is registered directly before this table. The second row would
        // also claim the XML name Conta in urn:a, which t1 holds.
        static constexpr TypeRegistration second[] = {
            {&fx::Conta::staticInfo, "urn:b", "Outra", nullptr},
            {&fx::Conta2::staticInfo, "urn:a", "Conta2", "Conta"},
        };
        static constexpr PropertyRegistration secondProps[] = {
            {&fx::Conta::staticInfo, "Itens", "[ArrayItemName=\"B\"]"},
        };
        static constexpr TypeTable t2{second, 2, secondProps, 1};

        // A local registry keeps these conflicting entries away from the shared one.
        TypeRegistry r;
        r.registerTable(&t1);
        r.registerClass(&fx::Item::staticInfo, "urn:c", "Item");     // after t1: ignored
        r.registerClass(&fx::Conta2::staticInfo, "urn:c", "Conta2"); // before t2: wins
        r.registerTable(&t2);
        QStringList names;
        for (const TypeEntry& e : r.types())
            names << e.ns + u' ' + e.name;
        // Traced in order: t1 brings Conta and Item, the direct Item is a repeat, the direct
        // Conta2 is new, and t2 adds no type. Three entries remain, in the order in which they
        // first came.
        QCOMPARE(names, QStringList({QStringLiteral("urn:a Conta"), QStringLiteral("urn:a Item"),
                                     QStringLiteral("urn:c Conta2")}));
        QCOMPARE(r.findXml(u"urn:a", u"Conta")->type, &fx::Conta::staticInfo);
        QCOMPARE(r.find(&fx::Conta2::staticInfo)->ns, QStringLiteral("urn:c"));
        QCOMPARE(r.arrayItemName(&fx::Conta::staticInfo, "Itens"), QStringLiteral("A"));
        // Two registrations name the property Itens of the same class, one in each table; only the
        // first is kept, so there is one entry with the item name A.
        QCOMPARE(r.properties().size(), std::size_t(1));

        // A table registered after the registry was read is applied on the next read.
        r.registerTable(&t2);
        // Everything in t2 is already known, so applying it again adds nothing.
        QCOMPARE(r.types().size(), std::size_t(3));
        // The same table in an empty registry meets no earlier entries, and now its own values
        // take effect: the XML name Conta for Conta2 and the item name B.
        TypeRegistry late;
        late.registerTable(&t2);
        QCOMPARE(late.find(&fx::Conta2::staticInfo)->xmlName(), QStringLiteral("Conta"));
        QCOMPARE(late.arrayItemName(&fx::Conta::staticInfo, "Itens"), QStringLiteral("B"));
    }

    // The same rule for interfaces, with "first wins" applied to each method, parameter and
    // default action separately. A direct registration after a table can therefore still add what
    // the table lacks.
    void interfaceTablesKeepRegistrationOrder() {
        // Two rows for one operation with different flags, 5 and 1. The lookup below must return
        // 5, and only one method may be listed.
        static constexpr MethodInfoRegistration methods[] = {
            {"Eco", "", "[ReturnName=\"A\"]", 5},
            {"Eco", "", "[ReturnName=\"B\"]", 1},
        };
        static constexpr ParamInfoRegistration params[] = {
            {"Eco", "texto", "", "[Namespace=\"urn:a\"]", 4},
        };
        // As with the type tables, each array is followed by its length: two method rows and one
        // parameter row.
        static constexpr InterfaceRegistration table[] = {
            {&fx::IFixture::staticInfo, "urn:t", "utf-8", "a#%operationName%", true, Document,
             methods, 2, params, 1},
        };
        InvokeRegistry r;
        r.registerInterfaces(table, 1);
        r.registerParamInfo(&fx::IFixture::staticInfo, "Eco", "texto", "", "", 0); // ignored
        // The table says nothing about valor, so this one is added and the interface ends up with
        // two parameters.
        r.registerParamInfo(&fx::IFixture::staticInfo, "Eco", "valor", "", "", 1);
        r.registerDefaultSoapAction(&fx::IFixture::staticInfo, "b"); // ignored
        const std::optional<InterfaceEntry> e = r.findByName(u"IFixture");
        QVERIFY(e);
        QCOMPARE(e->ns, QStringLiteral("urn:t"));
        QVERIFY(e->document);
        // The placeholder %operationName% is replaced by the operation asked for, so
        // "a#%operationName%" becomes "a#Eco". The action "b" came after the table and has no
        // effect.
        QCOMPARE(e->soapAction(u"Eco"), QStringLiteral("a#Eco"));
        QCOMPARE(e->methods.size(), 1);
        QCOMPARE(e->method(u"Eco")->flags, quint16(5));
        QCOMPARE(e->params.size(), 2);
        QCOMPARE(e->param(u"Eco", u"texto")->optionsText, QStringLiteral("[Namespace=\"urn:a\"]"));
        QCOMPARE(r.interfaces().size(), std::size_t(1));
    }

    // Sets each kind of value close to a limit of its type, writes the object, reads it back and
    // writes it again. A conversion that loses digits, bytes or type information shows either in
    // the text or in the values read.
    void valueKindsRoundTrip() {
        fx::Conta c;
        c.setNome(QStringLiteral("Ação <&> \"x\""));
        // The smallest int is built by subtraction because the literal 2147483648 does not fit in
        // an int.
        c.setNumero(-2147483647 - 1);
        // This is 2 to the power of 53 plus 1, the first whole number a double cannot hold. A
        // detour through floating point would turn the final 3 into a 2.
        c.setGrande(9007199254740993LL);
        c.setCurto(-32768);
        c.setByte(255);
        // 0.1 has no exact binary form, so the writer must emit enough digits for the reader to
        // arrive at the very same double.
        c.setTaxa(0.1);
        c.setAtiva(true);
        // The 29 significant digits are more than a double can keep; the decimal has to stay exact
        // from text to text.
        c.setSaldo(new XsDecimal(*XsDecimal::fromString(u"12345678901234567890.123456789")));
        // February 29 exists in 2024. The seven fraction digits go beyond milliseconds, and the
        // offset must be kept as written instead of being converted: -03:00 reads back as -180
        // minutes.
        c.setAbertura(
            new XsDateTime(*XsDateTime::fromString(u"2024-02-29T23:59:59.1234567-03:00")));
        c.setTipo(fx::TipoConta::Poupança);
        // The length is passed because the data starts with a zero byte; without it the
        // constructor would take the literal as a C string and stop at once.
        c.setDados(QByteArray("\x00\x01\xfe\xff", 4));
        // The member can hold different types, so the element has to name its type for the reader.
        // The trailing zero shows that 1.10 is not shortened to 1.1.
        c.setExtra(QVariant::fromValue(*XsDecimal::fromString(u"1.10")));
        // The second string is null. It still has to take its place in the list, so that two items
        // come back.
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
        // Comparing the bytes also covers the members that were set above but not checked one by
        // one.
        QCOMPARE(writeObject(*back), first);
    }

    void enumerationNamesAreUnicode() {
        auto c = readConta(QStringLiteral("<ns1:Tipo>Salário</ns1:Tipo>").toUtf8());
        QCOMPARE(c->Tipo(), fx::TipoConta::Salário);
        // Latin-1 bytes of the same name are not the member.
        QVERIFY_THROWS_EXCEPTION(SoapError, readConta("<ns1:Tipo>Sal\xe1rio</ns1:Tipo>"));
    }

    // The member's items are written straight into Conta, one tag element each, with no element
    // around them named after the member. The reader has to gather the repeated elements into one
    // list again and keep their order.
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

    // Each row gives the members to read and a fragment the error must contain, so a refusal for
    // another reason does not pass.
    void refusesBadInput_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong enumeration name")
            << QByteArray("<ns1:Tipo>Cheque</ns1:Tipo>") << "Cheque";
        QTest::newRow("bad base64") << QByteArray("<ns1:Dados>@@@</ns1:Dados>") << "base64Binary";
        // One more than the largest 32-bit int, 2147483647; it must be refused instead of wrapping
        // round to a negative number.
        QTest::newRow("int overflow") << QByteArray("<ns1:Numero>2147483648</ns1:Numero>") << "int";
        // The lexical form of xsd:decimal has no exponent, although the same text would do as a
        // double.
        QTest::newRow("bad decimal") << QByteArray("<ns1:Saldo>1e5</ns1:Saldo>") << "decimal";
        // 2023 is not a leap year, so the text has the right shape but names a day that does not
        // exist.
        QTest::newRow("bad date") << QByteArray("<ns1:Abertura>2023-02-29T00:00:00</ns1:Abertura>")
                                  << "dateTime";
        // The prefix t is declared, so the name itself resolves; what fails is the search for a
        // type called Nada.
        QTest::newRow("unknown type")
            << QByteArray("<ns1:Titular xsi:type=\"t:Nada\"/>") << "unknown type";
        // Conta is a known type, but the member holds an Item. Accepting it would put an object of
        // the wrong class behind an Item pointer.
        QTest::newRow("type of another class")
            << QByteArray("<ns1:Titular xsi:type=\"t:Conta\"/>") << "where Item is expected";
        QTest::newRow("element where text")
            << QByteArray("<ns1:Nome><x/></ns1:Nome>") << "where text is expected";
        QTest::newRow("unsupported anyType")
            << QByteArray("<ns1:Extra xsi:type=\"o:Item\"/>") << "unsupported anyType";
        QByteArray deep;
        // The start tags are never closed. The expected message is about depth, so the bound has
        // to take effect before the parser reaches the missing end tags.
        for (int i = 0; i < 200; ++i)
            deep += "<ns1:Titular xsi:type=\"o:Item\">";
        QTest::newRow("deep nesting") << deep << "nested deeper";
        // This input is balanced, and unknown elements are normally skipped. The row shows that
        // the depth bound holds while skipping as well.
        QTest::newRow("deep unknown elements")
            << QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000)
            << "nested deeper";
        // A value that cannot be empty: nil would read as 0, false or the first member.
        QTest::newRow("nil int that is not nillable")
            << QByteArray("<ns1:Numero xsi:nil=\"true\"/>") << "element Numero is nil";
        QTest::newRow("nil required int")
            << QByteArray("<ns1:Obrigatorio xsi:nil=\"1\"/>") << "element Obrigatorio is nil";
        QTest::newRow("nil boolean")
            << QByteArray("<ns1:Ativa xsi:nil=\"true\"/>") << "element Ativa is nil";
        QTest::newRow("nil enumeration that is not nillable")
            << QByteArray("<ns1:Tipo xsi:nil=\"true\"/>") << "element Tipo is nil";
        QTest::newRow("nil decimal that is not nillable")
            << QByteArray("<ns1:Saldo xsi:nil=\"true\"/>") << "element Saldo is nil";
        QTest::newRow("nil date-time that is not nillable")
            << QByteArray("<ns1:Abertura xsi:nil=\"true\"/>") << "element Abertura is nil";
        QTest::newRow("undeclared entity") << QByteArray("<ns1:Nome>&e;</ns1:Nome>") << "";
        QTest::newRow("unclosed") << QByteArray("<ns1:Nome>x") << "";
    }
    void refusesBadInput() {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        try {
            readConta(body);
            // QFAIL records the failure and returns from the test, so a read that succeeds by
            // mistake does not pass.
            QFAIL("no error");
        } catch (const SoapError& e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
            // Each refusal also has to say where in the document it happened, whatever its cause.
            QVERIFY(e.message().contains(u"line"));
        }
    }

    // The unknown element has children of its own. The reader must pass over the whole subtree and
    // stop right behind it, or the Nome that follows would be lost.
    void unknownElementsAreSkipped() {
        auto c = readConta("<ns1:Novo><a><b/></a></ns1:Novo><ns1:Nome>x</ns1:Nome>");
        QCOMPARE(c->Nome(), QStringLiteral("x"));
    }

    // Writes a response with a list, a value of variable type and an int, checks the typed output
    // and reads the message back.
    void rpcMessage() {
        // Taken by position; the SOAP action checked next makes sure that the first operation is
        // Eco.
        const auto& op = fx::IFixture::staticInfo.operations[0];
        QCOMPARE(soapAction(fx::IFixture::staticInfo, op),
                 QStringLiteral("urn:korva:test:service#Eco"));
        fx::messages::IFixture_EcoResponse r;
        auto* item = new fx::Item;
        item->setCodigo(QStringLiteral("1"));
        r.FResult.append(item);
        // A null item keeps its place: it is written as a nil element, counted in the array and
        // read back as a null pointer, so the size stays 2.
        r.FResult.append(nullptr);
        // This field is a QVariant, and the xsi:type written for it comes from the int it holds
        // here.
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

    // A fault takes the place of the response element in the Body. The reader must throw with the
    // fault's own text instead of returning an empty response.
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

    // ------------------------------------------------------------------ writing text

    // Text XML 1.0 can carry is written so that it reads back unchanged: a carriage return
    // as &#xD; (a parser turns a raw one into a line feed), everything else as characters.
    void textReadsBackUnchanged_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("carriage return") << QStringLiteral("a\rb");
        // A parser turns a raw CR LF pair into a single line feed, so each line would lose a
        // character if the carriage return were not written as a reference.
        QTest::newRow("CR LF") << QStringLiteral("linha 1\r\nlinha 2\r\n");
        QTest::newRow("only a CR") << QStringLiteral("\r");
        QTest::newRow("tab and line feed") << QStringLiteral("\ta\nb\t");
        // Text made of blanks alone is still a value and must not be dropped like the indentation
        // between elements.
        QTest::newRow("blanks only") << QStringLiteral(" \t\n ");
        // XML forbids the sequence ]]> in character data, so the writer has to escape its last
        // character as well as the opening brackets and ampersands.
        QTest::newRow("markup") << QStringLiteral("]]> <a> & \"'");
        // The character takes two UTF-16 units in a QString. The writer has to treat the pair as
        // one character and must not refuse its halves as lone surrogates.
        QTest::newRow("pair outside the BMP") << QStringLiteral("boi \U0001F402");
        // U+FFFD is an ordinary character here even though decoders use it as a replacement mark,
        // so its presence must not count as an error. Both characters border on ranges that are
        // refused.
        QTest::newRow("U+FFFD and U+E000") << QStringLiteral("\uFFFD\uE000\uFFFD");
    }
    // Sends the same text through each path that writes strings in this fixture: a plain member, a
    // list item, a member of variable type and a member of a nested object, then a message part
    // and a struct inside it.
    void textReadsBackUnchanged() {
        QFETCH(QString, text);
        fx::Conta c;
        c.setNome(text);
        c.setNomes({text, QStringLiteral("x")});
        c.setExtra(text);
        auto* item = new fx::Item;
        item->setCodigo(text);
        c.setTitular(item);
        const QByteArray bytes = writeObject(c);
        QVERIFY2(wellFormed(bytes), bytes.constData());
        QVERIFY(!bytes.contains('\r'));
        if (text.contains(u'\r'))
            QVERIFY(bytes.contains("&#xD;"));
        auto back = readObject(bytes);
        auto* b = static_cast<fx::Conta*>(back.get());
        QCOMPARE(b->Nome(), text);
        // value() returns an empty string when the index is out of range, so a lost list fails the
        // comparison instead of stopping the program.
        QCOMPARE(b->Nomes().value(0), text);
        QCOMPARE(b->Extra(), QVariant(text));
        QCOMPARE(b->Titular()->Codigo(), text);
        QCOMPARE(writeObject(*back), bytes);

        // The same in an RPC message, part and struct member.
        fx::messages::IFixture_Consulta request;
        request.Fchave = text;
        request.Fconta = new fx::Conta;
        request.Fconta->setNome(text);
        const QByteArray message = writeConsulta(request, MessageKind::Request);
        QVERIFY2(wellFormed(message), message.constData());
        auto m = readMessage(fx::IFixture::staticInfo, consulta(), MessageKind::Request, message);
        auto* r = static_cast<fx::messages::IFixture_Consulta*>(m.get());
        QCOMPARE(r->Fchave, text);
        QCOMPARE(r->Fconta->Nome(), text);
    }

    // A character XML 1.0 cannot carry is refused with the member that holds it; nothing
    // is dropped or mangled and reported as success.
    void refusesTextXmlCannotCarry_data() {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("code");
        auto row = [](const char* name, QString bad, const char* code) {
            QTest::newRow(name) << bad << QString::fromLatin1(code);
        };
        // Built from a QChar because a string literal converted as a C string would end at the
        // zero and give an empty text.
        row("U+0000", QString(QChar(0)), "U+0000");
        row("U+0001", QString(QChar(1)), "U+0001");
        row("U+0008", QString(QChar(8)), "U+0008");
        row("U+000B", QString(QChar(0xB)), "U+000B");
        row("U+000C", QString(QChar(0xC)), "U+000C");
        row("U+000E", QString(QChar(0xE)), "U+000E");
        row("U+001F", QString(QChar(0x1F)), "U+001F");
        row("U+FFFE", QString(QChar(0xFFFE)), "U+FFFE");
        row("U+FFFF", QString(QChar(0xFFFF)), "U+FFFF");
        row("lone high surrogate", QString(QChar(0xD800)), "surrogate U+D800");
        row("lone low surrogate", QString(QChar(0xDC00)), "surrogate U+DC00");
        // Low half first, then high half: both units are valid in a pair, but not in this order.
        // The error names the first offender, U+DE02.
        QString reversed;
        reversed.append(QChar(0xDE02));
        reversed.append(QChar(0xD83D));
        row("pair reversed", reversed, "surrogate U+DE02");
    }
    void refusesTextXmlCannotCarry() {
        QFETCH(QString, bad);
        QFETCH(QString, code);
        // Two good characters come first, so the bad one is at index 2 counted from 0, which is
        // the position the message must give.
        const QString text = QStringLiteral("ab") + bad + QStringLiteral("c");
        // The QVERIFY2 inside returns from the lambda only. After a failed check the remaining
        // blocks still run, and the test is reported as failed all the same.
        auto check = [&](const QString& error, const QString& member) {
            QVERIFY2(error.contains(member) && error.contains(code) &&
                         error.contains(u"position 2"),
                     qPrintable(error));
        };
        {
            fx::Conta c;
            c.setNome(text);
            // The blank after Nome ends the path, so a longer name such as Nomes would not satisfy
            // the check.
            check(writeError([&] { writeObject(c); }), QStringLiteral("member Conta/Nome "));
        }
        {
            fx::Conta c;
            c.setNomes({QStringLiteral("ok"), text});
            // List items are named by their element and an index from 0, so the second string is
            // string[1].
            check(writeError([&] { writeObject(c); }), QStringLiteral("Conta/Nomes/string[1]"));
        }
        {
            fx::Conta c;
            c.setExtra(text);
            check(writeError([&] { writeObject(c); }), QStringLiteral("Conta/Extra"));
        }
        {
            fx::Conta c;
            fx::ArrayOfItem items;
            items.append(new fx::Item);
            items.append(new fx::Item);
            items.at(1)->setCodigo(text);
            c.setItens(std::move(items));
            check(writeError([&] { writeObject(c); }),
                  QStringLiteral("Conta/Itens/Item[1]/Codigo"));
        }
        {
            fx::messages::IFixture_Consulta request;
            request.Fchave = text;
            check(writeError([&] { writeConsulta(request, MessageKind::Request); }),
                  QStringLiteral("Consulta/chave"));
            // Clears the first part again, leaving the struct's member as the only text that can
            // cause the error.
            request.Fchave.clear();
            request.Fconta = new fx::Conta;
            request.Fconta->setNome(text);
            check(writeError([&] { writeConsulta(request, MessageKind::Request); }),
                  QStringLiteral("Consulta/conta/Nome"));
        }
    }

    // The reader never hands the writer what it refuses: such characters are refused as
    // malformed XML, also as character references.
    void readerRefusesTextXmlCannotCarry() {
        // The cases cover references to forbidden code points, the three bytes that would encode
        // the surrogate U+D800 in UTF-8, and a raw control byte.
        for (const char* body : {"<ns1:Nome>&#1;</ns1:Nome>", "<ns1:Nome>&#xFFFE;</ns1:Nome>",
                                 "<ns1:Nome>&#xD800;</ns1:Nome>",
                                 "<ns1:Nome>\xed\xa0\x80</ns1:Nome>", "<ns1:Nome>\x0b</ns1:Nome>"})
            QVERIFY_THROWS_EXCEPTION(SoapError, readConta(body));
    }

    // An external entity or an unresolved entity reference would leave text out without a
    // word: a document type declaration is refused (a SOAP message carries none).
    void refusesDocumentTypeDeclarations() {
        const QByteArray root =
            "<t:Conta xmlns:t=\"urn:korva:test\"><t:Nome>a&e;b</t:Nome></t:Conta>";
        // The root uses the entity e, which the three declarations treat differently: the first
        // does not define it in the document, the second points to a file, the third gives its
        // text in place. All three are refused at the declaration, including the one that could be
        // resolved.
        for (const QByteArray& dtd :
             {QByteArray("<!DOCTYPE t:Conta SYSTEM \"conta.dtd\">"),
              QByteArray("<!DOCTYPE t:Conta [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"),
              QByteArray("<!DOCTYPE t:Conta [<!ENTITY e \"E\">]>")}) {
            const QString error = writeError([&] { readObject(QByteArray(dtd + root)); });
            QVERIFY2(error.contains(u"document type declaration"), qPrintable(error));
        }
    }

    // ------------------------------------------------- struct members in RPC messages

    // In SOAP-encoded messages a struct's members are accessors (SOAP 1.1 section 5):
    // unqualified, each with xsi:type, nested structs too; read back the same.
    void encodedStructMembersUnqualifiedAndTyped() {
        // Fills a Conta with a string, a number, an enumeration, a decimal, a nested object, an
        // array of objects and an array of ints. It checks the encoded text of each and then the
        // round trip.
        fx::messages::IFixture_Consulta request;
        request.Fchave = QStringLiteral("k");
        auto* c = new fx::Conta;
        c->setNome(QStringLiteral("Ana"));
        c->setNumero(7);
        c->setTipo(fx::TipoConta::Salário);
        c->setSaldo(new XsDecimal(*XsDecimal::fromString(u"10.50")));
        auto* item = new fx::Item;
        item->setCodigo(QStringLiteral("I"));
        c->setTitular(item);
        fx::ArrayOfItem items;
        items.append(new fx::Item);
        items.at(0)->setCodigo(QStringLiteral("J"));
        c->setItens(std::move(items));
        c->setNumeros({1, 2});
        request.Fconta = c;
        const QByteArray bytes = writeConsulta(request, MessageKind::Request);
        const QString s = QString::fromUtf8(bytes);
        QVERIFY2(s.contains(u"<Nome xsi:type=\"xsd:string\">Ana</Nome>"), qPrintable(s));
        QVERIFY(s.contains(u"<Numero xsi:type=\"xsd:int\">7</Numero>"));
        QVERIFY(s.contains(u"<Saldo xsi:type=\"xsd:decimal\">10.50</Saldo>"));
        // Obrigatorio was never set, but it is required, so encoded messages carry its default as
        // well, with its type.
        QVERIFY(s.contains(u"<Obrigatorio xsi:type=\"xsd:int\">0</Obrigatorio>"));
        QVERIFY(s.contains(u"<Nulo xsi:nil=\"true\"/>"));
        // The digit in a prefix is the writer's choice, so the pattern accepts any single one.
        QVERIFY(QRegularExpression(u"<conta xsi:type=\"ns\\d:Conta\">"_qs).match(s).hasMatch());
        QVERIFY(QRegularExpression(u"<Tipo xsi:type=\"ns\\d:TipoConta\">Salário</Tipo>"_qs)
                    .match(s)
                    .hasMatch());
        QVERIFY(QRegularExpression(u"<Titular xsi:type=\"ns\\d:Item\"><Codigo "
                                   u"xsi:type=\"xsd:string\">I</Codigo></Titular>"_qs)
                    .match(s)
                    .hasMatch());
        // Array items carry no xsi:type of their own: the array's arrayType names it.
        QVERIFY(QRegularExpression(u"<Itens xsi:type=\"ns\\d:ArrayOfItem\" "
                                   u"SOAP-ENC:arrayType=\"ns\\d:Item\\[1\\]\"><Item><Codigo "
                                   u"xsi:type=\"xsd:string\">J</Codigo></Item></Itens>"_qs)
                    .match(s)
                    .hasMatch());
        QVERIFY(s.contains(u"SOAP-ENC:arrayType=\"xsd:int[2]\"><item>1</item><item>2</item>"));
        // No element inside the message's part is qualified.
        const qsizetype part = s.indexOf(u"<conta ");
        // The pattern matches start tags only. The closing tags of the elements around the part
        // begin with a slash after the bracket and do not count.
        QVERIFY(!QRegularExpression(u"<ns\\d:"_qs).match(s.mid(part)).hasMatch());

        auto back = readMessage(fx::IFixture::staticInfo, consulta(), MessageKind::Request, bytes);
        auto* b = static_cast<fx::messages::IFixture_Consulta*>(back.get());
        QCOMPARE(b->Fconta->Nome(), QStringLiteral("Ana"));
        QCOMPARE(b->Fconta->Tipo(), fx::TipoConta::Salário);
        QCOMPARE(b->Fconta->Titular()->Codigo(), QStringLiteral("I"));
        QCOMPARE(b->Fconta->Itens().at(0)->Codigo(), QStringLiteral("J"));
        QCOMPARE(writeConsulta(*back, MessageKind::Request), bytes);

        // An empty required struct part is written typed, its type's prefix declared
        // (found by the fuzzer: the prefix was missing and the message unreadable).
        fx::messages::IFixture_Consulta empty;
        // The part's pointer was never set. In the pattern, \1 repeats the prefix captured from
        // the declaration of urn:korva:test, so the type name must use that prefix and not merely
        // some declared one.
        const QByteArray emptyBytes = writeConsulta(empty, MessageKind::Request);
        QVERIFY2(QRegularExpression(u"xmlns:(ns\\d)=\"urn:korva:test\".*<conta "
                                    u"xsi:type=\"\\1:Conta\"/>"_qs)
                     .match(QString::fromUtf8(emptyBytes))
                     .hasMatch(),
                 emptyBytes.constData());
        auto emptyBack =
            readMessage(fx::IFixture::staticInfo, consulta(), MessageKind::Request, emptyBytes);
        // The empty element comes back as an object with nothing set, not as a null pointer.
        QVERIFY(static_cast<fx::messages::IFixture_Consulta*>(emptyBack.get())->Fconta);

        // Outside encoded messages nothing changes: members qualified, untyped.
        const QString literal = QString::fromUtf8(writeObject(*c));
        QVERIFY(literal.contains(u"<ns1:Nome>Ana</ns1:Nome>"));
    }

    // Replies are read leniently: struct members qualified or not, with or without
    // xsi:type.
    void encodedStructMembersReadQualifiedOrNot() {
        // Mixes the forms within one struct: Nome is qualified, Numero is unqualified and typed,
        // and Grande is neither. The array's items are called item here, while the writer uses
        // Item for this member, and they must be accepted too.
        const QByteArray reply = consultaReply(
            "<return xsi:type=\"t:Conta\"><t:Nome>Qualificado</t:Nome>"
            "<Numero xsi:type=\"xsd:int\">3</Numero><Grande>4</Grande>"
            "<t:Titular><o:Codigo>q</o:Codigo></t:Titular>"
            "<Itens><item xsi:type=\"o:Item\"><Codigo xsi:type=\"xsd:string\">u</Codigo></item>"
            "</Itens></return>",
            {});
        auto r = readConsulta(reply);
        QCOMPARE(r->FResult->Nome(), QStringLiteral("Qualificado"));
        QCOMPARE(r->FResult->Numero(), 3);
        QCOMPARE(r->FResult->Grande(), 4);
        QCOMPARE(r->FResult->Titular()->Codigo(), QStringLiteral("q"));
        QCOMPARE(r->FResult->Itens().at(0)->Codigo(), QStringLiteral("u"));
    }

    // ------------------------------------------------------- multi-reference values

    // SOAP 1.1 section 5: an accessor href="#id" stands for the Body's element with that
    // id; references nest, array items and scalars may be references, ids may come before
    // the response element, and a value referred to twice is read twice (each owner owns
    // its copy).
    void multiReferenceReply() {
        // The references run like this: return leads to c; its Titular to i1, Itens to a, Nomes to
        // n and Numero to num. In a, the first item is i1 again, the second is i2, whose Peso
        // leads to p, and the third is nil. In n, the second item leads to s.
        const QByteArray values =
            "<t:Conta id=\"c\" xsi:type=\"t:Conta\"><Nome xsi:type=\"xsd:string\">Ana</Nome>"
            "<Titular href=\"#i1\"/><Itens href=\"#a\"/><Nomes href=\"#n\"/>"
            "<Numero href=\"#num\"/></t:Conta>"
            "<SOAP-ENC:Array id=\"a\" SOAP-ENC:arrayType=\"o:Item[3]\"><item href=\"#i1\"/>"
            "<item href=\"#i2\"/><item xsi:nil=\"true\"/></SOAP-ENC:Array>"
            "<o:Item id=\"i2\"><Codigo>2</Codigo><Peso href=\"#p\"/></o:Item>"
            "<SOAP-ENC:Array id=\"n\" SOAP-ENC:arrayType=\"xsd:string[2]\"><item>x</item>"
            "<item href=\"#s\"/></SOAP-ENC:Array>"
            "<SOAP-ENC:string id=\"s\">a&#xD;b</SOAP-ENC:string>"
            "<xsd:decimal id=\"p\">1.50</xsd:decimal><xsd:int id=\"num\">42</xsd:int>";
        // One value before the response element, declaring its prefix itself.
        const QByteArray before = "<q:Item xmlns:q=\"urn:korva:test:other\" id=\"i1\" "
                                  "xsi:type=\"q:Item\"><Codigo>1</Codigo></q:Item>";
        // The element i1 uses a prefix declared on itself only. Its names must be resolved where
        // it stands, not where the href was found.
        const QByteArray reply = consultaReply("<return href=\"#c\"/>", values, before);
        auto r = readConsulta(reply);
        const fx::Conta* c = r->FResult;
        QVERIFY(c);
        QCOMPARE(c->Nome(), QStringLiteral("Ana"));
        QCOMPARE(c->Numero(), 42);
        // A member filled through a reference counts as specified, just like one written in place.
        QVERIFY(c->Numero_Specified());
        QVERIFY(c->Titular());
        QCOMPARE(c->Titular()->Codigo(), QStringLiteral("1"));
        QCOMPARE(c->Itens().size(), 3);
        QCOMPARE(c->Itens().at(0)->Codigo(), QStringLiteral("1"));
        // Both came from i1 but must be two objects. If they shared one, deleting the Conta would
        // free it twice.
        QVERIFY(c->Itens().at(0) != c->Titular());
        QCOMPARE(c->Itens().at(1)->Codigo(), QStringLiteral("2"));
        QCOMPARE(c->Itens().at(1)->Peso()->toString(), QStringLiteral("1.50"));
        QVERIFY(c->Itens().at(2) == nullptr);
        // The carriage return written as a character reference also survives the detour through a
        // referenced string.
        QCOMPARE(c->Nomes(), QStringList({QStringLiteral("x"), QStringLiteral("a\rb")}));

        // Written inline, read back to the same message.
        const QByteArray inline1 = writeConsulta(*r);
        // References are resolved while reading and leave no trace in the object, so the writer
        // repeats i1 in full at both places.
        QVERIFY(!inline1.contains("href"));
        QCOMPARE(writeConsulta(*readConsulta(inline1)), inline1);
    }

    void multiReferenceRefusals_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        const QByteArray item = "<o:Item id=\"i\"><Codigo>1</Codigo></o:Item>";
        // The Body does hold an element with an id, but it is i and not the c that is asked for.
        QTest::newRow("dangling") << consultaReply("<return href=\"#c\"/>", item)
                                  << "reference #c of element return names no element of the body";
        QTest::newRow("dangling inside a referenced value")
            << consultaReply("<return href=\"#c\"/>",
                             "<t:Conta id=\"c\"><Titular href=\"#nada\"/></t:Conta>" + item)
            << "reference #nada of element Titular names no element";
        // While c is being read, its Titular asks for c again; following it would never end.
        QTest::newRow("refers to itself")
            << consultaReply("<return href=\"#c\"/>",
                             "<t:Conta id=\"c\"><Titular href=\"#c\"/></t:Conta>")
            << "reference #c of element Titular refers back";
        // The circle closes after three steps, c to a to i and back to c. The reader has to
        // remember the whole path, not just the element it is reading.
        QTest::newRow("cycle through another value")
            << consultaReply("<return href=\"#c\"/>",
                             "<t:Conta id=\"c\"><Itens href=\"#a\"/></t:Conta>"
                             "<SOAP-ENC:Array id=\"a\"><item href=\"#i\"/></SOAP-ENC:Array>"
                             "<o:Item id=\"i\"><Codigo href=\"#c\"/></o:Item>")
            << "reference #c of element Codigo refers back";
        QTest::newRow("element referring to itself")
            << consultaReply("<return href=\"#c\"/>", "<t:Conta id=\"c\" href=\"#c\"/>")
            << "refers back";
        // Only the form with a leading # names an element of the message, so the reader refuses
        // other addresses.
        QTest::newRow("not to an element of the message")
            << consultaReply("<return href=\"http://example.invalid/c\"/>", {})
            << "does not name an element";
        QTest::newRow("empty reference")
            << consultaReply("<return href=\"#\"/>", {}) << "does not name an element";
        QTest::newRow("reference with content")
            << consultaReply("<return href=\"#c\"><Nome>x</Nome></return>", "<t:Conta id=\"c\"/>")
            << "both a reference and content";
        QTest::newRow("reference with text")
            << consultaReply("<return href=\"#c\">x</return>", "<t:Conta id=\"c\"/>")
            << "both a reference and content";
        QTest::newRow("nil reference")
            << consultaReply("<return href=\"#c\" xsi:nil=\"true\"/>", "<t:Conta id=\"c\"/>")
            << "both nil and a reference";
        QTest::newRow("two values with one id")
            << consultaReply("<return href=\"#c\"/>", "<t:Conta id=\"c\"/><t:Conta id=\"c\"/>")
            << "two elements of the body have the id \"c\"";
        // The type that the referenced element states for itself is checked against the type the
        // accessor expects.
        QTest::newRow("referenced value of another type")
            << consultaReply("<return href=\"#i\"/>",
                             "<o:Item id=\"i\" xsi:type=\"o:Item\"><Codigo>1</Codigo></o:Item>")
            << "type Item where Conta is expected (line 1 of the element id=\"i\"";
        QTest::newRow("bad value inside a referenced element")
            << consultaReply("<return href=\"#c\"/>",
                             "<t:Conta id=\"c\">\n<Numero>x</Numero></t:Conta>")
            << "(line 2 of the element id=\"c\", which starts at line 1)";
        // The response element is complete by then, but the rest of the Body has to be parsed as
        // well because it may hold referenced values.
        QTest::newRow("malformed after the response")
            << consultaReply("<return href=\"#c\"/>", "<t:Conta id=\"c\"/><x>") << "malformed XML";

        // A chain of references deeper than the bound.
        QByteArray chain;
        // Each element is itself a reference to the next, from c0 up to the real value c100. No id
        // occurs twice on the way, so the check for cycles does not help, and only the bound on
        // depth stops the reader.
        for (int i = 0; i < 100; ++i)
            chain += QByteArray("<t:Conta id=\"c") + QByteArray::number(i) + "\" href=\"#c" +
                     QByteArray::number(i + 1) + "\"/>";
        chain += "<t:Conta id=\"c100\"/>";
        QTest::newRow("references nested too deep")
            << consultaReply("<return href=\"#c0\"/>", chain) << "references nested deeper";

        // Shared references that would blow a small message up: one long string, referred
        // to by every item of an array.
        const QByteArray items = QByteArray("<item href=\"#s\"/>").repeated(2000);
        // The 2000 items take 17 bytes each and the string 4096, about 38 KB together, but reading
        // them would copy 2000 times 4096 characters, roughly 8 MB. There is neither a cycle nor
        // deep nesting here, so the amount brought in needs a limit of its own.
        QTest::newRow("blow-up") << consultaReply("<return href=\"#c\"/>",
                                                  "<t:Conta id=\"c\"><Nomes href=\"#a\"/></t:Conta>"
                                                  "<SOAP-ENC:Array id=\"a\">" +
                                                      items +
                                                      "</SOAP-ENC:Array>"
                                                      "<SOAP-ENC:string id=\"s\">" +
                                                      QByteArray(4096, 's') + "</SOAP-ENC:string>")
                                 << "bring in more than four times";
    }
    void multiReferenceRefusals() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        const QString e = writeError([&] { readConsulta(reply); });
        QVERIFY2(e.contains(error), qPrintable(e));
        // As in refusesBadInput, the message must also tell where the trouble is, whichever check
        // raised it.
        QVERIFY2(e.contains(u"line"), qPrintable(e));
    }

    // Document/literal and plain documents know no references: an href is refused rather
    // than read as an object with every member at its default.
    void referenceOutsideEncodedMessagesRefused() {
        // readConta builds a plain document without an envelope, so no encoding style is in force.
        const QString e = writeError([] { readConta("<ns1:Titular href=\"#1\"/>"); });
        QVERIFY2(e.contains(u"only SOAP-encoded messages carry references"), qPrintable(e));
    }
};

// The tests need no window system, so the guiless main is enough. The moc output is included after
// it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SoapRuntime)
#include "tst_soapruntime.moc"
