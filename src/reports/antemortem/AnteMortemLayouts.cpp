/*
 * Builds the page layouts of the Ante Mortem report, front and back, as bands filled from tables
 * of positioned rows. A table entry becomes a report element through toElement(), and addRows()
 * and addVerticals() put the results into a band. The band functions of the front page are
 * combined by frontPageLayout() into a page header, one group, a detail, a summary and a page
 * footer, while backPageLayout() puts its whole page into a single detail band. Positions are
 * typed-in millimetres, so a rule, the text beside it and the band's height have to be changed
 * together. Nothing here reads data: fields are named, and the pipeline given at rendering
 * supplies their values.
 */
#include "AnteMortemLayouts.h"

#include <algorithm>
#include <initializer_list>

namespace korva::antemortem {

using report::Band;
using report::Element;
using report::FontStyle;
using report::HAlign;

namespace {

// One row of a layout table: what it is, its text or field, its box in millimetres from
// the left margin and the band's top, its font and its alignment.
enum class Kind {
    Text,    // fixed text
    Field,   // one line of a field
    Wrapped, // a field wrapped at word boundaries
    Memo,    // multi-line text of a field
    PageNo,  // the page number
    // A zero height gives a horizontal rule and a zero width a vertical one; hLine() and vLine()
    // fill the box that way.
    Line,    // from (left, top) over (width, height): one of them is 0
    Box,     // rectangle outline
};

// Translated by the second switch of toElement(). Rules and boxes leave that function earlier, so
// an alignment given to one of them has no effect.
enum class Align {
    Left,
    Centre,
    Right,
    LeftMiddle,   // left, vertically centred
    CentreMiddle, // centred both ways
    RightMiddle,  // right, vertically centred
    Turned,       // rotated 270 degrees, centred across its line (vertically centred)
    TurnedCentre, // rotated 270 degrees, centred both ways
};

// How far a text wider than its box may spread beside it, from and to in mm from the left
// margin like the box: the free paper up to the next rule or text. None by default.
struct Span {
    // Both ends are positions, not distances: toElement() turns them into the room left on either
    // side of the box. A span whose end is not greater than its start, as with the default 0 and
    // 0, gives no room at all.
    double from = 0;
    double to = 0;
};

// Rules are 0.75 pt wide; a text that spreads between two keeps this far from their middles
// (0.17 mm of white paper beside each rule's edge, before the glyphs' own side bearings).
constexpr double kRuleClearance = 0.3;

// The space between two rules (a column of the table) that a text may spread into.
constexpr Span between(double leftRule, double rightRule) {
    // between(30.7, 41.8) gives 31.0 to 41.5. The male count's box runs from 32.8 to 41.0, so a
    // long number may take 1.8 mm on its left and 0.5 mm on its right before it comes near a rule.
    return {leftRule + kRuleClearance, rightRule - kRuleClearance};
}

// The tables fill this struct by position, so a new member belongs at the end with a default
// value; put anywhere else, it would shift the meaning of the existing entries. The members from
// font onwards may be left out, as the rules and boxes do.
struct Row {
    Kind kind;
    // Null for rules, boxes and the page number. The row keeps just the pointer, so the string
    // must live until toElement() has copied it; the tables use literals, which live as long as
    // the program.
    const char16_t* text; // text or field name
    double left;
    double top;
    double width;
    double height;
    FontStyle font = {};
    Align align = Align::Left;
    Span within = {};
    // Needed when code must find the element again after the layout is built: the travel time
    // carries kTravelTimeElement, which frontLayout() in AnteMortemJob.cpp passes to setVisible().
    const char* name = nullptr;
};

FontStyle arial(double size, bool bold = false, bool italic = false, bool underline = false) {
    return FontStyle{QStringLiteral("Arial"), size, bold, italic, underline};
}
FontStyle verdana(double size, bool bold) {
    return FontStyle{QStringLiteral("Verdana"), size, bold, false, false};
}

// These constants hold QStrings and are built when the program or library is loaded. The layout
// functions must therefore not be called from the initialiser of a global in another source file,
// which might run before them.
const FontStyle A7 = arial(7);
const FontStyle A7B = arial(7, true);
const FontStyle A8 = arial(8);
const FontStyle A8B = arial(8, true);
const FontStyle A8BI = arial(8, true, true);
const FontStyle A9 = arial(9);
const FontStyle A9B = arial(9, true);
const FontStyle A10 = arial(10);
const FontStyle A10B = arial(10, true);
const FontStyle A10BU = arial(10, true, false, true);
const FontStyle A10I = arial(10, false, true);
const FontStyle A10BI = arial(10, true, true);
const FontStyle V8B = verdana(8, true);

// The printable width: 210 mm of paper less two margins of 6.35 mm. It is typed in rather than
// computed, so a change to the margins or the paper in a4Portrait() needs a matching change here.
constexpr double kFullWidth = 197.3;

// The first switch picks the kind of element and its box, the second sets the alignment, and the
// room to spread and the name come last. Neither switch has a default case, so a new Kind or Align
// value needs its own case; without one it would yield an empty element or plain left alignment.
Element toElement(const Row& row) {
    // fromUtf16() finds the end of the text by its terminating zero, and a null pointer is
    // replaced by an empty string first, so entries without a text need no case of their own here.
    const QString text = QString::fromUtf16(row.text ? row.text : u"");
    Element e;
    switch (row.kind) {
    case Kind::Text:
        e = Element::label(text, row.left, row.top, row.width, row.height, row.font);
        break;
    case Kind::Field:
        e = Element::dataField(text, row.left, row.top, row.width, row.height, row.font);
        break;
    case Kind::Wrapped:
        e = Element::dataField(text, row.left, row.top, row.width, row.height, row.font);
        // The sole difference from Kind::Field: the same element, but allowed to break into
        // several lines inside its box.
        e.wordWrap = true;
        break;
    case Kind::Memo:
        e = Element::memo(text, row.left, row.top, row.width, row.height, row.font);
        break;
    case Kind::PageNo:
        e = Element::pageNumber(row.left, row.top, row.width, row.height, row.font);
        break;
    case Kind::Line:
        // Returned at once, as for the box below: font, alignment, span and name of the row are
        // not looked at for shapes.
        return Element::line(row.left, row.top, row.width, row.height);
    case Kind::Box:
        return Element::rectangle(row.left, row.top, row.width, row.height);
    }
    // Left changes nothing and so relies on the alignment that the Element factory functions give.
    switch (row.align) {
    case Align::Left:
        break;
    case Align::Centre:
        e.align = HAlign::Centre;
        break;
    case Align::Right:
        e.align = HAlign::Right;
        break;
    case Align::LeftMiddle:
        e.vCentre = true;
        break;
    case Align::CentreMiddle:
        e.align = HAlign::Centre;
        e.vCentre = true;
        break;
    case Align::RightMiddle:
        e.align = HAlign::Right;
        e.vCentre = true;
        break;
    // Unlike TurnedCentre, this leaves the horizontal alignment as it was, so the text is not
    // centred along its own direction. The headings "M - Transp" and "TP - Viag" use it.
    case Align::Turned:
        e.rotation = 270;
        e.vCentre = true;
        break;
    case Align::TurnedCentre:
        e.rotation = 270;
        e.align = HAlign::Centre;
        e.vCentre = true;
        break;
    }
    // Turns the span's two positions into distances from the box's edges. For "Localização:" the
    // span is 0.8 to 16.1 and the box 0.8 to 14.5, which gives no room before it and 1.6 mm after
    // it.
    if (row.within.to > row.within.from) {
        e.roomBefore = std::max(0.0, row.left - row.within.from);
        // The clamp to zero matters where a box already passes the end of its span: PROPRIEDADE_UF
        // ends at 145.0 while its span ends at 144.7, and the -0.3 becomes 0.
        e.roomAfter = std::max(0.0, row.within.to - (row.left + row.width));
    }
    if (row.name)
        e.name = QString::fromLatin1(row.name);
    return e;
}

// Elements enter the band in the order of the table. The list exists only for the duration of the
// call, which is enough because every row is converted before the function returns.
void addRows(Band& band, std::initializer_list<Row> rows) {
    for (const Row& row : rows)
        band.add(toElement(row));
}

Row hLine(double left, double top, double width) {
    return {Kind::Line, nullptr, left, top, width, 0};
}
Row vLine(double left, double top, double height) {
    return {Kind::Line, nullptr, left, top, 0, height};
}

// Vertical rules at the given positions from top over height.
void addVerticals(Band& band, std::initializer_list<double> lefts, double top, double height) {
    // All rules of one call share top and height. Columns that start lower, such as those under a
    // heading that covers two of them, need a call of their own.
    for (double left : lefts)
        band.add(toElement(vLine(left, top, height)));
}

// Both pages share this paper, so the printable area is 197.3 by 284.3 mm. On the front page the
// header (62.4) and the footer (47.6) leave 174.3 mm for the rest: at the bands' set heights, one
// group header and 15 detail rows take 4.2 + 15 x 10.8 = 166.2 mm, and a 16th row would not fit.
report::Layout a4Portrait(const QString& title) {
    report::Layout layout;
    layout.title = title;
    layout.pageSize = QSizeF(210, 297);
    layout.margins = QMarginsF(6.35, 6.35, 6.35, 6.35);
    return layout;
}

// --- front page -----------------------------------------------------------------------

void frontPageHeader(Band& band) {
    // The outer and column rules end exactly at this height, so that they meet the band printed
    // below. A new height must also go into the two frame rules and into both addVerticals()
    // calls.
    band.height = 62.4;
    // clang-format off
    addRows(band, {
        // kind       text or field                                         left   top    width  height font  alignment
        {Kind::Text,  u"MINISTÉRIO DA AGRICULTURA E",                       1.1,   0.5,   51.2,  3.4,   A7B,  Align::CentreMiddle},
        {Kind::Text,  u"PECUÁRIA",                                          1.1,   3.7,   51.3,  3.4,   A7B,  Align::CentreMiddle},
        {Kind::Text,  u"SECRETARIA DE DEFESA",                              1.1,   6.9,   51.3,  3.4,   A7B,  Align::CentreMiddle},
        {Kind::Text,  u"AGROPECUÁRIA",                                      1.1,   10.3,  51.3,  3.4,   A7B,  Align::CentreMiddle},
        {Kind::Text,  u"DEPARTAMENTO DE INSPEÇÃO DE",                       1.1,   13.5,  51.3,  3.4,   A7B,  Align::CentreMiddle},
        {Kind::Text,  u"PRODUTOS DE ORIGEM ANIMAL",                         1.1,   16.9,  51.3,  3.4,   A7B,  Align::CentreMiddle},
        {Kind::Text,  u"FORMULÁRIO DE COMUNICAÇÃO DE ABATE E DE INSPEÇÃO ", 54.0,  7.0,   104.8, 3.4,   A7B,  Align::Centre},
        {Kind::Text,  u"ANTE MORTEM",                                       52.1,  11.3,  106.7, 3.4,   A7B,  Align::Centre},
        {Kind::Text,  u"FORMULÁRIO ANTE",                                   158.2, 3.3,   38.1,  3.4,   A7B,  Align::Centre},
        {Kind::Text,  u"MORTEM",                                            158.2, 7.6,   38.1,  3.4,   A7B,  Align::Centre},
        {Kind::Text,  u"S I F",                                             158.2, 16.0,  38.1,  3.4,   A7B,  Align::Centre},
        {Kind::Field, u"SIF",                                               158.2, 21.9,  38.6,  5.0,   A9B,  Align::CentreMiddle},
        {Kind::Text,  u"Firma:",                                            0.8,   21.1,  7.9,   3.4,   A7B,  Align::Left},
        {Kind::Field, u"EMPRESA",                                           10.0,  21.1,  78.1,  3.4,   A7B,  Align::Left,   {10.0, 158.2 - kRuleClearance}},
        {Kind::Text,  u"Localização:",                                      0.8,   24.8,  13.7,  3.4,   A7B,  Align::Left,   {0.8, 16.4 - kRuleClearance}},
        {Kind::Field, u"LOCALIZACAO",                                       16.4,  24.8,  36.5,  3.4,   A7B,  Align::Left},
        {Kind::Text,  u"Bovinos ( X )",                                     86.8,  24.8,  15.6,  2.9,   A7B,  Align::Left},
        {Kind::Text,  u"Bubalinos (   )",                                   111.1, 24.8,  17.2,  2.9,   A7B,  Align::Left},
        {Kind::Field, u"P_DATA_ABATE",                                      0.8,   29.3,  196.8, 4.2,   A7B,  Align::Centre},
        {Kind::Text,  u"Quantidade",                                        31.5,  35.7,  19.8,  3.7,   A8B,  Align::Centre},
        {Kind::Text,  u"P R O C E D Ê N C I A (1)",                         52.1,  35.7,  95.5,  3.7,   A8B,  Align::Centre},
        {Kind::Text,  u"Nº",                                                0.8,   42.0,  6.3,   4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"Lote",                                              0.8,   51.2,  6.3,   4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"Nº",                                                7.9,   42.0,  22.2,  4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"Curral",                                            7.9,   51.2,  22.2,  4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"MACHOS",                                            34.7,  39.9,  4.8,   21.7,  A8B,  Align::TurnedCentre},
        {Kind::Text,  u"FEMEAS",                                            45.3,  39.9,  4.8,   21.7,  A8B,  Align::TurnedCentre},
        {Kind::Text,  u"Proprietário",                                      52.7,  46.7,  38.7,  4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"Propriedade/Município",                             91.9,  46.7,  48.2,  4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"UF",                                                140.8, 46.7,  4.0,   4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"M - Transp",                                        145.8, 42.0,  3.7,   14.3,  A8B,  Align::Turned},
        {Kind::Text,  u"TP - Viag",                                         152.4, 42.0,  3.7,   16.1,  A8B,  Align::Turned},
        {Kind::Text,  u"GUIA DE TRÂNSITO",                                  159.9, 42.0,  36.3,  4.8,   A8B,  Align::Centre},
        {Kind::Text,  u"ANIMAL (GTA)",                                      159.9, 51.2,  36.3,  4.8,   A8B,  Align::Centre},
    });
    // Vertical rules are cut to end on a horizontal one: the rule at 52.1 starts at 0.5 and runs
    // 20.1 to the line at 20.6, and its next piece starts at 24.8 and runs 3.4 to the line at
    // 28.2. When a horizontal rule moves, the lengths of the verticals that end there change too.
    addRows(band, {
        // frame
        vLine(0, 0, 62.4), vLine(197.1, 0, 62.4), hLine(0, 0, kFullWidth),
        hLine(0, 20.6, kFullWidth), hLine(0, 28.2, kFullWidth), hLine(0, 34.9, kFullWidth),
        // title block
        vLine(52.1, 0.5, 20.1), vLine(158.2, 0, 28.0), hLine(158.7, 14.8, 38.4),
        // company rows
        hLine(52.1, 24.8, 105.9), vLine(52.1, 24.8, 3.4),
        // column headings
        hLine(30.7, 39.1, 114.3),
    });
    // clang-format on
    addVerticals(band, {7.4, 30.7, 52.1, 145.0, 149.5, 158.1}, 34.9, 62.4 - 34.9);
    // These start at 39.1, under the short horizontal rule, and not at 34.9 like the others. The
    // headings "Quantidade" and "P R O C E D Ê N C I A (1)" thus stay undivided above their
    // columns: 30.7 to 52.1 is split at 41.8, and 52.1 to 145.0 at 91.3 and 140.0.
    addVerticals(band, {41.8, 91.3, 140.0}, 39.1, 62.4 - 39.1);
}

void frontGroupHeader(Band& band) {
    // The side rules run the full 4.2 mm and reach the next band, although the lower horizontal
    // rule already lies at 4.0.
    band.height = 4.2;
    // clang-format off
    addRows(band, {
        {Kind::Text,  u"INDICAÇÃO DE PRÉ HABILITAÇÃO (4)", 0.0,   0.5, 196.8, 3.8, A8B, Align::Centre},
        {Kind::Field, u"SIGLA_DESTINO",                    139.2, 0.8, 17.2,  3.2, A8B, Align::Centre},
        hLine(0, 0, kFullWidth), hLine(0, 4.0, kFullWidth), vLine(0, 0, 4.2), vLine(197.1, 0, 4.2),
    });
    // clang-format on
}

// Field names must match the columns of AnteMortemQuery::columns(), from which the front page's
// pipeline is set up. "CA" is fixed text and prints alike on all rows. Hiding the travel time
// blanks that one element; the column's rules are separate elements and stay.
void frontDetail(Band& band) {
    // The vertical rules below have the same length, so those of successive rows join into
    // unbroken lines; a taller band with the old length would show gaps. The band has no
    // horizontal rule of its own: the group header closes the table above, and the summary or the
    // page footer below.
    band.height = 10.8;
    // clang-format off
    addRows(band, {
        // kind         field                  left   top  width height font alignment      spreads within
        {Kind::Field,   u"SEQUENCIA",          0.8,   0.3, 6.3,  4.2,   A7,  Align::Centre, between(0, 7.4)},
        {Kind::Wrapped, u"CURRAL",             7.9,   0.0, 22.5, 8.2,   A7,  Align::Centre, between(7.4, 30.7)},
        {Kind::Field,   u"QUANTIDADE_MACHO",   32.8,  0.3, 8.2,  4.2,   A7,  Align::Right,  between(30.7, 41.8)},
        {Kind::Field,   u"QUANTIDADE_FEMEA",   43.6,  0.0, 7.4,  4.2,   A7,  Align::Right,  between(41.8, 52.1)},
        {Kind::Memo,    u"PECUARISTA",         52.6,  0.0, 37.5, 8.2,   A7,  Align::Left,   between(52.1, 90.5)},
        {Kind::Memo,    u"PROCEDENCIA",        91.8,  0.0, 47.4, 8.2,   A7,  Align::Left,   between(90.5, 140.0)},
        {Kind::Memo,    u"PROPRIEDADE_UF",     140.5, 0.0, 4.5,  8.2,   A7,  Align::Centre, between(140.0, 145.0)},
        {Kind::Text,    u"CA",                 146.0, 0.0, 2.9,  3.2,   A7,  Align::Centre, between(145.0, 149.5)},
        {Kind::Field,   u"TEMPO_VIAGEM",       151.1, 0.0, 6.6,  4.2,   A7,  Align::Left,   between(149.5, 158.2), kTravelTimeElement},
        {Kind::Wrapped, u"ATESTADO_SANITARIO", 159.5, 0.0, 37.1, 10.8,  A7,  Align::Centre, between(158.2, kFullWidth)},
    });
    // clang-format on
    addVerticals(band, {0, 7.4, 30.7, 41.8, 52.1, 90.5, 140.0, 145.0, 149.5, 158.2, kFullWidth}, 0,
                 10.8);
}

// The totals are read from fields of the data like any other value; nothing is added up here. The
// spans of the two subtotals are those of the male and female columns in frontDetail(), so that
// the sums stand under their columns.
void frontSummary(Band& band) {
    band.height = 8.5;
    // Set for this band alone; the other bands keep the default of Band. The rules below have
    // fixed lengths and end at 8.2, whatever height the band takes.
    band.canGrow = true;
    // clang-format off
    addRows(band, {
        // kind       text or field                                left   top  width  height font  alignment     spreads within
        {Kind::Text,  u"SUBTOTAIS =>",                             1.3,   1.9, 27.3,  4.2, A8B,  Align::Right},
        {Kind::Field, u"QUANTIDADE_MACHO_TOTAL",                   32.0,  1.9, 9.0,   3.7, V8B,  Align::Right, between(30.7, 41.8)},
        {Kind::Field, u"QUANTIDADE_FEMEA_TOTAL",                   43.4,  2.1, 7.7,   3.7, V8B,  Align::Right, between(41.8, 52.1)},
        {Kind::Text,  u"TOTAL GERAL PROGRAMADO PARA O ABATE ===>", 56.6,  1.9, 101.1, 4.2, A8BI, Align::Right},
        {Kind::Field, u"QUANTIDADE_TOTAL",                         184.4, 2.1, 11.6,  3.7, V8B,  Align::Right, between(158.2, kFullWidth)},
        hLine(0, 0, kFullWidth), hLine(0, 8.2, kFullWidth),
    });
    // clang-format on
    addVerticals(band, {0, 30.7, 41.8, 52.1, 158.2, kFullWidth}, 0, 8.2);
}

void frontPageFooter(Band& band) {
    // The lowest texts start at 43.1 and are 4.2 high, ending at 47.3, so the band has 0.3 mm to
    // spare. Notes ( 1 ) and ( 4 ) explain the numbers printed in the page header and the group
    // header, and must be renumbered together with them.
    band.height = 47.6;
    // clang-format off
    addRows(band, {
        hLine(0, 0.3, kFullWidth),
        {Kind::Text,   u"  ( 1 )  Dar o nome também da propriedade e do proprietário",                                                            0.8,   2.4,  196.3, 3.7, A8,   Align::Left},
        {Kind::Text,   u"  ( 2 )  Abreviaturas para meio de transporte: Caminhão = CA; Trem = TR; A Pé = AP; Barco ou Chata = BA.",                 0.8,   6.1,  196.3, 3.7, A8,   Align::Left},
        {Kind::Text,   u"  ( 3 )  Tempo total de viagem, desde a saída da propriedade.",                                                          0.8,   10.3, 196.3, 3.7, A8,   Align::Left},
        {Kind::Text,   u"  ( 4 )  Segregar de acordo com a habilitação documental permitida e indicada pela empresa.",                             0.8,   14.6, 154.0, 3.7, A8,   Align::Left},
        {Kind::Text,   u"*A quantidade de linhas por pré-habilitação é flexível, variando de acordo com a quantidade de lotes pré-habilitados", 1.1,   18.5, 154.0, 3.7, A8,   Align::Left},
        hLine(76.5, 42.6, 91.5),
        // kind        text or field                                                    left   top   width height font alignment    spreads within
        {Kind::Text,   u"Data:",                                                        0.0,   42.9, 8.7,  4.2, A10B, Align::Left,   {0.0, 10.1 - kRuleClearance}},
        {Kind::Field,  u"P_DATA_COMUNICACAO",                                           10.1,  43.1, 29.1, 4.2, A10B, Align::Left},
        {Kind::Text,   u"Carimbo e Assinatura (Responsável - Abatedouro Frigorífico)", 76.5,  43.1, 91.5, 4.0, A9,   Align::Centre},
        {Kind::Text,   u"Pag.:",                                                        184.4, 43.1, 7.4,  4.0, A9,   Align::Left,   {184.4, 192.2}},
        // A page number of more than one digit spreads to the right margin, then back
        // towards "Pag.:", keeping a blank's width (0.8 mm) from it.
        {Kind::PageNo, nullptr,                                                         195.0, 43.1, 1.9,  4.0, A9,   Align::Left,   {192.6, kFullWidth}},
    });
    // clang-format on
}

// --- back page ------------------------------------------------------------------------

// Items 2 to 6: a ruled table in a rectangle 187.1 by 35.2 whose left edge is at 0.
struct Item {
    // Measured from the top of the back page's band. It is the one vertical position an item has:
    // addItem() places everything else of the table relative to it, so a table is moved by
    // changing this number alone.
    double top;
    const char16_t* title;
    double titleWidth;
    const char16_t* dateHeading;
    // Applies to the heading alone. The blanks to be filled in below it stay at 61.4 with a width
    // of 30.4 in all the tables.
    double dateLeft;
    double dateWidth;
    const char16_t* destination;
    const char16_t* reason;
    const char16_t* total;
    // The boxes of the total texts all end at 155.6, just left of the rule at 159.3: 86.8 + 68.8
    // for the short texts and 1.9 + 153.7 for the long one of item 6, which needs nearly the whole
    // width.
    double totalLeft;
    double totalWidth;
    Align totalAlign;
};

// clang-format off
const Item kItems[] = {
    // top    title                                                   width  date heading          left  width  destination          reason           total text                                                                   left  width  alignment
    {14.0,  u"( 2 ) ANIMAIS MORTOS EM VIAGEM",                      65.1,  u"Data Necropsia",    58.2, 37.6,  u"Destinação (A)",  u"Motivo",      u"TOTAL MORTOS EM VIAGEM",                                                 86.8, 68.8,  Align::Right},
    {49.3,  u"( 3 ) ANIMAIS MORTOS NOS CURRAIS",                    65.1,  u"Data Necropsia",    58.2, 36.2,  u"Destinação (A)",  u"Motivo",      u"TOTAL MORTOS NOS CURRAIS",                                               86.8, 68.8,  Align::Right},
    {84.5,  u"( 4 ) ANIMAIS REFUGADOS",                             65.1,  u"Data Segregação",   58.2, 37.6,  u"Destinação (B)",  u"Motivo",      u"TOTAL",                                                                  86.8, 68.8,  Align::Right},
    {119.5, u"( 5 ) ANIMAIS DE ABATE DE EMERGÊNCIA",                87.3,  u"Data",              61.4, 30.4,  u"Destinação (C)",  u"Motivo (E)",  u"TOTAL DE EMERGÊNCIAS",                                                   86.8, 68.8,  Align::Right},
    {154.7, u"( 6 ) ANIMAIS PARA EXAME NO CURRAL DE OBSERVAÇÃO",    103.7, u"Data",              61.4, 30.4,  u"Destinação (D)",  u"Motivo",      u"TOTAL DE ANIMAIS RETIDOS (ANIMAIS EXAMINADOS E NÃO LIBERADOS AO ABATE) ", 1.9,  153.7, Align::RightMiddle},
};
// clang-format on

void addItem(Band& band, const Item& item) {
    // Offsets from t divide the table into a title row (0 to 5.5), a heading row (to 11.9), three
    // rows to fill in (to 17.4, 23.0 and 28.3) and the total row (to 35.2). For item 3, with t =
    // 49.3, the headings start at 55.9 and the box ends at 84.5, where item 4 begins. The column
    // rules stop at 28.3 to leave room for the total's text; the one at 159.3 runs on to the
    // bottom and sets off its quantity.
    const double t = item.top;
    // clang-format off
    addRows(band, {
        {Kind::Box,  nullptr,               0,              t,        187.1,           35.2},
        {Kind::Text, item.title,            0.5,            t + 0.3,  item.titleWidth, 5.3, A10B,  Align::LeftMiddle},
        {Kind::Text, u"Categoria",          9.0,            t + 6.6,  19.3,            5.3, A10B,  Align::Centre},
        {Kind::Text, u"Lote",               38.6,           t + 6.6,  19.3,            5.3, A10B,  Align::Centre},
        {Kind::Text, item.dateHeading,      item.dateLeft,  t + 6.6,  item.dateWidth,  5.3, A10B,  Align::Centre},
        {Kind::Text, item.destination,      94.5,           t + 6.6,  26.5,            5.3, A10B,  Align::Centre},
        {Kind::Text, item.reason,           130.4,          t + 6.6,  23.3,            5.3, A10B,  Align::Centre},
        {Kind::Text, u"Quantidade",         161.4,          t + 6.6,  23.3,            5.3, A10B,  Align::Centre},
        {Kind::Text, u"___ / ___ /______",  61.4,           t + 13.0, 30.4,            5.3, A10B,  Align::Centre},
        {Kind::Text, u"___ / ___ /______",  61.4,           t + 18.5, 30.4,            5.3, A10B,  Align::Centre},
        {Kind::Text, u"___ / ___ /______",  61.4,           t + 23.8, 30.4,            5.3, A10B,  Align::Centre},
        {Kind::Text, item.total,            item.totalLeft, t + 29.9, item.totalWidth, 5.3, A10BI, item.totalAlign},
        hLine(0, t + 5.5, 187.1), hLine(0, t + 11.9, 187.1), hLine(0, t + 17.4, 187.1),
        hLine(0, t + 23.0, 187.1), hLine(0, t + 28.3, 187.1),
        vLine(159.3, t + 5.5, 35.2 - 5.5),
    });
    // clang-format on
    addVerticals(band, {37.8, 58.2, 92.6, 123.0}, t + 5.5, 28.3 - 5.5);
}

// Holds fixed texts, rules and boxes but no field, so the data row decides whether the page is
// printed, not what it says.
void backDetail(Band& band) {
    // Fits once into the 284.3 mm between the margins and not twice, so each data row takes a page
    // of its own. The last text ends at 265.4.
    band.height = 266.2;
    // clang-format off
    addRows(band, {
        {Kind::Text, u"INSPEÇÃO \"ANTE MORTEM\"", 0.5,  0.0, 196.0, 4.8, A10BU, Align::Centre},
        {Kind::Text, u"( 1 ) ABATE PROGRAMADO",    0.5,  8.2, 50.5,  3.7, A10B,  Align::Left},
        {Kind::Text, u"( VIDE VERSO )",            50.8, 8.2, 45.0,  3.7, A10,   Align::Left},
    });
    // The five tables fill the band from 14.0 to 189.9, between the heading of item 1, which ends
    // at 11.9, and the box for remarks at 192.4. A further table would need the blocks below moved
    // down and a greater band height.
    for (const Item& item : kItems)
        addItem(band, item);
    // The rule at 159.3 in the box of item 7 continues the line of the quantity column in the
    // tables above. The captions at the foot have the same top as their signature rules and so
    // print directly under them; the left caption is two texts because its second part is in bold
    // italics.
    addRows(band, {
        // kind       text                                                  left   top    width  height font   alignment
        {Kind::Box,  nullptr,                                               0.5,   192.4, 187.1, 25.7},
        {Kind::Text, u"OBSERVAÇÕES",                                        0.5,   192.9, 103.7, 5.3,   A10B,  Align::LeftMiddle},
        hLine(0.5, 198.7, 187.1), hLine(0.5, 204.5, 187.1), hLine(0.5, 210.9, 187.1),
        {Kind::Box,  nullptr,                                               0.5,   220.1, 187.1, 6.9},
        {Kind::Text, u"( 7 ) ANIMAIS DESTINADOS AO ABATE",                  0.5,   221.2, 103.7, 5.3,   A10B,  Align::LeftMiddle},
        vLine(159.3, 220.2, 6.6),
        {Kind::Text, u"INSTRUÇÕES:",                                        0.5,   227.8, 25.4,  3.7,   A7B,   Align::Left},
        {Kind::Text, u"ITEM 7 = (ITEM 1) MENOS: ITEM 2 + ITEM 3 + ITEM 4 + ITEM 5 + ITEM 6",
                                                                            1.9,   231.8, 109.8, 3.2,   A7,    Align::Left},
        {Kind::Text, u"*CONTABILIZAR SOMENTE NOS CASOS EM QUE O(S) ANIMAIL(IS) TENHA SIDO DESTINADO AO ABATE NO MATADOURO SANITÁRIO",
                                                                            1.9,   235.5, 164.6, 3.2,   A7,    Align::Left},
        {Kind::Text, u"(A) Necropsia. (B) Devolução: Informar GTA. (C) Abate imediato / mediato, seguido de destino da carcaça somente se abate no matadouro sanitário",
                                                                            1.9,   238.9, 164.3, 3.2,   A7,    Align::Left},
        {Kind::Text, u"(D) Liberado ou Emergência Mediata ou Retido/Necropsia. (E) informar o motivo de destinação seguido de (matadouro sanitário) somente se abate nesse local.",
                                                                            1.9,   242.6, 176.2, 3.2,   A7,    Align::Left},
        {Kind::Text, u"Eventuais \"sobras de animais\" devem ser descritas no campo \"observações\" com a devida justificativa e nova previsão de abate.",
                                                                            1.9,   246.3, 145.0, 3.2,   A7,    Align::Left},
        hLine(1.9, 257.2, 93.9),
        {Kind::Text, u"Data e hora do início e do final da Inspeção",       1.9,   257.2, 69.1,  5.3,   A10I,  Align::Centre},
        {Kind::Text, u"Ante Mortem*",                                       69.3,  257.2, 26.7,  5.3,   A10BI, Align::Centre},
        hLine(110.6, 257.2, 80.4),
        {Kind::Text, u"Médico Veterinário Oficial",                         110.6, 257.2, 80.4,  5.3,   A10BI, Align::Centre},
        {Kind::Text, u"*conforme horário da 1ª e última ficha de curral",   1.9,   262.2, 56.1,  3.2,   A7,    Align::Left},
    });
    // clang-format on
}

} // namespace

// Builds a fresh layout on each call, so a caller may change its copy, as frontLayout() does when
// it hides the travel times, without affecting later runs.
report::Layout frontPageLayout() {
    report::Layout layout = a4Portrait(QStringLiteral("ppReport1"));
    frontPageHeader(layout.pageHeader);
    report::GroupLevel destination;
    // Grouping follows DESCRICAO_PROCEDENCIA, while the group's header prints SIGLA_DESTINO; the
    // data must supply both columns.
    destination.breakField = QStringLiteral("DESCRICAO_PROCEDENCIA");
    frontGroupHeader(destination.header);
    layout.groups.append(destination);
    frontDetail(layout.detail);
    frontSummary(layout.summary);
    frontPageFooter(layout.pageFooter);
    return layout;
}

// With no page header or footer, the detail band starts at the top margin: the first table, at
// 14.0 in the band, lies 20.35 mm below the edge of the paper.
report::Layout backPageLayout() {
    report::Layout layout = a4Portrait(QStringLiteral("ppReportVerso"));
    backDetail(layout.detail);
    return layout;
}

} // namespace korva::antemortem
