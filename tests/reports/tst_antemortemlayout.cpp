// The Ante Mortem front and back pages, rendered from rows made here and read back from
// the PDF: every text where the form puts it and in its font, the travel-time switch, the
// pages of a long list, and the back page with and without its row; and the demo plant's
// days of 60, 600 and 6,000 lots and a day of extreme values, every figure of every page
// read back equal to the query's, none cut, none over its column's rules.

#include "DbSchema.h"
#include "DemoData.h"
#include "PdfProbe.h"
#include "TestBackends.h"
#include "db/Database.h"
#include "report/Output.h"
#include "reports/antemortem/AnteMortemLayouts.h"
#include "reports/antemortem/AnteMortemQuery.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <utility>

#include <sys/resource.h>

using namespace korva;
using korva::test::PdfProbe;
using korva::test::Placement;

namespace {

// The page margin in mm, used twice over: lefts in the tables below are counted from it, and it is
// also the top of the page header and of the back page. Changing it moves both directions at once.
constexpr double kMargin = 6.35;
// Band tops on the page of the front page: header, first group header, first row, footer.
constexpr double kHeaderTop = kMargin;
// The bands stack without gaps: the group header starts at 6.35 + 62.4 = 68.75 mm and the first
// row at 68.75 + 4.2 = 72.95 mm. Both hold for the first group on a page; later groups are
// computed from these in the tests.
constexpr double kGroupTop = kHeaderTop + 62.4;
constexpr double kFirstRowTop = kGroupTop + 4.2;
// Counted up from the foot of an A4 sheet, not down from the rows: 297 - 6.35 - 47.6 = 243.05 mm.
// The footer therefore stands at the same place however few lots a page has.
constexpr double kFooterTop = 297 - kMargin - 47.6;
// 6.35 + 197.3 = 203.65 mm, which leaves the same 6.35 mm margin on the right of a 210 mm sheet.
constexpr double kFullWidth = 197.3; // between the margins

// L, C and R give a horizontal alignment alone; LV, CV and RV add vertical centring. The two
// Turned values mean rotated text, left or centred along its line and centred across it.
// problemWith() turns them into Qt flags.
enum Align { L, C, R, LV, CV, RV, TurnedV, TurnedCV };

// One text of the form as the form's tables give it, in mm from the left margin and
// the band's top, with the font poppler should report.
struct Expect {
    // UTF-16 text, with the blanks the form itself has: some texts start or end with one, and
    // problemWith() has to cope with that when it looks for a first word.
    const char16_t* text;
    double left;
    // Relative to a band, so one table serves wherever the band falls; the caller supplies the
    // band's top on the page.
    double top;
    double width;
    double height;
    // Must be one of the font names below, since blankWidthMm() also works out family, weight and
    // slant from its spelling.
    const char* font; // base font name
    // In points; the size found in the PDF may differ from it by less than 0.6.
    double size;
    Align align;
};

// These are the names the PDF is expected to report, compared letter for letter. The words Bold
// and Italic in them are also searched for, so a name of another form would be measured in the
// wrong face.
constexpr const char* kBold = "LiberationSans-Bold";
constexpr const char* kRegular = "LiberationSans";
constexpr const char* kItalic = "LiberationSans-Italic";
constexpr const char* kBoldItalic = "LiberationSans-BoldItalic";
// The DejaVu prefix matters: blankWidthMm() picks the DejaVu Sans family by it and takes
// Liberation Sans for the other names.
constexpr const char* kVerdanaBold = "DejaVuSans-Bold";

// clang-format off
const Expect kFrontHeader[] = {
    {u"MINISTÉRIO DA AGRICULTURA E",                       1.1,   0.5,  51.2,  3.4,  kBold, 7, CV},
    {u"PECUÁRIA",                                          1.1,   3.7,  51.3,  3.4,  kBold, 7, CV},
    {u"SECRETARIA DE DEFESA",                              1.1,   6.9,  51.3,  3.4,  kBold, 7, CV},
    {u"AGROPECUÁRIA",                                      1.1,   10.3, 51.3,  3.4,  kBold, 7, CV},
    {u"DEPARTAMENTO DE INSPEÇÃO DE",                       1.1,   13.5, 51.3,  3.4,  kBold, 7, CV},
    {u"PRODUTOS DE ORIGEM ANIMAL",                         1.1,   16.9, 51.3,  3.4,  kBold, 7, CV},
    {u"FORMULÁRIO DE COMUNICAÇÃO DE ABATE E DE INSPEÇÃO ", 54.0,  7.0,  104.8, 3.4,  kBold, 7, C},
    {u"ANTE MORTEM",                                       52.1,  11.3, 106.7, 3.4,  kBold, 7, C},
    {u"FORMULÁRIO ANTE",                                   158.2, 3.3,  38.1,  3.4,  kBold, 7, C},
    {u"MORTEM",                                            158.2, 7.6,  38.1,  3.4,  kBold, 7, C},
    {u"S I F",                                             158.2, 16.0, 38.1,  3.4,  kBold, 7, C},
    {u"4321",                                              158.2, 21.9, 38.6,  5.0,  kBold, 9, CV},
    {u"Firma:",                                            0.8,   21.1, 7.9,   3.4,  kBold, 7, L},
    {u"FRIGORÍFICO MODELO LTDA",                           10.0,  21.1, 78.1,  3.4,  kBold, 7, L},
    {u"Localização:",                                      0.8,   24.8, 13.7,  3.4,  kBold, 7, L},
    {u"DOURADOS/MS",                                       16.4,  24.8, 36.5,  3.4,  kBold, 7, L},
    {u"Bovinos ( X )",                                     86.8,  24.8, 15.6,  2.9,  kBold, 7, L},
    {u"Bubalinos (   )",                                   111.1, 24.8, 17.2,  2.9,  kBold, 7, L},
    {u"Abate previsto para 16/12/2024",                    0.8,   29.3, 196.8, 4.2,  kBold, 7, C},
    {u"Quantidade",                                        31.5,  35.7, 19.8,  3.7,  kBold, 8, C},
    {u"P R O C E D Ê N C I A (1)",                         52.1,  35.7, 95.5,  3.7,  kBold, 8, C},
    {u"Nº",                                                0.8,   42.0, 6.3,   4.8,  kBold, 8, C},
    {u"Lote",                                              0.8,   51.2, 6.3,   4.8,  kBold, 8, C},
    {u"Nº",                                                7.9,   42.0, 22.2,  4.8,  kBold, 8, C},
    {u"Curral",                                            7.9,   51.2, 22.2,  4.8,  kBold, 8, C},
    {u"MACHOS",                                            34.7,  39.9, 4.8,   21.7, kBold, 8, TurnedCV},
    {u"FEMEAS",                                            45.3,  39.9, 4.8,   21.7, kBold, 8, TurnedCV},
    {u"Proprietário",                                      52.7,  46.7, 38.7,  4.8,  kBold, 8, C},
    {u"Propriedade/Município",                             91.9,  46.7, 48.2,  4.8,  kBold, 8, C},
    {u"UF",                                                140.8, 46.7, 4.0,   4.8,  kBold, 8, C},
    {u"M - Transp",                                        145.8, 42.0, 3.7,   14.3, kBold, 8, TurnedV},
    {u"TP - Viag",                                         152.4, 42.0, 3.7,   16.1, kBold, 8, TurnedV},
    {u"GUIA DE TRÂNSITO",                                  159.9, 42.0, 36.3,  4.8,  kBold, 8, C},
    {u"ANIMAL (GTA)",                                      159.9, 51.2, 36.3,  4.8,  kBold, 8, C},
};

// The fixed caption spans the full band while the sigla has a box of its own near the right. "UE"
// is the sigla of the first row of frontRows(), so this table fits the first group and not the
// second.
const Expect kFrontGroupHeader[] = {
    {u"INDICAÇÃO DE PRÉ HABILITAÇÃO (4)", 0.0,   0.5, 196.8, 3.8, kBold, 8, C},
    {u"UE",                               139.2, 0.8, 17.2,  3.2, kBold, 8, C},
};

// The first row of frontRows().
const Expect kFrontDetail[] = {
    {u"7",            0.8,   0.3, 6.3,  4.2,  kRegular, 7, C},
    {u"C-12",         7.9,   0.0, 22.5, 8.2,  kRegular, 7, C},
    {u"15",           32.8,  0.3, 8.2,  4.2,  kRegular, 7, R},
    {u"3",            43.6,  0.0, 7.4,  4.2,  kRegular, 7, R},
    {u"JOÃO SOUZA",   52.6,  0.0, 37.5, 8.2,  kRegular, 7, L},
    {u"FAZENDA BOA VISTA", 91.8, 0.0, 47.4, 8.2, kRegular, 7, L},
    {u"MS",           140.5, 0.0, 4.5,  8.2,  kRegular, 7, C},
    {u"CA",           146.0, 0.0, 2.9,  3.2,  kRegular, 7, C},
    {u"8:45",         151.1, 0.0, 6.6,  4.2,  kRegular, 7, L},
    {u"GTA 77",       159.5, 0.0, 37.1, 10.8, kRegular, 7, C},
};

// 33, 4 and 37 come from the total columns that frontRow() fills in, not from adding up here. They
// do agree with the three lots of frontRows(): 15 + 10 + 8 males and 3 + 0 + 1 females.
const Expect kFrontSummary[] = {
    {u"SUBTOTAIS =>",                             1.3,   1.9, 27.3,  4.2, kBold,        8, R},
    {u"33",                                       32.0,  1.9, 9.0,   3.7, kVerdanaBold, 8, R},
    {u"4",                                        43.4,  2.1, 7.7,   3.7, kVerdanaBold, 8, R},
    {u"TOTAL GERAL PROGRAMADO PARA O ABATE ===>", 56.6,  1.9, 101.1, 4.2, kBoldItalic,  8, R},
    {u"37",                                       184.4, 2.1, 11.6,  3.7, kVerdanaBold, 8, R},
};

// The date is the communication date of frontRow(), and the last entry is the page number of a
// first page. longListRunsOverSeveralPages() picks entries 0 and 8 by index, so a line inserted
// before them changes what that test checks.
const Expect kFrontFooter[] = {
    {u"  ( 1 )  Dar o nome também da propriedade e do proprietário",                                                            0.8, 2.4,  196.3, 3.7, kRegular, 8, L},
    {u"  ( 2 )  Abreviaturas para meio de transporte: Caminhão = CA; Trem = TR; A Pé = AP; Barco ou Chata = BA.",                 0.8, 6.1,  196.3, 3.7, kRegular, 8, L},
    {u"  ( 3 )  Tempo total de viagem, desde a saída da propriedade.",                                                          0.8, 10.3, 196.3, 3.7, kRegular, 8, L},
    {u"  ( 4 )  Segregar de acordo com a habilitação documental permitida e indicada pela empresa.",                             0.8, 14.6, 154.0, 3.7, kRegular, 8, L},
    {u"*A quantidade de linhas por pré-habilitação é flexível, variando de acordo com a quantidade de lotes pré-habilitados", 1.1, 18.5, 154.0, 3.7, kRegular, 8, L},
    {u"Data:",                                                        0.0,   42.9, 8.7,  4.2, kBold,    10, L},
    {u"15/12/2024",                                                   10.1,  43.1, 29.1, 4.2, kBold,    10, L},
    {u"Carimbo e Assinatura (Responsável - Abatedouro Frigorífico)", 76.5,  43.1, 91.5, 4.0, kRegular, 9,  C},
    {u"Pag.:",                                                        184.4, 43.1, 7.4,  4.0, kRegular, 9,  L},
    {u"1",                                                            195.0, 43.1, 1.9,  4.0, kRegular, 9,  L},
};

// The texts that occur once on the back page. Their tops count from the page margin, because the
// whole page is one band; the five repeated boxes come from kBackItems.
const Expect kBackFixed[] = {
    {u"INSPEÇÃO \"ANTE MORTEM\"", 0.5,  0.0, 196.0, 4.8, kBold,    10, C},
    {u"( 1 ) ABATE PROGRAMADO",   0.5,  8.2, 50.5,  3.7, kBold,    10, L},
    {u"( VIDE VERSO )",           50.8, 8.2, 45.0,  3.7, kRegular, 10, L},
    {u"OBSERVAÇÕES",                          0.5, 192.9, 103.7, 5.3, kBold, 10, LV},
    {u"( 7 ) ANIMAIS DESTINADOS AO ABATE",    0.5, 221.2, 103.7, 5.3, kBold, 10, LV},
    {u"INSTRUÇÕES:",                          0.5, 227.8, 25.4,  3.7, kBold, 7,  L},
    {u"ITEM 7 = (ITEM 1) MENOS: ITEM 2 + ITEM 3 + ITEM 4 + ITEM 5 + ITEM 6", 1.9, 231.8, 109.8, 3.2, kRegular, 7, L},
    {u"*CONTABILIZAR SOMENTE NOS CASOS EM QUE O(S) ANIMAIL(IS) TENHA SIDO DESTINADO AO ABATE NO MATADOURO SANITÁRIO", 1.9, 235.5, 164.6, 3.2, kRegular, 7, L},
    {u"(A) Necropsia. (B) Devolução: Informar GTA. (C) Abate imediato / mediato, seguido de destino da carcaça somente se abate no matadouro sanitário", 1.9, 238.9, 164.3, 3.2, kRegular, 7, L},
    {u"(D) Liberado ou Emergência Mediata ou Retido/Necropsia. (E) informar o motivo de destinação seguido de (matadouro sanitário) somente se abate nesse local.", 1.9, 242.6, 176.2, 3.2, kRegular, 7, L},
    {u"Eventuais \"sobras de animais\" devem ser descritas no campo \"observações\" com a devida justificativa e nova previsão de abate.", 1.9, 246.3, 145.0, 3.2, kRegular, 7, L},
    {u"Data e hora do início e do final da Inspeção", 1.9,   257.2, 69.1, 5.3, kItalic,     10, C},
    {u"Ante Mortem*",                                 69.3,  257.2, 26.7, 5.3, kBoldItalic, 10, C},
    {u"Médico Veterinário Oficial",                   110.6, 257.2, 80.4, 5.3, kBoldItalic, 10, C},
    {u"*conforme horário da 1ª e última ficha de curral", 1.9, 262.2, 56.1, 3.2, kRegular, 7, L},
};

// What differs between the five numbered boxes of the back page. Texts and places that are the
// same in each box are written once, in backExpectations().
struct BackItem {
    double top;
    const char16_t* title; double titleWidth;
    const char16_t* date; double dateLeft; double dateWidth;
    const char16_t* destination;
    const char16_t* reason;
    // Has its own left, width and alignment because the last box's caption is much longer: it
    // starts at 1.9 mm and is 153.7 mm wide, where the other four start at 86.8 and are 68.8 wide.
    const char16_t* total; double totalLeft; double totalWidth; Align totalAlign;
};
// The tops are listed rather than computed, since the spacing is uneven: 14.0 to 49.3 is 35.3 mm,
// 84.5 to 119.5 is 35.0 mm.
const BackItem kBackItems[] = {
    {14.0,  u"( 2 ) ANIMAIS MORTOS EM VIAGEM", 65.1, u"Data Necropsia", 58.2, 37.6, u"Destinação (A)", u"Motivo", u"TOTAL MORTOS EM VIAGEM", 86.8, 68.8, R},
    {49.3,  u"( 3 ) ANIMAIS MORTOS NOS CURRAIS", 65.1, u"Data Necropsia", 58.2, 36.2, u"Destinação (A)", u"Motivo", u"TOTAL MORTOS NOS CURRAIS", 86.8, 68.8, R},
    {84.5,  u"( 4 ) ANIMAIS REFUGADOS", 65.1, u"Data Segregação", 58.2, 37.6, u"Destinação (B)", u"Motivo", u"TOTAL", 86.8, 68.8, R},
    {119.5, u"( 5 ) ANIMAIS DE ABATE DE EMERGÊNCIA", 87.3, u"Data", 61.4, 30.4, u"Destinação (C)", u"Motivo (E)", u"TOTAL DE EMERGÊNCIAS", 86.8, 68.8, R},
    {154.7, u"( 6 ) ANIMAIS PARA EXAME NO CURRAL DE OBSERVAÇÃO", 103.7, u"Data", 61.4, 30.4, u"Destinação (D)", u"Motivo", u"TOTAL DE ANIMAIS RETIDOS (ANIMAIS EXAMINADOS E NÃO LIBERADOS AO ABATE) ", 1.9, 153.7, RV},
};
// clang-format on

QList<Expect> backExpectations() {
    // The result holds the 15 fixed texts and 11 for each of the five boxes, 70 in all.
    QList<Expect> all(std::begin(kBackFixed), std::end(kBackFixed));
    for (const BackItem& i : kBackItems) {
        // Offsets below are from the box's own top. For the second box t is 49.3, so its title is
        // expected at 49.6 mm and its column headings at 55.9 mm from the margin.
        const double t = i.top;
        all.append({i.title, 0.5, t + 0.3, i.titleWidth, 5.3, kBold, 10, LV});
        all.append({u"Categoria", 9.0, t + 6.6, 19.3, 5.3, kBold, 10, C});
        all.append({u"Lote", 38.6, t + 6.6, 19.3, 5.3, kBold, 10, C});
        all.append({i.date, i.dateLeft, t + 6.6, i.dateWidth, 5.3, kBold, 10, C});
        all.append({i.destination, 94.5, t + 6.6, 26.5, 5.3, kBold, 10, C});
        all.append({i.reason, 130.4, t + 6.6, 23.3, 5.3, kBold, 10, C});
        all.append({u"Quantidade", 161.4, t + 6.6, 23.3, 5.3, kBold, 10, C});
        // One blank date for each of the three rows to fill in by hand. The rows lie between the
        // rules at 11.9, 17.4, 23.0 and 28.3 mm that the back page test looks for.
        for (double offset : {13.0, 18.5, 23.8})
            all.append({u"___ / ___ /______", 61.4, t + offset, 30.4, 5.3, kBold, 10, C});
        all.append(
            {i.total, i.totalLeft, t + 29.9, i.totalWidth, 5.3, kBoldItalic, 10, i.totalAlign});
    }
    return all;
}

// Measures a blank with the metrics of a PDF device instead of the screen's, so that hinting and
// screen resolution don't enter into it. Nothing is painted; the buffer is there because
// QPdfWriter needs somewhere to write.
double blankWidthMm(const char* font, double size) {
    QBuffer sink;
    QPdfWriter device(&sink);
    // 1440 dots per inch are 20 units to a point, so an 8 point font is 160 units high. The return
    // line undoes this: units times 25.4 / 1440 are mm.
    device.setResolution(1440);
    const QString name = QString::fromLatin1(font);
    QFont f(name.startsWith(QLatin1String("DejaVu")) ? QStringLiteral("DejaVu Sans")
                                                     : QStringLiteral("Liberation Sans"));
    f.setPointSizeF(size);
    f.setBold(name.contains(QLatin1String("Bold")));
    f.setItalic(name.contains(QLatin1String("Italic")));
    return QFontMetricsF(f, &device).horizontalAdvance(u' ') * 25.4 / 1440;
}

// What is wrong with one text on a page whose band starts at bandTop: its place, then
// its font (poppler's runs whose box meets the text's box and start with its first word).
QString problemWith(const PdfProbe& probe, const QList<test::PdfRun>& runs, int page,
                    const Expect& e, double bandTop) {
    // Brings the table's entry into page coordinates. The SIF number, for example, has left 158.2
    // and top 21.9, and in the header band at 6.35 its box starts at 164.55 and 28.25 mm.
    Placement p;
    p.text = QString::fromUtf16(e.text);
    p.box = QRectF(kMargin + e.left, bandTop + e.top, e.width, e.height);
    // Rotation is passed on separately, so that the alignment in the switch can keep its meaning
    // along and across the line for turned and level text alike.
    p.turned = e.align == TurnedV || e.align == TurnedCV;
    // There is no default branch, so a compiler that warns about unhandled enumerators will point
    // here when a value is added to Align. For L, C and R no vertical flag is given.
    switch (e.align) {
    case L:
        p.align = Qt::AlignLeft;
        break;
    case C:
        p.align = Qt::AlignHCenter;
        break;
    case R:
        p.align = Qt::AlignRight;
        break;
    case LV:
        p.align = Qt::AlignLeft | Qt::AlignVCenter;
        break;
    case CV:
        p.align = Qt::AlignHCenter | Qt::AlignVCenter;
        break;
    case RV:
        p.align = Qt::AlignRight | Qt::AlignVCenter;
        break;
    case TurnedV:
        p.align = Qt::AlignLeft | Qt::AlignVCenter;
        break;
    case TurnedCV:
        p.align = Qt::AlignHCenter | Qt::AlignVCenter;
        break;
    }
    // Depends on the font and size, so it is worked out per text. It matters for texts that begin
    // or end with blanks, such as the footnotes, which have two before "( 1 )".
    p.blankMm = blankWidthMm(e.font, e.size);
    // Place comes before font: a text in the wrong place is reported as such and the runs aren't
    // looked at, so one fault gives one message.
    const QString placement = test::checkPlacement(probe, page, p);
    if (!placement.isEmpty())
        return placement;
    // pdftohtml joins neighbouring texts of one font into a run and cuts turned text into
    // letters: a run belongs to the text when it holds the text's first word or is a piece
    // of the text, and lies on the text's box.
    const QString first = p.text.split(u' ', Qt::SkipEmptyParts).first();
    // Fonts of runs that lie on the text but don't match, kept for the message at the end.
    QStringList seen;
    for (const auto& run : runs) {
        const QString runText = run.text.simplified();
        // The first word is taken with empty parts skipped, because "  ( 1 )  Dar ..." would
        // otherwise give an empty one, and every string contains the empty string. The second half
        // accepts the pieces of turned text: "M" belongs to "MACHOS". An empty run is ruled out
        // for the same reason.
        const bool belongs =
            !runText.isEmpty() && (runText.contains(first) || p.text.contains(runText));
        // The run's box is widened by half a millimetre on each side, so small differences in how
        // the tools measure a line don't lose the match, while the same word elsewhere on the page
        // is still ignored.
        if (!belongs || !run.box.adjusted(-0.5, -0.5, 0.5, 0.5).intersects(p.box))
            continue;
        // A joined run carries one font name although part of it may be bold. When the first word
        // is in the bold part, the name is rebuilt: "LiberationSans" becomes
        // "LiberationSans-Bold", and "LiberationSans-Italic" becomes "LiberationSans-BoldItalic".
        // The suffix "Regular" is dropped, as the expected names don't have it.
        QString font = run.font;
        // A bold part of a run in another face of the same family.
        if (run.boldText.contains(first) && !font.contains(QLatin1String("Bold")))
            font = run.font.section(u'-', 0, 0) + QStringLiteral("-Bold") +
                   run.font.section(u'-', 1).remove(QLatin1String("Regular"));
        // One matching run is enough. The tolerance of 0.6 points takes up rounded sizes and still
        // tells 7 from 8 and 8 from 9.
        if (font == QLatin1String(e.font) && std::abs(run.size - e.size) < 0.6)
            return {};
        seen << QStringLiteral("%1 %2").arg(font).arg(run.size);
    }
    // Reached when no run matched. "no run found" means that nothing on the text's box looked like
    // it, as opposed to text found there in another face or size.
    return QStringLiteral("\"%1\" not in %2 %3: %4")
        .arg(p.text, QLatin1String(e.font))
        .arg(e.size)
        .arg(seen.isEmpty() ? QStringLiteral("no run found") : seen.join(QLatin1String(", ")));
}

// Gathers the problems of a whole table instead of stopping at the first, so a shifted band shows
// up as one failure listing its texts. The page's runs are fetched once and shared by the checks.
QStringList problemsWith(const PdfProbe& probe, int page, const QList<Expect>& expected,
                         double bandTop) {
    const QList<test::PdfRun> runs = probe.runs(page);
    QStringList problems;
    for (const Expect& e : expected) {
        const QString problem = problemWith(probe, runs, page, e, bandTop);
        if (!problem.isEmpty())
            problems << problem;
    }
    return problems;
}

// The order must be that of the values in frontRow(), which are matched to these names by position
// alone. Tests that replace a value find its index here by name.
const QStringList kFrontColumns = {QStringLiteral("EMPRESA"),
                                   QStringLiteral("LOCALIZACAO"),
                                   QStringLiteral("SIF"),
                                   QStringLiteral("P_DATA_ABATE"),
                                   QStringLiteral("DESCRICAO_PROCEDENCIA"),
                                   QStringLiteral("SIGLA_DESTINO"),
                                   QStringLiteral("SEQUENCIA"),
                                   QStringLiteral("CURRAL"),
                                   QStringLiteral("QUANTIDADE_MACHO"),
                                   QStringLiteral("QUANTIDADE_FEMEA"),
                                   QStringLiteral("PECUARISTA"),
                                   QStringLiteral("PROCEDENCIA"),
                                   QStringLiteral("PROPRIEDADE_UF"),
                                   QStringLiteral("TEMPO_VIAGEM"),
                                   QStringLiteral("ATESTADO_SANITARIO"),
                                   QStringLiteral("QUANTIDADE_MACHO_TOTAL"),
                                   QStringLiteral("QUANTIDADE_FEMEA_TOTAL"),
                                   QStringLiteral("QUANTIDADE_TOTAL"),
                                   QStringLiteral("P_DATA_COMUNICACAO")};

// The arguments are the values in which the made lots differ; the rest is constant. The totals
// stay 33, 4 and 37 whatever males and females are passed, so they agree with the lots in
// frontRows() but not in manyRows().
QVariantList frontRow(const QString& company, const QString& destination, const QString& sigla,
                      int sequence, const QString& pen, double males, double females,
                      const QString& travel) {
    return {company,
            QStringLiteral("DOURADOS/MS"),
            4321.0,
            QStringLiteral("Abate previsto para 16/12/2024"),
            destination,
            sigla,
            sequence,
            pen,
            males,
            females,
            QStringLiteral("JOÃO SOUZA"),
            QStringLiteral("FAZENDA BOA VISTA"),
            QStringLiteral("MS"),
            travel,
            QStringLiteral("GTA 77"),
            33.0,
            4.0,
            37.0,
            QDateTime(QDate(2024, 12, 15), QTime(0, 0))};
}

// Three lots in two destination groups, totals 33 males and 4 females.
report::MemoryPipeline frontRows() {
    // Lots of one destination stand next to each other, and the second group has two of them. That
    // gives the tests both a change of destination and two neighbouring lots without one.
    const QString firm = QStringLiteral("FRIGORÍFICO MODELO LTDA");
    return report::MemoryPipeline(
        kFrontColumns, {frontRow(firm, QStringLiteral("UNIÃO EUROPEIA"), QStringLiteral("UE"), 7,
                                 QStringLiteral("C-12"), 15, 3, QStringLiteral("8:45")),
                        frontRow(firm, QStringLiteral("LISTA GERAL"), QStringLiteral("LG"), 8,
                                 QStringLiteral("C-13"), 10, 0, QStringLiteral("9:10")),
                        frontRow(firm, QStringLiteral("LISTA GERAL"), QStringLiteral("LG"), 9,
                                 QStringLiteral("C-14"), 8, 1, QStringLiteral("9:20"))});
}

// n lots: the first 12 for one destination, the next 18 for another, the rest a third;
// each lot's company is "EMPRESA <sequence>".
report::MemoryPipeline manyRows(int n) {
    QList<QVariantList> rows;
    for (int i = 1; i <= n; ++i) {
        // With n = 40 the groups get 12, 18 and 10 lots. The long list test repeats the limits 12
        // and 30 to work out the sigla it expects, so both places have to change together.
        const int group = i <= 12 ? 0 : (i <= 30 ? 1 : 2);
        const QString destinations[] = {QStringLiteral("UNIÃO EUROPEIA"),
                                        QStringLiteral("LISTA GERAL"), QStringLiteral("CHINA")};
        const QString siglas[] = {QStringLiteral("UE"), QStringLiteral("LG"), QStringLiteral("CN")};
        // Sequence and company carry the same number, which lets a test tell from the header alone
        // which lot the page header was filled from.
        rows.append(frontRow(QStringLiteral("EMPRESA %1").arg(i), destinations[group],
                             siglas[group], i, QStringLiteral("C-%1").arg(i), 10, 2,
                             QStringLiteral("7:00")));
    }
    return report::MemoryPipeline(kFrontColumns, rows);
}

// The text of the element in a box (page mm), from the words inside it.
QString textIn(const PdfProbe& probe, int page, const QRectF& box) {
    // A word counts when its centre is in the box, so one that sticks out a little still belongs.
    // The words stay in the order the probe gives them; the overload further down sorts them by
    // position.
    QStringList words;
    for (const auto& w : probe.words(page))
        if (box.contains(w.box.center()))
            words << w.text;
    return words.join(u' ');
}

// --- the demo plant's days, read back ---------------------------------------------------

// Processor time used so far by the test and the tools it ran (ms): on a busy machine the
// wall time says little.
qint64 cpuMs() {
    // Children are counted once they have ended and been waited for, which is how the time of the
    // PDF tools gets in. Each of the four parts is cut to whole milliseconds, 2 s and 345,678 µs
    // giving 2345, so the sum may be a few ms low.
    qint64 ms = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        // Zeroed first, so a failing getrusage() adds nothing instead of random numbers.
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            ms += qint64(t.tv_sec) * 1000 + t.tv_usec / 1000;
    }
    return ms;
}

