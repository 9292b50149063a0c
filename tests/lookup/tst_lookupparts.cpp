// What the three lookup dialogs share: the grid's row indicator marks the current row, as
// the suite's grids do, and follows it.

#include <TestBackends.h>
#include <WhenModal.h>

#include <db/Database.h>
#include <db/Query.h>
#include <lookup/PesquisaGlobal.h>
#include <lookup/PesquisaGlobal2.h>
#include <lookup/PesquisaGlobal5.h>

#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

using korva::db::Backend;
using korva::lookup::pgWordSearch;

namespace {

// Picks the dialog a data row builds. It stands outside the test class so that Q_DECLARE_METATYPE
// can name it before the slots use it as a column type.
enum class Lookup { First, Second, Fifth };

const QString kSql = QStringLiteral("select codigo as \"Código\", razao as \"Razão Social\" "
                                    "from empresa_teste order by codigo");

// The dark pixels of each row's section of the row indicator.
QList<int> darkPixelsPerRow(QTableView* grid) {
    // The row indicator is the grid's vertical header, so its viewport is painted into an image
    // and the pixels are counted there, row by row.
    QHeaderView* rows = grid->verticalHeader();
    const QImage image = rows->viewport()->grab().toImage();
    QList<int> counts;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const int top = rows->sectionViewportPosition(row);
        int dark = 0;
        // The second bound stops at the image's lower edge, because the section of a row that is
        // only partly in view runs on below the picture. A gray value under 80 counts as dark.
        for (int y = top; y < top + rows->sectionSize(row) && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 80)
                    ++dark;
        counts << dark;
    }
    return counts;
}

} // namespace

Q_DECLARE_METATYPE(Lookup)

class tst_LookupParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowIndicatorMarksTheCurrentRow_data() {
        QTest::addColumn<Lookup>("which");
        QTest::newRow("TF_PesquisaGlobal") << Lookup::First;
        QTest::newRow("TF_PesquisaGlobal2") << Lookup::Second;
        QTest::newRow("TF_PesquisaGlobal5") << Lookup::Fifth;
    }
    void rowIndicatorMarksTheCurrentRow() {
        QFETCH(Lookup, which);
        korva::test::ScratchDatabase s(Backend::SQLite);
        QVERIFY2(s.isValid(), qPrintable(s.errorString()));
        s.exec(QStringLiteral("create table empresa_teste (codigo integer, razao varchar(80))"));
        s.exec(QStringLiteral("insert into empresa_teste values (1, 'FRIGORÍFICO BOA VISTA'), "
                              "(2, 'FRIGORÍFICO BOM JESUS'), (3, 'AÇOUGUE CENTRAL')"));
        korva::db::Database db;
        db.adoptHandle(s.db());

        // Owns the dialog until the test returns. `open` holds only a bare pointer to it and hides
        // that the three Open calls take different arguments.
        std::unique_ptr<QDialog> dialog;
        std::function<QVariant()> open;
        switch (which) {
        case Lookup::First: {
            auto* d = new korva::lookup::TF_PesquisaGlobal;
            // This dialog gets its statement through its query before Open; the other two receive
            // it as an argument.
            d->query().setSql(kSql);
            open = [d] { return d->Open(); };
            dialog.reset(d);
            break;
        }
        case Lookup::Second: {
            auto* d = new korva::lookup::TF_PesquisaGlobal2;
            open = [d] { return d->Open(kSql, 1, 2, 1, pgWordSearch); };
            dialog.reset(d);
            break;
        }
        case Lookup::Fifth: {
            auto* d = new korva::lookup::TF_PesquisaGlobal5;
            open = [d] { return d->Open(kSql, 1, 2, 1, pgWordSearch, QString()); };
            dialog.reset(d);
            break;
        }
        }
        QList<int> atFirst;
        QList<int> atThird;
        // Set up before open(), which returns only once the dialog is closed; the steps therefore
        // run inside that call and hand their counts out through the captured lists.
        const korva::test::WhenModal driver(
            korva::test::WhenModal::is(dialog.get()), [&](QWidget* d) {
                auto* grid = d->findChild<QTableView*>(QStringLiteral("DBGrid1"));
                QAbstractItemModel* m = grid->model();
                grid->setCurrentIndex(m->index(0, 1));
                atFirst = darkPixelsPerRow(grid);
                grid->setCurrentIndex(m->index(2, 1));
                atThird = darkPixelsPerRow(grid);
                static_cast<QDialog*>(d)->reject();
            });
        open();
        // Checked first: had the steps not run, both lists would be empty. The size check then
        // guards the indexing below it.
        QVERIFY(driver.ran);
        QCOMPARE(atFirst.size(), 3);
        // The marked row needs more than 4 dark pixels and the others exactly none, so a mark
        // drawn on each row would fail.
        QVERIFY2(atFirst[0] > 4 && atFirst[1] == 0 && atFirst[2] == 0,
                 qPrintable(QStringLiteral("dark pixels per row: %1, %2, %3")
                                .arg(atFirst[0])
                                .arg(atFirst[1])
                                .arg(atFirst[2])));
        // Row 0 has to fall back to zero, which shows that the old mark is erased and not just a
        // second one added.
        QVERIFY2(atThird[0] == 0 && atThird[1] == 0 && atThird[2] > 4,
                 qPrintable(QStringLiteral("after moving: %1, %2, %3")
                                .arg(atThird[0])
                                .arg(atThird[1])
                                .arg(atThird[2])));
    }
};

QTEST_MAIN(tst_LookupParts)
#include "tst_lookupparts.moc"
