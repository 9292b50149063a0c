// fuzz_soapreader_seeds DIR: writes the reader fuzzer's seed corpus into DIR: a document
// for every target, written by the runtime, and malformed and hostile variants of them,
// among them SOAP-encoded replies with multi-reference values (href/id: nested, shared,
// dangling, cyclic, duplicate, deep and blowing up) and texts with carriage returns.

#include "FuzzTargets.h"
#include "SoapFixture.h"
#include "WSCTe.h"
#include "WSCargas.h"

#include "runtime/Serializer.h"
#include "runtime/XsValues.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace korva::soap;
namespace fx = korva::services::SoapFixture;

namespace {

// main sets this before the first call of seed, which builds each file path from it.
QString g_dir;
// Counts calls of seed, not files: two calls with the same target and XML would write one file and
// count twice.
int g_count = 0;

// Puts the two target bytes in front of the document and names the file after the SHA-1 of the
// whole input. The same XML under targets 0 and 1 therefore gives two files, and a second run over
// the same directory rewrites equal inputs under equal names instead of adding to them.
void seed(std::size_t target, const QByteArray& xml) {
    const QByteArray in = korva::fuzz::input(target, xml);
    QFile f(g_dir + u'/' +
            QString::fromLatin1(QCryptographicHash::hash(in, QCryptographicHash::Sha1).toHex()));
    // A short write counts as a failure too; qFatal ends the program, so a corpus is not left
    // incomplete without a message.
    if (!f.open(QIODevice::WriteOnly) || f.write(in) != in.size())
        qFatal("cannot write %s", qPrintable(f.fileName()));
    ++g_count;
}

// Finds the index that seed needs by comparing both names exactly, case included. The data-object
// targets have a null iface and are skipped before their op is touched. An unknown name ends the
// program, so renaming an operation in the bindings stops the seeder here rather than dropping its
// seeds unnoticed; that is also why nothing is returned after the loop.
std::size_t targetOf(const char* iface, const char* op, MessageKind kind) {
    const auto& t = korva::fuzz::targets();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].iface && qstrcmp(t[i].iface->name, iface) == 0 &&
            qstrcmp(t[i].op->name, op) == 0 && t[i].kind == kind)
            return i;
    qFatal("no target %s.%s", iface, op);
}

// Fills a Conta with values at the edges of their types and lets the runtime write it, so the
// result is a well-formed document to seed and to cut or alter.
QByteArray conta() {
    fx::Conta c;
    c.setNome(QStringLiteral("Jo\u00e3o & <filhos>"));
    c.setNumero(-2147483647);
    // 2^53 + 1, the first whole number a double cannot hold: a detour through double would turn it
    // into 9007199254740992.
    c.setGrande(9007199254740993);
    c.setCurto(-32768);
    c.setByte(255);
    c.setTaxa(0.1);
    c.setAtiva(true);
    // Twenty digits before the point and nine after it, more than a double can carry. The literal
    // has to parse, because the result is dereferenced at once.
    c.setSaldo(new XsDecimal(*XsDecimal::fromString(u"-12345678901234567890.123456789")));
    // A leap day with seven decimals of a second and a negative offset, so that date, fraction and
    // zone each have something to lose.
    c.setAbertura(new XsDateTime(*XsDateTime::fromString(u"2024-02-29T23:59:59.1234567-03:00")));
    c.setTipo(fx::TipoConta::Poupança);
    c.setTipoNulo(std::nullopt);
    // The length is given because the data begins with a zero byte; without it QByteArray would
    // stop there and be empty.
    c.setDados(QByteArray("\x00\x01\xfe\xff", 4));
    c.setExtra(QVariant::fromValue(*XsDecimal::fromString(u"1.50")));
    auto* item = new fx::Item;
    item->setCodigo(QStringLiteral("A"));
    c.setTitular(item);
    fx::ArrayOfItem items;
    items.append(new fx::Item);
    // A null element beside an object with default members, so the array is written with both
    // kinds of entry.
    items.append(nullptr);
    c.setItens(std::move(items));
    c.setNomes({QStringLiteral("a"), QString()});
    c.setNumeros({1, -1});
    c.setNulo(std::nullopt);
    fx::ListaTag tags;
    for (int i = 0; i < 3; ++i) {
        auto* t = new fx::Tag;
        t->setkey(QString::number(i));
        tags.append(t);
    }
    c.setTags(std::move(tags));
    return writeObject(c);
}