// The front page's table: each column between its rules (mm from the left margin) and the
// field it prints; "CA" is the fixed text of column 8. Wrapped columns may break a value
// over lines (read back with its blanks left out).
struct TableColumn {
    // Name of the query column, or null for the column with the fixed text, which has no value to
    // compare with.
    const char* field;
    double from;
    double to;
    // Decides how strictly problemWithFigure() compares: a column that doesn't wrap must match
    // blanks included, a wrapping one is compared without blanks.
    bool wraps;
};
// Each column ends where the next begins, from 0 to 197.3 mm, so a word whose centre lies in the
// row's band falls into some column and none goes unchecked. The edges are the vertical rules that
// frontPageRules() looks for.
const TableColumn kTable[] = {
    {"SEQUENCIA", 0, 7.4, false},
    {"CURRAL", 7.4, 30.7, true},
    {"QUANTIDADE_MACHO", 30.7, 41.8, false},
    {"QUANTIDADE_FEMEA", 41.8, 52.1, false},
    {"PECUARISTA", 52.1, 90.5, true},
    {"PROCEDENCIA", 90.5, 140.0, true},
    {"PROPRIEDADE_UF", 140.0, 145.0, true},
    {nullptr, 145.0, 149.5, false},
    {"TEMPO_VIAGEM", 149.5, 158.2, false},
    {"ATESTADO_SANITARIO", 158.2, 197.3, true},
};

