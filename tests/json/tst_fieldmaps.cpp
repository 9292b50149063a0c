// The boleto field maps: their sizes after load, the shared empty keys, freeing each entry
// once, and a row turned into JSON by a map.

#include "json/DeDadosParaJSON.h"

#include <QDate>
#include <QJsonObject>
#include <QSqlField>
#include <QSqlRecord>
#include <QTest>

using namespace korva::json;

class tst_FieldMaps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { freeFieldMaps(); }

    void sizesAfterLoad() {
        createFieldMaps();
        QCOMPARE(MapaTitulo->count(), 58);
        QCOMPARE(MapaTipoImpressao->count(), 1);
        QCOMPARE(MapaCedente->count(), 11);
        QCOMPARE(MapaConta->count(), 10);
        QCOMPARE(MapaConvenio->count(), 15);
        QCOMPARE(TDeDadosParaJSON::liveInstances(), 58 + 1 + 11 + 10 + 15);
        // Several title entries share the empty key; a lookup answers all of them.
        QCOMPARE(MapaTitulo->values(QString()).size(), 26);
        QCOMPARE(MapaTitulo->values(QStringLiteral("VALOR")).at(0)->TipoDoCampoJSON(), tpMoney);
        QCOMPARE(MapaConvenio->values(QStringLiteral("Conta")).at(0)->TipoDoCampoJSON(), tpInteger);
        createFieldMaps(); // a second start-up pass builds nothing more
        QCOMPARE(TDeDadosParaJSON::liveInstances(), 95);
    }

    void unloadFreesEachEntryOnce() {
        createFieldMaps();
        freeFieldMaps();
        QVERIFY(!MapaTitulo && !MapaTipoImpressao && !MapaCedente && !MapaConta && !MapaConvenio);
        QCOMPARE(TDeDadosParaJSON::liveInstances(), 0);
        freeFieldMaps(); // nothing left to free
        QCOMPARE(TDeDadosParaJSON::liveInstances(), 0);
    }

    void rowToJsonByMap() {
        createFieldMaps();
        QSqlRecord row;
        auto add = [&row](const char* name, const QVariant& v) {
            QSqlField f(QString::fromLatin1(name), v.metaType());
            f.setValue(v);
            row.append(f);
        };
        add("VALOR", QStringLiteral("1234.5"));
        add("NOME_CLIENTE", QStringLiteral("Frigorífico"));
        add("CEP", QVariant(QMetaType::fromType<QString>()));
        add("TIPO_IMPRESSAO_PLUGBOLETO", 2);
        const QJsonObject titulo = rowToJson(*MapaTitulo, row);
        QCOMPARE(titulo.size(), 3);
        QCOMPARE(titulo.value(u"TituloValor").toDouble(), 1234.5);
        QCOMPARE(titulo.value(u"SacadoNome").toString(), QStringLiteral("Frigorífico"));
        QVERIFY(titulo.value(u"SacadoEnderecoCep").isNull());
        const QJsonObject tipo = rowToJson(*MapaTipoImpressao, row);
        QCOMPARE(tipo.value(u"TipoImpressao").toInteger(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_FieldMaps)
#include "tst_fieldmaps.moc"