// A SOAP-encoded reply: `result` inside "<op>Response" of `ns`, `values` (multi-reference
// values, elements with an id) after it in the Body.
QByteArray encodedReply(const QByteArray& ns, const QByteArray& op, const QByteArray& result,
                        const QByteArray& values) {
    // Both arguments are pasted in unescaped, so they must be markup already. The prefixes
    // declared here (NS2, AWS, t, o, xsd, xsi, SOAP-ENC) are the ones the fragments below rely on;
    // NS1 is bound to `ns` for the wrapper alone. With op "Eco" the wrapper is NS1:EcoResponse,
    // and `values` follow its end tag as its siblings.
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:NS2=\"urn:U_SDM\" xmlns:AWS=\"urn:ActionWebService\" "
           "xmlns:t=\"urn:korva:test\" xmlns:o=\"urn:korva:test:other\"><SOAP-ENV:Body "
           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<NS1:" +
           op + "Response xmlns:NS1=\"" + ns + "\">" + result + "</NS1:" + op + "Response>" +
           values + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The fixture's Conta with `body` as its content.
QByteArray contaWith(const QByteArray& body) {
    // The body goes in as it is, which is what lets the seeds below hold broken markup. A prefix
    // used in a body must be declared here, unless its absence is the point of the seed.
    return "<t:Conta xmlns:t=\"urn:korva:test\" xmlns:o=\"urn:korva:test:other\" "
           "xmlns:a=\"urn:korva:test:arrays\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
           body + "</t:Conta>";
}

} // namespace