// The words of a page whose middle lies in a region (page mm), as one text in reading
// order: lines from the top, each from the left, joined by blanks.
QString textIn(const QList<test::PdfWord>& words, const QRectF& region,
               QList<test::PdfWord>* found = nullptr) {
    // Membership goes by the word's centre, so a figure that runs over its column is still
    // collected here in full. That is needed for problemWithColumn(), which then reports it as
    // crossing the rules.
    QList<test::PdfWord> inside;
    for (const auto& w : words)
        if (region.contains(w.box.center()))
            inside << w;
    std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.box.top() - b.box.top()) > 0.5)
            return a.box.top() < b.box.top();
        return a.box.left() < b.box.left();
    });
    QStringList texts;
    for (const auto& w : inside)
        texts << w.text;
    // Replaces what the caller's list held, also when no word was found. The words come with their
    // boxes, for callers that check the position as well as the text.
    if (found)
        *found = inside;
    return texts.join(u' ');
}

// Drops any white space, not just the plain blank. A value broken in the middle of a word, "BOA
// VIS" and "TA" on two lines, then equals "BOA VISTA".
QString withoutBlanks(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            kept += c;
    return kept;
}

// What a value prints as, and for a number, whether the printed text reads back as it.
QString problemWithFigure(const QString& what, const QString& printed, const QVariant& value,
                          bool wraps) {
    // The expected text comes from the same formatting the report uses, so this comparison finds
    // figures cut, lost or put in the wrong place, but not a fault of the formatting itself.
    const QString expected = report::displayText(value);
    const bool same = wraps ? withoutBlanks(printed) == withoutBlanks(expected)
                            : printed == expected.simplified();
    if (!same)
        return QStringLiteral("%1: printed \"%2\", the query gives \"%3\"")
            .arg(what, printed, expected);
    // The formatting is checked here: the printed figure, read as a number, must be exactly the
    // query's value. A decimal comma becomes a point, so "12,5" reads as 12.5, while digits lost
    // to rounding or a grouped "1.234,5" are reported. Null values, and types other than these
    // two, are left to the text comparison.
    const int type = value.metaType().id();
    if (!value.isNull() && (type == QMetaType::LongLong || type == QMetaType::Double)) {
        bool ok = false;
        // Works on a copy, because replace() changes the string it is called on and the printed
        // text is still needed for the message.
        const double read = QString(printed).replace(u',', u'.').toDouble(&ok);
        if (!ok || read != value.toDouble())
            return QStringLiteral("%1: printed \"%2\" does not read as %3")
                .arg(what, printed)
                .arg(value.toDouble(), 0, 'g', 17);
    }
    return {};
}