// Returns 2 for a wrong argument count and 0 once all seeds are written; a file that cannot be
// written or a target that cannot be found ends the program through qFatal instead.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_dir = QFile::decodeName(argv[1]);
    QDir().mkpath(g_dir);
    // The first call registers the binding modules and the fixture, which has to happen before
    // messages are created and written. The list is static, so the reference and the indexes from
    // targetOf stay valid throughout.
    const auto& targets = korva::fuzz::targets();

    // A document for every target: an empty message of every operation.
    for (std::size_t i = 2; i < targets.size(); ++i) {
        // The loop starts at 2 because targets 0 and 1 have neither interface nor operation, and
        // both are dereferenced here.
        const korva::fuzz::Target& t = targets[i];
        const ClassInfo& cls = t.kind == MessageKind::Request ? *t.op->request : *t.op->response;
        std::unique_ptr<Remotable> m(cls.create());
        seed(i, writeMessage(*t.iface, *t.op, t.kind, *m));
    }

    const QByteArray full = conta();
    // The same bytes go to both object targets: 0 has to find the class from the document, 1 is
    // told to expect a Conta.
    seed(0, full);
    seed(1, full);
    seed(0, full.left(full.size() / 2)); // cut short
    QByteArray asElement = full;         // the element class's name is the same
    // replace edits in place and changes every occurrence, so start and end tags still match and
    // the document stays well formed; hence the copy of `full`.
    seed(1, asElement.replace("Conta", "Conta2"));

    // Hostile content.
    const QByteArray deep =
        QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000);
    // 100,000 levels of an element Conta does not know, 700,000 bytes in all; first directly under
    // Conta, then inside a member that holds an object.
    seed(1, contaWith(deep));
    seed(1, contaWith("<t:Titular>" + deep + "</t:Titular>"));
    // Repeating the start tags and then the end tags nests the 200 items in one another instead of
    // listing them side by side.
    seed(1, contaWith("<t:Itens>" + QByteArray("<t:Item>").repeated(200) +
                      QByteArray("</t:Item>").repeated(200) + "</t:Itens>"));
    seed(1, contaWith("<t:Nome>" + QByteArray(1 << 20, 'n') + "</t:Nome>"));
    // 1,048,576 characters is a multiple of four, so this is valid base64 and decodes to 786,432
    // bytes.
    seed(1, contaWith("<t:Dados>" + QByteArray(1 << 20, 'A') + "</t:Dados>"));
    // The section ends only at the last two brackets before ">", so a scan for its end meets
    // 65,536 brackets that might have begun it.
    seed(1, contaWith("<t:Nome><![CDATA[" + QByteArray(1 << 16, ']') + "]]></t:Nome>"));
    seed(0, "<u:Nada xmlns:u=\"urn:unknown\"/>");
    seed(0, "<Conta/>");
    // Three types that do not fit: an unknown name in a known namespace, a prefix that is not
    // declared, and a registered class other than the Item that conta() puts in Titular.
    seed(1, contaWith("<t:Titular xsi:type=\"t:Nada\"/>"));
    seed(1, contaWith("<t:Titular xsi:type=\"nada:Item\"/>"));
    seed(1, contaWith("<t:Titular xsi:type=\"t:Conta\"/>"));
    seed(1, contaWith("<t:Extra xsi:type=\"t:Conta\">1</t:Extra>"));
    seed(1, contaWith("<t:Extra xsi:type=\"xsd:base64Binary\">@@@</t:Extra>"));
    seed(1, contaWith("<t:Extra><t:Nome>x</t:Nome></t:Extra>"));
    // In turn: characters outside the alphabet, padding one short, data after the padding, "YQ=="
    // with blanks between its characters (which XML Schema permits), and non-ASCII letters.
    for (const char* b64 : {"@@@", "YQ=", "YQ==YQ==", "Y Q = =", "\xc3\xa7\xc3\xa7=="})
        seed(1, contaWith(QByteArray("<t:Dados>") + b64 + "</t:Dados>"));
    // Near misses of Poupança: no cedilla, a small initial, a trailing blank, nothing, and a
    // number. The literals are split before the "a" because a hex escape takes every hex digit
    // that follows, and "\xa7a" would be read as one character.
    for (const char* e : {"Poupanca",
                          "poupan\xc3\xa7"
                          "a",
                          "Poupan\xc3\xa7"
                          "a ",
                          "", "3"})
        seed(1, contaWith(QByteArray("<t:Tipo>") + e + "</t:Tipo>"));
    // The single byte E7 is a cedilla only under the declared ISO-8859-1; read as UTF-8 it would
    // be malformed.
    seed(1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + contaWith("<t:Tipo>Poupan\xe7"
                                                                          "a</t:Tipo>"));
    // Each number is beyond its type: 70000 over 32767, 256 over 255, and twenty nines over the
    // 64-bit maximum of about 9.2e18.
    seed(1, contaWith("<t:Curto>70000</t:Curto><t:Byte>256</t:Byte><t:Grande>"
                      "99999999999999999999</t:Grande>"));
    // XML Schema's decimal has no exponent, and there is no month 13.
    seed(1, contaWith("<t:Saldo>1e5</t:Saldo><t:Abertura>2024-13-01T00:00:00</t:Abertura>"));
    // Hour 24 with zero minutes and seconds is legal in XML Schema, but the zone is one minute
    // past the limit of 14:00.
    seed(1, contaWith("<t:Abertura>2024-01-01T24:00:00+14:01</t:Abertura>"));
    seed(1, contaWith("<t:Obrigatorio xsi:nil=\"true\"/><t:Itens xsi:nil=\"1\"/>"
                      "<t:Titular xsi:nil=\"true\">x</t:Titular>"));
    seed(1, contaWith("<tag><key>1</key></tag><tag xsi:nil=\"true\"/><tag><key><b/></key></tag>"));
    // Each entity holds eight of the one before: a is 10 characters, b 80, c 640, d 5,120, so the
    // eight uses of d in Nome expand to 40,960 characters.
    seed(1, "<!DOCTYPE t [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>" +
                contaWith("<t:Nome>&d;&d;&d;&d;&d;&d;&d;&d;</t:Nome>"));
    seed(1, contaWith("<t:Nome>&undefined;</t:Nome>"));
    seed(1, contaWith("<t:Nome>\x01</t:Nome>"));
    // A byte order mark before the root is allowed; a second root element after it is not.
    seed(1, QByteArray("\xef\xbb\xbf") + contaWith("") + "<trailing/>");

    // Left open on purpose: each seed adds its body and then envEnd. Only the SOAP-ENV prefix is
    // declared, so bodies that need xsi or xsd declare them themselves.
    const QByteArray env = "<SOAP-ENV:Envelope xmlns:SOAP-ENV="
                           "\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>";
    const QByteArray envEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const std::size_t eco = targetOf("IFixture", "Eco", MessageKind::Response);
    seed(eco, env + "<SOAP-ENV:Fault><faultcode>x</faultcode><faultstring>" +
                  QByteArray(4096, 'f') + "</faultstring></SOAP-ENV:Fault>" + envEnd);
    // A nil item next to a filled one, and a value typed xsd:int that is past 2147483647.
    seed(eco, env +
                  "<EcoResponse><return><item><Codigo>1</Codigo></item><item xsi:nil=\"true\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/></return>"
                  "<valor xsi:type=\"xsd:int\" xmlns:xsi=\"http://www.w3.org/2001/"
                  "XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                  "12345678901</valor></EcoResponse>" +
                  envEnd);
    seed(targetOf("WSTransacional", "execute", MessageKind::Request),
         env + "<p:execute xmlns:p=\"http://webservice.pamcard.jee.pamcary.com.br\"><arg0>" +
             QByteArray("<fields><key>k</key><value>v</value></fields>").repeated(50) +
             "</arg0></p:execute>" + envEnd);
    seed(targetOf("WSTransacional", "execute", MessageKind::Response),
         env +
             "<p:executeResponse xmlns:p=\"http://webservice.pamcard.jee.pamcary.com.br\">"
             "<return><fields><key>k</key></fields><fields/></return></p:executeResponse>" +
             envEnd);

    // Multi-reference values of SOAP-encoded replies (href="#id" to the Body's elements).
    const std::size_t nfe = targetOf("ISDM", "ConsultaNotasDestinadas", MessageKind::Response);
    const QByteArray mde = "urn:U_SDM-ISDM";
    // The two references are fixed; each seed that uses them decides through its `values` what ids
    // 1 and 2 lead to, if anything.
    const QByteArray nfeItems = "<return xsi:type=\"SOAP-ENC:Array\" "
                                "SOAP-ENC:arrayType=\"NS2:NFeStruct[2]\"><item href=\"#1\"/>"
                                "<item href=\"#2\"/></return>";
    const QByteArray nfe1 = "<NS2:NFeStruct id=\"1\" xsi:type=\"NS2:NFeStruct\">"
                            "<chave xsi:type=\"xsd:string\">3524</chave>"
                            "<nnf xsi:type=\"xsd:int\">10</nnf></NS2:NFeStruct>";
    // Unlike nfe1 it has no xsi:type, and its chave is itself a reference, so resolving item 2
    // takes two steps. The carriage return is a character reference because XML parsers turn a raw
    // one into a line feed.
    const QByteArray nfe2 = "<NS2:NFeStruct id=\"2\"><chave href=\"#s\"/><nnf>11</nnf>"
                            "</NS2:NFeStruct><SOAP-ENC:string id=\"s\">a&#13;b</SOAP-ENC:string>";
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", nfeItems, nfe1 + nfe2));
    // The return value is itself a reference, and two items share one struct.
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", "<return href=\"#a\"/>",
                           "<SOAP-ENC:Array id=\"a\"><item href=\"#1\"/><item href=\"#1\"/>"
                           "<item xsi:nil=\"true\"/></SOAP-ENC:Array>" +
                               nfe1));
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", nfeItems, nfe1)); // dangling
    // The chave of value 2 points at the struct that contains it, a cycle of one step.
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", nfeItems,
                           nfe1 + "<NS2:NFeStruct id=\"2\"><chave href=\"#2\"/></NS2:NFeStruct>"));
    // A longer cycle: array a holds struct 1, whose email leads back to array a.
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", "<return href=\"#a\"/>",
                           "<SOAP-ENC:Array id=\"a\"><item href=\"#1\"/></SOAP-ENC:Array>"
                           "<NS2:NFeStruct id=\"1\"><email href=\"#a\"/></NS2:NFeStruct>"));
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", nfeItems, nfe1 + nfe1)); // same id
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", "<return href=\"#1\">x</return>", nfe1));
    // The address ends in "#1" and an id 1 exists, but the reference is not a local one.
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas",
                           "<return href=\"http://example.invalid/#1\"/>", nfe1));
    QByteArray chain;
    // Elements c0 to c79 each have an id and point to the next, so the return value is reached
    // only after 80 links, at the empty array c80.
    for (int i = 0; i < 80; ++i)
        chain += "<SOAP-ENC:Array id=\"c" + QByteArray::number(i) + "\" href=\"#c" +
                 QByteArray::number(i + 1) + "\"/>";
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", "<return href=\"#c0\"/>",
                           chain + "<SOAP-ENC:Array id=\"c80\"/>"));
    // 500 short items refer to one struct with a 2,048-character text: copied for each reference,
    // it grows to 1,024,000 characters.
    seed(nfe, encodedReply(mde, "ConsultaNotasDestinadas", "<return href=\"#a\"/>",
                           "<SOAP-ENC:Array id=\"a\">" +
                               QByteArray("<item href=\"#2\"/>").repeated(500) +
                               "</SOAP-ENC:Array><NS2:NFeStruct id=\"2\"><chave>" +
                               QByteArray(2048, 'k') + "</chave></NS2:NFeStruct>"));
    seed(targetOf("ISDMCep", "ConsultaCep", MessageKind::Response),
         encodedReply("urn:U_SDM-ISDMCep", "ConsultaCep", "<return href=\"#a\"/>",
                      "<SOAP-ENC:Array id=\"a\" SOAP-ENC:arrayType=\"AWS:CepStruct[1]\">"
                      "<item href=\"#c\"/></SOAP-ENC:Array><AWS:CepStruct id=\"c\" "
                      "xsi:type=\"AWS:CepStruct\"><cep href=\"#s\"/><uf>SP</uf>"
                      "</AWS:CepStruct><SOAP-ENC:string id=\"s\">01001-000</SOAP-ENC:string>"));
    seed(targetOf("ATMWebSvrPortType", "averbaCTe", MessageKind::Response),
         encodedReply("urn:ATMWebSvr", "averbaCTe", "<return href=\"#r\"/>",
                      "<xsd:string id=\"r\">&lt;ok/&gt;&#13;</xsd:string>"));
    const std::size_t consulta = targetOf("IFixture", "Consulta", MessageKind::Response);
    // Item i is used by both Titular and Itens, Peso and Numero are references to plain values,
    // and Extra takes its type from the xsi:type of the element it points to.
    seed(consulta,
         encodedReply("urn:korva:test:service", "Consulta", "<return href=\"#c\"/>",
                      "<t:Conta id=\"c\" xsi:type=\"t:Conta\"><Nome>Ana</Nome>"
                      "<Titular href=\"#i\"/><Itens href=\"#a\"/><Extra href=\"#x\"/>"
                      "<Tags href=\"#g\"/><Numero href=\"#n\"/></t:Conta>"
                      "<SOAP-ENC:Array id=\"a\"><item href=\"#i\"/><item xsi:type=\"o:Item\">"
                      "<Codigo>2</Codigo></item></SOAP-ENC:Array><o:Item id=\"i\">"
                      "<Codigo>1</Codigo><Peso href=\"#p\"/></o:Item>"
                      "<xsd:decimal id=\"p\">1.50</xsd:decimal><xsd:int id=\"n\">4</xsd:int>"
                      "<x id=\"x\" xsi:type=\"xsd:dateTime\">2024-01-01T00:00:00Z</x>"
                      "<t:Tag id=\"g\"><key>k</key></t:Tag>"));
    // Titular refers to the Conta around it, so this is a cycle and a value of the wrong class at
    // once.
    seed(consulta, encodedReply("urn:korva:test:service", "Consulta", "<return href=\"#c\"/>",
                                "<t:Conta id=\"c\"><Titular href=\"#c\"/></t:Conta>"));
    seed(consulta,
         encodedReply("urn:korva:test:service", "Consulta",
                      "<return><t:Nome>q</t:Nome><Numero xsi:type=\"xsd:int\">1</Numero>"
                      "<Titular xsi:type=\"o:Item\"><o:Codigo>c</o:Codigo></Titular></return>",
                      {}));
    seed(eco, encodedReply("urn:korva:test:service", "Eco",
                           "<return><item href=\"#1\"/><item href=\"#2\"/></return>"
                           "<valor href=\"#v\"/>",
                           "<o:Item id=\"1\"><Codigo>1</Codigo></o:Item>"
                           "<o:Item id=\"2\" xsi:type=\"o:Item\"><Peso>2.5</Peso></o:Item>"
                           "<SOAP-ENC:int id=\"v\" xsi:type=\"xsd:int\">7</SOAP-ENC:int>"));
    // A struct in an RPC request, and a reference where none is allowed (document/literal).
    {
        // Written by the runtime rather than by hand: the carriage returns in both texts survive
        // reading only if the writer escapes them.
        fx::messages::IFixture_Consulta request;
        request.Fchave = QStringLiteral("k\r\n");
        request.Fconta = new fx::Conta;
        request.Fconta->setNome(QStringLiteral("linha\rnova"));
        request.Fconta->setTitular(new fx::Item);
        const std::size_t t = targetOf("IFixture", "Consulta", MessageKind::Request);
        seed(t, writeMessage(*targets[t].iface, *targets[t].op, MessageKind::Request, request));
    }
    seed(targetOf("WSTransacional", "execute", MessageKind::Response),
         env +
             "<p:executeResponse xmlns:p=\"http://webservice.pamcard.jee.pamcary.com.br\">"
             "<return href=\"#1\"/></p:executeResponse><return id=\"1\"><fields><key>k</key>"
             "</fields></return>" +
             envEnd);
    seed(1, contaWith("<t:Nome>a&#13;b&#xD;&#10;c</t:Nome><t:Titular href=\"#1\"/>"));
    // Raw and escaped line ends in one text: the parser reduces the raw pair to a single line feed
    // but keeps the referenced carriage returns.
    seed(1, contaWith("<t:Nome>a&#13;b&#xD;&#10;c\r\n</t:Nome>"));

    // The transport-management modules: a load with nested parties, products, decimals,
    // nil enumerations and non-ASCII text; envelopes of the two CTe namespaces, a failed one
    // and an empty page.
    {
        namespace cg = korva::services::WSCargas;
        cg::messages::ICargas_AdicionarCarga request;
        request.FcargaIntegracao = new cg::CargaIntegracao;
        cg::CargaIntegracao& c = *request.FcargaIntegracao;
        c.setNumeroCarga(QStringLiteral("Carga n\u00ba 7"));
        c.setAcondicionamentoCarga(std::nullopt);
        c.setTipoProbe(cg::TipoProbe::Termografo);
        c.setCubagemTotal(new XsDecimal(12345));
        c.setProtocoloCotacao(9007199254740993);
        c.setLacres({QStringLiteral("L1"), QString()});
        c.setDiasRestricaoEntrega({cg::DiaSemana::Domingo, cg::DiaSemana::Sabado});
        auto* p = new cg::Pessoa;
        c.setDestinatario(p);
        cg::ArrayOfProduto produtos;
        auto* pr = new cg::Produto;
        pr->setAltura(new XsDecimal(1));
        pr->setImuno(std::nullopt);
        produtos.append(pr);
        produtos.append(nullptr);
        c.setProdutos(std::move(produtos));
        const std::size_t t = targetOf("ICargas", "AdicionarCarga", MessageKind::Request);
        // Interface and operation come from the same index that seed stores in the prefix, so the
        // fuzzer reads the message with the target that wrote it.
        seed(t, writeMessage(*targets[t].iface, *targets[t].op, MessageKind::Request, request));
    }
    {
        const QByteArray zov = "http://schemas.datacontract.org/2004/07/ZOV.WebService";
        // The default namespace set on the Response element also covers the Result inside it,
        // while z serves the content. The return type is spelled out so that the concatenation
        // becomes a QByteArray here, even where Qt's string builder makes + yield a lazy
        // expression over temporaries.
        auto reply = [&](const char* op, const QByteArray& result) -> QByteArray {
            return env + "<" + op + "Response xmlns=\"http://tempuri.org/\"><" + op +
                   "Result xmlns:z=\"" + zov + "\">" + result + "</" + op + "Result></" + op +
                   "Response>" + envEnd;
        };
        seed(targetOf("ICTe", "BuscarCTePorProtocolo", MessageKind::Response),
             reply("BuscarCTePorProtocolo", "<z:Objeto><x/></z:Objeto><z:Status>true</z:Status>"));
        seed(targetOf("ICTe", "BuscarCTePorChave", MessageKind::Response),
             reply("BuscarCTePorChave", "<z:Objeto xmlns:c=\"http://schemas.datacontract.org/"
                                        "2004/07/Dominio.ObjetosDeValor.Vivazivedo.CTe\">"
                                        "<c:Chave>3519</c:Chave><c:TipoCTE>Normal</c:TipoCTE>"
                                        "</z:Objeto>"));
        seed(targetOf("ICargas", "FecharCarga", MessageKind::Response),
             reply("FecharCarga", "<z:Mensagem>n\u00e3o</z:Mensagem><z:Status>false</z:Status>"));
        seed(targetOf("ICTe", "BuscarProtocoloCTesCanceladosAguardandoConfirmacaoConsulta",
                      MessageKind::Response),
             reply("BuscarProtocoloCTesCanceladosAguardandoConfirmacaoConsulta",
                   "<z:Objeto><z:Itens/><z:NumeroTotalDeRegistro>0</z:NumeroTotalDeRegistro>"
                   "</z:Objeto>"));
    }

    std::printf("%d seeds for %zu targets in %s\n", g_count, targets.size(), argv[1]);
    return 0;
}