// Words that cross their column's rules (with 0.05 mm for poppler's rounding).
QString problemWithColumn(const QString& what, const QList<test::PdfWord>& words, double from,
                          double to) {
    // Reports the first offending word. from and to count from the left margin and the word boxes
    // from the sheet's edge, hence kMargin on one side of the comparison and its subtraction in
    // the message.
    for (const auto& w : words)
        if (w.box.left() < kMargin + from - 0.05 || w.box.right() > kMargin + to + 0.05)
            return QStringLiteral("%1: \"%2\" from %3 to %4 mm crosses the rules at %5 and %6")
                .arg(what, w.text)
                .arg(w.box.left() - kMargin, 0, 'f', 2)
                .arg(w.box.right() - kMargin, 0, 'f', 2)
                .arg(from)
                .arg(to);
    return {};
}

// Every printed figure of the front page against the query's rows: each lot's row in
// every column, the header's plant and date, the destinations' siglas, the page numbers,
// the communication date and the totals. Returns the problems found (at most 20).
QStringList readBackFrontPage(const PdfProbe& probe, const QList<QVariantList>& rows) {
    QStringList problems;
    // Looks the index up in the query's own column list, since the rows come from the query and
    // not from kFrontColumns. An unknown name gives -1, which is no valid index, so the names used
    // below have to exist there.
    const auto column = [](const char* name) {
        const auto& columns = antemortem::AnteMortemQuery::columns();
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (columns.at(i).name == QLatin1String(name))
                return i;
        return qsizetype(-1);
    };
    // An empty string means no problem, which lets the checks below pass their result straight in.
    // The limit of 20 keeps a report that is wrong on hundreds of pages readable.
    const auto add = [&problems](int page, const QString& problem) {
        if (!problem.isEmpty() && problems.size() < 20)
            problems << QStringLiteral("page %1: %2").arg(page).arg(problem);
    };
    // Only the left is moved by the margin; top must already be a position on the page, as
    // kHeaderTop + 21.4 is.
    const auto box = [](double left, double top, double width, double height) {
        return QRectF(kMargin + left, top, width, height);
    };
    // Runs on from page to page and isn't reset, so the check covers the order of the lots and not
    // just their presence: one lot missing or printed twice shifts those after it.
    qsizetype next = 0; // the next query row to find printed
    for (int page = 1; page <= probe.pageCount(); ++page) {
        const QList<test::PdfWord>& words = probe.words(page);
        // Each lot's row, found by its fixed "CA" (column 8).
        QList<double> rowTops;
        // The column and the height both matter: "CA" could be part of a name, and the footnotes
        // below kFooterTop mention it too. Inside these limits there is one for each printed lot,
        // so the list gives the number of rows and where they stand.
        for (const auto& w : words)
            if (w.text == QLatin1String("CA") && w.box.center().x() > kMargin + 145.0 &&
                w.box.center().x() < kMargin + 149.5 && w.box.top() > kGroupTop &&
                w.box.top() < kFooterTop)
                rowTops << w.box.top();
        std::sort(rowTops.begin(), rowTops.end());

        // The page header reads the page's first row (the last one on a page of the
        // summary alone).
        const QVariantList& first = rows.at(rowTops.isEmpty() ? rows.size() - 1 : next);
        // The regions start 0.4 or 0.5 mm above the boxes in kFrontHeader, 21.4 instead of 21.9
        // for the SIF number, so that text standing a little high is still inside. The company's
        // region reaches to 158.2 mm, which leaves room for a name longer than its box.
        const struct {
            const char* field;
            QRectF region;
        } headerFields[] = {
            {"SIF", box(158.2, kHeaderTop + 21.4, 38.6, 5.0)},
            {"EMPRESA", box(10.0, kHeaderTop + 20.7, 148.2, 3.3)},
            {"LOCALIZACAO", box(16.4, kHeaderTop + 24.4, 35.7, 3.4)},
            {"P_DATA_ABATE", box(0.8, kHeaderTop + 28.9, 196.8, 4.2)},
        };
        for (const auto& f : headerFields)
            add(page, problemWithFigure(QLatin1String(f.field), textIn(words, f.region),
                                        first.at(column(f.field)), false));

        for (const double top : std::as_const(rowTops)) {
            // One message is enough for surplus rows: the loop stops, and next stays at the number
            // of rows the query gave.
            if (next >= rows.size()) {
                add(page, QStringLiteral("more rows printed than the query has"));
                break;
            }
            const QVariantList& row = rows.at(next);
            QList<test::PdfWord> rowWords; // the row's band, then each column in it
            // The top of "CA" stands for the top of the row. The band starts 0.6 mm above it and
            // is 10.8 mm high, the distance between two rows, so the bands of neighbouring lots
            // meet and don't overlap.
            const QRectF band = box(0, top - 0.6, kFullWidth, 10.8);
            for (const auto& w : words)
                if (band.contains(w.box.center()))
                    rowWords << w;
            for (const TableColumn& c : kTable) {
                QList<test::PdfWord> cell;
                const QString printed =
                    textIn(rowWords, box(c.from, top - 0.6, c.to - c.from, 10.8), &cell);
                // Lots are counted from 1 in messages, and by their place in the query, not by
                // their slaughter sequence.
                const QString what =
                    QStringLiteral("lot %1, %2")
                        .arg(next + 1)
                        .arg(c.field ? QLatin1String(c.field) : QLatin1String("CA"));
                add(page, c.field
                              ? problemWithFigure(what, printed, row.at(column(c.field)), c.wraps)
                              : (printed == QLatin1String("CA")
                                     ? QString()
                                     : QStringLiteral("%1: printed \"%2\"").arg(what, printed)));
                // Done besides the comparison of texts: a figure may read back right and still lie
                // across a rule, on top of the next column.
                add(page, problemWithColumn(what, cell, c.from, c.to));
            }
            ++next;
        }

        // Each destination's header, with the sigla of the lot under it.
        for (const auto& w : words) {
            if (w.text != QLatin1String("INDICAÇÃO"))
                continue;
            // rowTops is sorted, so the first top below the header's is that of the group's first
            // lot on this page.
            const auto below = std::find_if(rowTops.begin(), rowTops.end(),
                                            [&w](double top) { return top > w.box.top(); });
            if (below == rowTops.end()) {
                add(page, QStringLiteral("a destination header with no lot under it"));
                continue;
            }
            // By now next is past the page's last lot, so the index is counted back from there.
            // With lots 0 to 14 on the page, next is 15; a header whose first lot is the
            // thirteenth top has 3 tops from there to the end, and 15 - 3 = 12.
            const qsizetype index = next - (rowTops.end() - below);
            add(page, problemWithFigure(
                          QStringLiteral("sigla over lot %1").arg(index + 1),
                          textIn(words, QRectF(kMargin + 139.2, w.box.top() - 0.5, 17.2, 3.5)),
                          rows.at(index).at(column("SIGLA_DESTINO")), false));
        }

        // The latest lot printed so far, on this page or an earlier one. max() keeps the index
        // valid when nothing has been printed yet, where next - 1 would be -1.
        const QVariantList& last = rows.at(std::max<qsizetype>(0, next - 1));
        // The region starts at 191.8 mm, where the box of "Pag.:" ends (184.4 + 7.4), so numbers
        // of several digits fit in. The number is made a qint64 so that problemWithFigure() also
        // reads it back as a number.
        add(page, problemWithFigure(QStringLiteral("page number"),
                                    textIn(words, box(191.8, kFooterTop + 42.7, 6.0, 4.0)),
                                    QVariant(qint64(page)), false));
        add(page, problemWithFigure(QStringLiteral("P_DATA_COMUNICACAO"),
                                    textIn(words, box(10.1, kFooterTop + 42.7, 29.1, 4.2)),
                                    last.at(column("P_DATA_COMUNICACAO")), false));

        // The caption locates the summary, whose height on the page depends on the number of lots
        // above it. The last page must have it exactly once.
        const QList<QRectF> summary = probe.find(page, QStringLiteral("SUBTOTAIS =>"));
        if (page == probe.pageCount() && summary.size() != 1) {
            add(page, QStringLiteral("no summary on the last page"));
        } else if (!summary.isEmpty()) {
            const double top = summary.first().top() - 0.5;
            // The two totals stand between the same rules as the males and females of the lots,
            // and the grand total between those of the transit guides. None of them may wrap.
            for (const TableColumn& c : {TableColumn{"QUANTIDADE_MACHO_TOTAL", 30.7, 41.8, false},
                                         TableColumn{"QUANTIDADE_FEMEA_TOTAL", 41.8, 52.1, false},
                                         TableColumn{"QUANTIDADE_TOTAL", 158.2, 197.3, false}}) {
                QList<test::PdfWord> cell;
                const QString printed = textIn(words, box(c.from, top, c.to - c.from, 5.0), &cell);
                add(page, problemWithFigure(QLatin1String(c.field), printed,
                                            last.at(column(c.field)), false));
                add(page, problemWithColumn(QLatin1String(c.field), cell, c.from, c.to));
            }
        }
    }
    // Catches lots missing at the end, for which no row was found and so nothing could be compared
    // above.
    if (next != rows.size())
        problems
            << QStringLiteral("%1 lots printed, the query gives %2").arg(next).arg(rows.size());
    return problems;
}

// Makes a day of the demo plant extreme, every change a value the query passes on as it
// is: a lot of 12,345,678 males and one of 987,654 females (eight and six digits, so the
// totals run to eight and seven), returns far beyond a lot's head (a count of six digits
// and a sign), a slaughter sequence of six digits, a travel time of 1234.75 hours, a lot
// with fifteen transit guides and one with pens of six digits that fill the 40 characters
// the query keeps.
void makeExtreme(test::ScratchDatabase& s) {
    // Builds a subselect for the lowest pen entry holding animals of one sex. Lots 1 to 3 are left
    // out, so the big counts don't fall on lot 3, whose returns are raised separately further
    // down.
    const auto firstPenOfSex = [](const char* sex) {
        return QStringLiteral(
                   "(select min(c.id_lote_abate_curral) "
                   "from korva_pec.lote_abate_curral c "
                   "join korva_pec.item_recebimento_gado i "
                   "on i.id_item_recebimento_gado = c.id_item_recebimento_gado "
                   "join korva_pec.especie_gado e on e.id_especie_gado = i.id_especie_gado "
                   "where e.sexo = '%1' and c.id_lote_abate > 3)")
            .arg(QLatin1String(sex));
    };
    s.exec(QStringLiteral("update korva_pec.lote_abate_curral set quantidade = 12345678 "
                          "where id_lote_abate_curral = ") +
           firstPenOfSex("M"));
    s.exec(QStringLiteral("update korva_pec.lote_abate_curral set quantidade = 987654 "
                          "where id_lote_abate_curral = ") +
           firstPenOfSex("F"));
    // Lot 3's returns exceed its head (DemoData.h).
    s.exec(QStringLiteral("update korva_pec.acerto_devolucao set quantidade = 123456 "
                          "where id_acerto in (select a.id_acerto from korva_pec.acerto a "
                          "join korva_pec.lote_abate l "
                          "on l.id_ordem_compra_gado = a.id_ordem_compra_gado "
                          "where l.id_lote_abate = 3)"));
    s.exec(QStringLiteral("update korva_pec.lote_abate set sequencia = 123456 "
                          "where id_lote_abate = 5"));
    s.exec(QStringLiteral("update korva_pec.recebimento_gado set tempo_viagem = 1234.75 "
                          "where id_ordem_compra_gado = (select id_ordem_compra_gado "
                          "from korva_pec.lote_abate where id_lote_abate = 6)"));
    // Adds fourteen guides, numbers 900001 to 900014, to those lot 7 has. They hang on one
    // receipt, the lowest of the lot, and are dated the day before the slaughter day used by the
    // test.
    s.exec(QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 14) "
        "insert into korva_pec.gta (id_gta, id_recebimento_gado, serie, numero, uf, data_emissao) "
        "select 900000 + n.i, i.id_recebimento_gado, 'B', cast(900000 + n.i as text), 'MS', "
        "'2026-12-18' from n, (select min(i.id_recebimento_gado) as id_recebimento_gado "
        "from korva_pec.lote_abate_curral c join korva_pec.item_recebimento_gado i "
        "on i.id_item_recebimento_gado = c.id_item_recebimento_gado "
        "where c.id_lote_abate = 7) i"));
    // The six added pens get a quantity of 0, so the lot's pen list grows while its head count and
    // the totals stay as they were.
    s.exec(QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 6) "
        "insert into korva_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, "
        "id_item_recebimento_gado, id_curral, quantidade) "
        "select 900000 + n.i, 8, c.id_item_recebimento_gado, c.id_curral + n.i, 0 "
        "from n, (select min(id_item_recebimento_gado) as id_item_recebimento_gado, "
        "min(id_curral) as id_curral from korva_pec.lote_abate_curral "
        "where id_lote_abate = 8) c"));
    // Has to follow the insert above: the subselect finds the pens through the lot's entries, and
    // pens added later would keep their short numbers. Pen 12 becomes 100012. The change is to the
    // pen itself, so another lot in the same pen prints the new number too.
    s.exec(QStringLiteral("update korva_pec.curral set numero = 100000 + numero "
                          "where id_curral in (select id_curral from korva_pec.lote_abate_curral "
                          "where id_lote_abate = 8)"));
}

} // namespace

// The tests share one pattern: rows are made or queried, rendered with the front or back page
// layout and written as a PDF, then the file is opened with PdfProbe and its texts, fonts and
// rules are compared with the tables above. They share nothing but the temporary folder and can
// run in any order.
class tst_AnteMortemLayout : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and removes the files with it. Tests use different file
    // names; the data rows of one test may write over each other's file, as each reads its own
    // before the next starts.
    QTemporaryDir m_dir;

    // data isn't const because rendering reads the rows through it. The returned path can be given
    // straight to PdfProbe, as the PDF is complete by then.
    QString write(const report::Layout& layout, report::DataPipeline& data, const QString& name) {
        const QString path = m_dir.filePath(name);
        report::writePdf(report::render(layout, data), path);
        return path;
    }

private Q_SLOTS:
    // Qt Test runs this first and skips the remaining tests if it fails, so they needn't check the
    // folder themselves.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void frontPageTextsStandWhereTheFormPutsThem() {
        auto data = frontRows();
        const PdfProbe probe(
            write(antemortem::frontPageLayout(), data, QStringLiteral("front.pdf")));
        QCOMPARE(probe.pageCount(), 1);
        // The first group has one lot, so the second header starts at 72.95 + 10.8 = 83.75 mm.
        // After its 4.2 mm and two lots the summary starts at 83.75 + 4.2 + 21.6 = 109.55 mm.
        const double secondGroupTop = kFirstRowTop + 10.8;
        const double summaryTop = secondGroupTop + 4.2 + 2 * 10.8;
        QStringList problems;
        problems << problemsWith(
            probe, 1, QList<Expect>(std::begin(kFrontHeader), std::end(kFrontHeader)), kHeaderTop);
        problems << problemsWith(
            probe, 1, QList<Expect>(std::begin(kFrontGroupHeader), std::end(kFrontGroupHeader)),
            kGroupTop);
        problems << problemsWith(probe, 1,
                                 QList<Expect>(std::begin(kFrontDetail), std::end(kFrontDetail)),
                                 kFirstRowTop);
        problems << problemsWith(probe, 1,
                                 QList<Expect>(std::begin(kFrontSummary), std::end(kFrontSummary)),
                                 summaryTop);
        problems << problemsWith(
            probe, 1, QList<Expect>(std::begin(kFrontFooter), std::end(kFrontFooter)), kFooterTop);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // The second destination's header, with its own sigla, before its first lot.
        QCOMPARE(textIn(probe, 1, QRectF(kMargin + 139.2, secondGroupTop, 17.2, 4.2)),
                 QStringLiteral("LG"));
        // Sequence 8 directly under the second header shows that the lot printed there is that
        // group's first one.
        QCOMPARE(textIn(probe, 1, QRectF(kMargin, secondGroupTop + 4.2, 7.4, 4.5)),
                 QStringLiteral("8"));

        QStringList fonts;
        for (const auto& font : probe.fonts()) {
            QVERIFY2(font.embedded, qPrintable(font.name));
            fonts << font.name;
        }
        // Sorted because the order of fonts in a PDF says nothing. The comparison is exact, so a
        // substituted face fails it as an extra name, and a face embedded twice as a repeated one.
        fonts.sort();
        QCOMPARE(fonts,
                 QStringList({QStringLiteral("DejaVuSans-Bold"), QStringLiteral("LiberationSans"),
                              QStringLiteral("LiberationSans-Bold"),
                              QStringLiteral("LiberationSans-BoldItalic")}));
    }

    void frontPageRules() {
        auto data = frontRows();
        const PdfProbe probe(
            write(antemortem::frontPageLayout(), data, QStringLiteral("rules.pdf")));
        // At 200 dots per inch a dot is 0.127 mm, fine enough to tell neighbouring rules apart and
        // to find thin ones.
        const int dpi = 200;
        const QImage page = probe.image(1, dpi);
        const auto x = [](double left) { return kMargin + left; };
        // The ends checked, 0.5 and 196.8, lie a little inside the frame, so the vertical rules at
        // the edges aren't mistaken for part of a horizontal one.
        for (double y : {0.0, 20.6, 28.2, 34.9})
            QVERIFY2(test::horizontalRuleAt(page, dpi, kHeaderTop + y, x(0.5), x(196.8)),
                     qPrintable(QString::number(y)));
        QVERIFY(test::horizontalRuleAt(page, dpi, kHeaderTop + 39.1, x(31), x(144.5)));
        QVERIFY(test::horizontalRuleAt(page, dpi, kHeaderTop + 14.8, x(159), x(196.8)));
        QVERIFY(test::verticalRuleAt(page, dpi, x(52.1), kHeaderTop + 1, kHeaderTop + 20.3));
        QVERIFY(test::verticalRuleAt(page, dpi, x(158.2), kHeaderTop + 0.3, kHeaderTop + 27.7));
        // These six run the full height of the table heading, from the rule at 34.9 down to the
        // group header.
        for (double left : {7.4, 30.7, 52.1, 145.0, 149.5, 158.1})
            QVERIFY2(test::verticalRuleAt(page, dpi, x(left), kHeaderTop + 35.2, kGroupTop),
                     qPrintable(QString::number(left)));
        // These three begin lower, beneath the rule at 39.1 that separates "Quantidade" and the
        // provenance caption from their sub-columns.
        for (double left : {41.8, 91.3, 140.0})
            QVERIFY2(test::verticalRuleAt(page, dpi, x(left), kHeaderTop + 39.4, kGroupTop),
                     qPrintable(QString::number(left)));
        for (double left : {0.0, 7.4, 30.7, 41.8, 52.1, 90.5, 140.0, 145.0, 149.5, 158.2, 197.3})
            QVERIFY2(test::verticalRuleAt(page, dpi, x(left), kFirstRowTop, kFirstRowTop + 10.8),
                     qPrintable(QString::number(left)));
        QVERIFY(test::horizontalRuleAt(page, dpi, kFooterTop + 0.3, x(0.5), x(196.8)));
        // The line for the signature, just above its caption, which starts at 43.1 mm.
        QVERIFY(test::horizontalRuleAt(page, dpi, kFooterTop + 42.6, x(77), x(167.5)));
        // No rule between two lots of one destination (the second and third).
        const double thirdRowTop = kFirstRowTop + 10.8 + 4.2 + 10.8;
        // The pair belongs together: the rule under the first lot, where the destination changes,
        // shows that the check does see a rule at this width, so its absence at 98.75 mm above the
        // third lot means something.
        QVERIFY(test::horizontalRuleAt(page, dpi, kFirstRowTop + 10.8, x(1), x(7)));
        QVERIFY(!test::horizontalRuleAt(page, dpi, thirdRowTop, x(1), x(7)));
    }

    void travelTimeCanBeHidden_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }
    void travelTimeCanBeHidden() {
        QFETCH(bool, hidden);
        report::Layout layout = antemortem::frontPageLayout();
        // The element is found by its name in the layout, as a user's setting would be applied;
        // the layout is a local copy, so the next data row starts from a fresh one.
        layout.setVisible(QString::fromLatin1(antemortem::kTravelTimeElement), !hidden);
        auto data = frontRows();
        const PdfProbe probe(write(layout, data, QStringLiteral("travel.pdf")));
        const QString text = probe.pageText(1);
        // The three travel times of frontRows(). They must all be there or all be gone.
        for (const char* value : {"8:45", "9:10", "9:20"})
            QCOMPARE(text.contains(QLatin1String(value)), !hidden);
        // Hiding the times must leave the neighbouring column as it is, with one fixed text per
        // lot. The heading and the rules of the travel-time column are checked below in both
        // cases, since only the values disappear.
        QCOMPARE(probe.find(1, QStringLiteral("CA")).size(), 3);
        const Expect heading{u"TP - Viag", 152.4, 42.0, 3.7, 16.1, kBold, 8, TurnedV};
        const QString problem = problemWith(probe, probe.runs(1), 1, heading, kHeaderTop);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const int dpi = 200;
        const QImage page = probe.image(1, dpi);
        for (double left : {149.5, 158.2})
            QVERIFY(
                test::verticalRuleAt(page, dpi, kMargin + left, kFirstRowTop, kFirstRowTop + 10.8));
    }

    void longListRunsOverSeveralPages() {
        auto data = manyRows(40);
        const PdfProbe probe(
            write(antemortem::frontPageLayout(), data, QStringLiteral("long.pdf")));
        // There are 243.05 - 68.75 = 174.3 mm between page header and footer. Lots 1 to 12 with
        // their header take 133.8 mm, and a second header with three lots brings that to 170.4, so
        // the first page has room for 15 lots and 40 lots need three pages.
        QCOMPARE(probe.pageCount(), 3);
        for (int page = 1; page <= probe.pageCount(); ++page) {
            // "S I F", "FORMULÁRIO ANTE" and "GUIA DE TRÂNSITO", picked by index from places
            // spread over the header, stand for the rest of it. The company is left out because
            // here it changes with the page and is checked below.
            const QList<Expect> header{kFrontHeader[10], kFrontHeader[8], kFrontHeader[32]};
            QStringList problems = problemsWith(probe, page, header, kHeaderTop);
            problems << problemsWith(probe, page, {kFrontFooter[0], kFrontFooter[8]}, kFooterTop);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
            QCOMPARE(textIn(probe, page, QRectF(kMargin + 195.0, kFooterTop + 43.1, 4, 4)),
                     QString::number(page));
            const bool last = page == probe.pageCount();
            QCOMPARE(probe.find(page, QStringLiteral("SUBTOTAIS =>")).size(), last ? 1 : 0);
            QCOMPARE(
                probe.find(page, QStringLiteral("TOTAL GERAL PROGRAMADO PARA O ABATE ===>")).size(),
                last ? 1 : 0);
            // Every page begins with a destination header: a group that goes on from the
            // previous page repeats its own.
            QVERIFY(
                !probe.find(page, QStringLiteral("INDICAÇÃO DE PRÉ HABILITAÇÃO (4)")).isEmpty());
            const QString firstLot = textIn(probe, page, QRectF(kMargin, kFirstRowTop, 7.4, 4.5));
            QVERIFY2(!firstLot.isEmpty(), "no lot right under the destination header");
            // A text that isn't a number gives 0, for which the company expected below would be
            // "EMPRESA 0", so a misread cell still fails.
            const int sequence = firstLot.toInt();
            const QString sigla = sequence <= 12   ? QStringLiteral("UE")
                                  : sequence <= 30 ? QStringLiteral("LG")
                                                   : QStringLiteral("CN");
            QCOMPARE(textIn(probe, page, QRectF(kMargin + 139.2, kGroupTop, 17.2, 4.2)), sigla);
            // The header's company is that of the page's first lot.
            QCOMPARE(textIn(probe, page, QRectF(kMargin + 10.0, kHeaderTop + 21.1, 42, 3.4)),
                     QStringLiteral("EMPRESA %1").arg(sequence));
        }
        // The second page continues the second destination, which began on the first.
        const int firstOnPage2 = textIn(probe, 2, QRectF(kMargin, kFirstRowTop, 7.4, 4.5)).toInt();
        // Lot 13 is the first of the second destination. With 14 or higher at the top of page 2,
        // at least one lot of the group was printed on page 1, which is what makes the repeated
        // header a continuation.
        QVERIFY2(firstOnPage2 > 13 && firstOnPage2 <= 30,
                 qPrintable(QString::number(firstOnPage2)));
        // Every lot printed once.
        int lots = 0;
        // "GTA 77" is the guide of every made lot and occurs once in its row, so its count is the
        // number of rows printed.
        for (int page = 1; page <= probe.pageCount(); ++page)
            lots += static_cast<int>(probe.find(page, QStringLiteral("GTA 77")).size());
        QCOMPARE(lots, 40);
    }

    // A farmer and a farm named in other scripts, with decomposed accents, emoji and a flag,
    // are found whole in their columns of the PDF's text, composed (NFC): a search for the
    // name finds it.
    void unusualNamesReadBackWholeInTheirColumns() {
        // The accents are separate characters here, "E" followed by U+0301, and the ox lies
        // outside the 16-bit range, so it takes two units of a QString. The farm adds Chinese
        // characters and a flag, which is a pair of regional letters.
        const QString farmer = QStringLiteral("JOSE\u0301 DA SILVA \U0001F402");
        const QString farm =
            QStringLiteral("FRIGORI\u0301FICO 牧場 \U0001F1E7\U0001F1F7 - MARABA\u0301");
        QVariantList row = frontRow(QStringLiteral("FRIGORÍFICO MODELO LTDA"),
                                    QStringLiteral("LISTA GERAL"), QStringLiteral("LG"), 7,
                                    QStringLiteral("C-12"), 15, 3, QStringLiteral("8:45"));
        row[kFrontColumns.indexOf(QStringLiteral("PECUARISTA"))] = farmer;
        row[kFrontColumns.indexOf(QStringLiteral("PROCEDENCIA"))] = farm;
        report::MemoryPipeline data(kFrontColumns, {row});
        const PdfProbe probe(
            write(antemortem::frontPageLayout(), data, QStringLiteral("names.pdf")));
        // The columns wrap the names where they like: blanks are left out of the comparison.
        const auto squeezed = [](QString text) {
            // Applied to both sides, so "E" with U+0301 and the single character "É" compare
            // equal.
            return text.normalized(QString::NormalizationForm_C).remove(u' ');
        };
        // The regions are the columns of kTable, 52.1 to 90.5 and 90.5 to 140.0 mm. A name that
        // ran into the neighbouring column would be missing letters here.
        QCOMPARE(squeezed(textIn(probe, 1, QRectF(kMargin + 52.1, kFirstRowTop, 38.4, 10.8))),
                 squeezed(farmer));
        QCOMPARE(squeezed(textIn(probe, 1, QRectF(kMargin + 90.5, kFirstRowTop, 49.5, 10.8))),
                 squeezed(farm));
    }

    void backPageTextsStandWhereTheFormPutsThem() {
        // The back page prints nothing from its data, but it does need a row to print at all: one
        // row of any column will do. backPageWithoutRowsHasNoTexts() covers the case with none.
        report::MemoryPipeline one({QStringLiteral("X")}, {QVariantList{1}});
        const PdfProbe probe(write(antemortem::backPageLayout(), one, QStringLiteral("back.pdf")));
        QCOMPARE(probe.pageCount(), 1);
        const QStringList problems = problemsWith(probe, 1, backExpectations(), kMargin);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QStringList fonts;
        for (const auto& font : probe.fonts()) {
            QVERIFY2(font.embedded, qPrintable(font.name));
            fonts << font.name;
        }
        fonts.sort();
        // Unlike the front page this one has an italic face and no DejaVu, so the merged document
        // of the job holds more faces than either part.
        QCOMPARE(fonts, QStringList({QStringLiteral("LiberationSans"),
                                     QStringLiteral("LiberationSans-Bold"),
                                     QStringLiteral("LiberationSans-BoldItalic"),
                                     QStringLiteral("LiberationSans-Italic")}));
        const int dpi = 200;
        const QImage page = probe.image(1, dpi);
        for (const BackItem& item : kBackItems) {
            const double top = kMargin + item.top;
            QVERIFY(test::verticalRuleAt(page, dpi, kMargin, top, top + 35.2));
            QVERIFY(test::verticalRuleAt(page, dpi, kMargin + 187.1, top, top + 35.2));
            // The rule left of the quantities starts at 5.5 mm, below the box's title, while the
            // outer ones run the full 35.2 mm.
            QVERIFY(test::verticalRuleAt(page, dpi, kMargin + 159.3, top + 5.5, top + 35.2));
            // Seven rules enclose six strips: the title, the column headings, three rows to fill
            // in, and the total.
            for (double offset : {0.0, 5.5, 11.9, 17.4, 23.0, 28.3, 35.2})
                QVERIFY(test::horizontalRuleAt(page, dpi, top + offset, kMargin + 0.5,
                                               kMargin + 186.6));
        }
        // The lines to write on, directly above the captions for the times of the inspection and
        // for the veterinarian.
        QVERIFY(test::horizontalRuleAt(page, dpi, kMargin + 257.2, kMargin + 2.2, kMargin + 95.5));
        QVERIFY(test::horizontalRuleAt(page, dpi, kMargin + 257.2, kMargin + 111, kMargin + 190.7));
    }

    // The day: at 6,000 lots the totals (115,796 males, 62,911 females) are wider
    // than their boxes. Every figure of every page must read back as the query gives it.
    void everyFigureReadsBackAsTheQueryGivesIt_data() {
        QTest::addColumn<int>("lots");
        QTest::addColumn<bool>("extreme");
        // 60 lots are also the size of the extreme day, so those two rows differ in the changed
        // values alone.
        QTest::newRow("a day of 60 lots") << 60 << false;
        QTest::newRow("a day of 600 lots") << 600 << false;
        QTest::newRow("a day of 6,000 lots") << 6000 << false;
        QTest::newRow("a day of extreme values") << 60 << true;
    }
    void everyFigureReadsBackAsTheQueryGivesIt() {
        QFETCH(int, lots);
        QFETCH(bool, extreme);
        const QDate day(2026, 12, 19);
        QElapsedTimer timer;
        timer.start();
        qint64 cpu = cpuMs();
        // Gives the time since the last call and starts the next span in one step: with cpu at 200
        // and now at 500 it returns 300 and leaves cpu at 500.
        const auto cpuSince = [&cpu] {
            const qint64 now = cpuMs();
            return now - std::exchange(cpu, now);
        };
        test::ScratchDatabase scratch(db::Backend::SQLite);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
        dbtools::installSchema(scratch.db());
        dbtools::generateDemoData(scratch.db(), {20261215, day, 1, lots});
        // Must come after the demo data, whose rows it changes, and before the query that is to
        // see them.
        if (extreme)
            makeExtreme(scratch);
        QList<QVariantList> rows;
        {
            // The database works on the scratch database's handle and gives it back at the end of
            // the block, after the query has been closed. The rows are kept outside, so layout and
            // comparison no longer need either.
            db::Database database(QStringLiteral("tst_antemortemlayout"));
            database.adoptHandle(scratch.db());
            antemortem::AnteMortemQuery query(database);
            query.open({day, 0, antemortem::Ordering::LotNumber, 0});
            rows = query.rows();
            query.close();
            database.releaseHandle();
        }
        QVERIFY(!rows.isEmpty());
        const qint64 dataMs = timer.restart();
        const qint64 dataCpu = cpuSince();

        // Laid out as the job and the preview lay it out, and written as the job writes it.
        QStringList columns;
        // Taken from the query, so names and values are in the same order, as the pipeline needs
        // them to be.
        for (const auto& c : antemortem::AnteMortemQuery::columns())
            columns << c.name;
        report::MemoryPipeline pipeline(columns, rows);
        const report::RenderedDocument doc =
            report::render(antemortem::frontPageLayout(), pipeline);
        const QString path =
            m_dir.filePath(QStringLiteral("day-%1%2.pdf").arg(lots).arg(extreme ? "-extreme" : ""));
        {
            // The block closes the file, and so writes out what is still buffered, before the
            // probe opens it below.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(report::pdfBytes(doc));
        }
        const qint64 layoutMs = timer.restart();
        const qint64 layoutCpu = cpuSince();

        // What every device draws: each line whole within its frame, none cut, none under
        // the legible minimum.
        int smaller = 0;
        // Checks the drawing operations themselves, before any PDF is involved. A clipped text, or
        // one wider than its frame by more than 0.01, fails with the text in the message.
        for (const auto& page : doc.pages)
            for (const auto& op : page.ops) {
                if (op.kind != report::DrawOp::Kind::Text)
                    continue;
                QVERIFY2(!op.clip && op.advance <= op.right - op.left + 0.01, qPrintable(op.text));
                QVERIFY2(op.font.pointSize >= report::kMinimumPointSize, qPrintable(op.text));
                // 7 points is the size of the lots' texts in kFrontDetail, so anything below it
                // was shrunk to fit.
                smaller += op.font.pointSize < 7 ? 1 : 0;
            }

        const PdfProbe probe(path);
        QCOMPARE(probe.pageCount(), doc.pages.size());
        const QStringList problems = readBackFrontPage(probe, rows);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // Guards the test itself: if nothing had to shrink, the extreme values would no longer be
        // extreme enough to try the fitting.
        if (extreme)
            QVERIFY2(smaller > 0, "nothing of the extreme day was made smaller");
        // The last span is measured while the arguments are evaluated, so it covers the checks of
        // the drawing operations as well as the reading back.
        qInfo("%d lots, %d rows, %d pages; processor (wall) ms: data %lld (%lld), layout and PDF "
              "%lld (%lld), read back %lld (%lld)",
              lots, int(rows.size()), probe.pageCount(), dataCpu, dataMs, layoutCpu, layoutMs,
              cpuSince(), timer.elapsed());
    }

    // A total past what its column holds at the legible minimum stops the report with an
    // error that names the field, instead of a figure with digits cut off.
    void aFigureThatFitsNowhereStopsTheReportNamingItsField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        // Ten digits in a column 11.1 mm wide. The extreme day's eight-digit total must still fit
        // there by shrinking, so the two tests close in on the limit from both sides; likewise
        // seven digits of sequence here against six there.
        QTest::newRow("males in all lots") << "QUANTIDADE_MACHO_TOTAL" << QVariant(1234567890.0);
        QTest::newRow("females in all lots") << "QUANTIDADE_FEMEA_TOTAL" << QVariant(123456789.0);
        QTest::newRow("a lot's males") << "QUANTIDADE_MACHO" << QVariant(12345678901.0);
        QTest::newRow("a slaughter sequence") << "SEQUENCIA" << QVariant(1234567);
        QTest::newRow("a lot's transit guides")
            << "ATESTADO_SANITARIO"
            << QVariant(QStringList(60, QStringLiteral("A-123456")).join(QLatin1String(", ")));
    }
    void aFigureThatFitsNowhereStopsTheReportNamingItsField() {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QVariantList row = frontRow(QStringLiteral("FRIGORÍFICO MODELO LTDA"),
                                    QStringLiteral("LISTA GERAL"), QStringLiteral("LG"), 7,
                                    QStringLiteral("C-12"), 15, 3, QStringLiteral("8:45"));
        // Replaces one value of an otherwise ordinary row, so the error can have no other cause.
        row[kFrontColumns.indexOf(field)] = value;
        report::MemoryPipeline data(kFrontColumns, {row});
        try {
            report::render(antemortem::frontPageLayout(), data);
            // QFAIL returns from the test, so the error's text is examined only when rendering did
            // throw. An exception of another type isn't caught here and fails the test too.
            QFAIL("the report was laid out");
        } catch (const report::ReportError& e) {
            QVERIFY2(e.message().contains(field), qPrintable(e.message()));
            // The first 20 characters are enough to recognise the value, and the list of 60
            // guides, 598 characters long, needn't be quoted whole.
            QVERIFY2(e.message().contains(report::displayText(value).left(20)),
                     qPrintable(e.message()));
        }
    }

    void backPageWithoutRowsHasNoTexts() {
        report::MemoryPipeline none({QStringLiteral("X")}, {});
        const PdfProbe probe(
            write(antemortem::backPageLayout(), none, QStringLiteral("back-empty.pdf")));
        // Without rows there is still a page, just an empty one, so the document stays valid.
        QCOMPARE(probe.pageCount(), 1);
        QCOMPARE(probe.pageText(1), QString());
    }
};

// Starts a Qt application object before the tests, which fonts and their metrics need. The moc
// file is included because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(tst_AnteMortemLayout)
#include "tst_antemortemlayout.moc"
