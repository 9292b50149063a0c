#pragma once
// The layout model of a banded report: plain data that a caller builds once and hands to
// render() (Render.h). Nothing here draws or reads data.
//
// Units: page size, margins and element geometry are millimetres; an element's position
// is measured from the left margin and from the top of its band. Pen widths are points.
//
// Bands and when they print (Render.h has the exact algorithm):
//   pageHeader   at the top of every page;
//   groups       a header before the first row of each group and again at the top of a
//                page on which the group continues, a footer after its last row; a group
//                breaks when its field's value differs from the previous row's;
//   detail       once per row, fixed height or growing to fit its stretching texts;
//   summary      once, after the last row (growing like the detail when allowed);
//   pageFooter   at the foot of every page.
//
// Text in its box (every text element: labels, fields, memos, page numbers, dates): no
// character is ever cut off or left out. A text prints whole, at its own size, when it fits
// its box: each line no wider than the box (grown into the room the element gives beside
// it, roomBefore and roomAfter) and, when it wraps, all its lines within the box's height
// (or the band grows, for a stretching text in a band that can grow). When it does not, it
// prints in the largest smaller size, in steps of a tenth of a point, at which it fits, but
// never below kMinimumPointSize; a text that does not fit even then stops the report with
// a ReportError naming the field (or the label's text), never a figure with digits missing.

#include "ReportError.h"

#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QVariant>

namespace korva::report {

enum class ElementKind {
    Label,       // fixed text
    DataField,   // a field of the current row, one line unless wordWrap
    Memo,        // a field of the current row, always wrapped at word boundaries
    Line,        // from (left, top) to (left + width, top + height)
    Rectangle,   // outline only
    PageNumber,  // the current page number, counting from 1
    CurrentDate, // the report's date in the short date format
};

enum class HAlign { Left, Centre, Right };

// The smallest size to which a text is shrunk to fit its box, in points; one floor for
// every text, since legibility is a size on paper, not a share of the size designed. At
// 5 pt the digits of Arial (Liberation Sans) stand 1.25 mm high and its lower case 0.93 mm
// (DejaVu Sans, Verdana's stand-in: 1.36 and 0.97 mm), just above the 0.9 mm x-height that
// the food-labelling rules (EU Regulation 1169/2011, small packages) take as the least a
// reader can be held to read on paper. Below it a figure is no longer read reliably off a
// laser print or its photocopy, so a text that would need less is an error instead.
inline constexpr double kMinimumPointSize = 5.0;

// A font as the layout names it ("Arial", "Verdana"); render() maps the family to an
// installed one and fails when it cannot.
struct FontStyle {
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const FontStyle&) const = default;
};

struct Element {
    ElementKind kind = ElementKind::Label;
    // Optional; lets a caller find the element (Layout::setVisible). Several elements may
    // share a name.
    QString name;
    QString text;  // Label
    QString field; // DataField, Memo
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    FontStyle font;
    // For rotated text, alignment and vertical centring apply along and across the
    // text's own direction of writing.
    HAlign align = HAlign::Left;
    bool vCentre = false;
    // 0, or 270 (counter-clockwise, so the text reads from top to bottom).
    int rotation = 0;
    // DataField: wrap at word boundaries into the box's width; all lines must fit the box's
    // height, at a smaller size if need be (see "Text in its box" above).
    bool wordWrap = false;
    // Wrapped text in a band that can grow: the box (and the band) grows to hold all lines.
    bool stretch = false;
    // Room beside the box, in mm along the writing (for text turned by 270 degrees, before
    // is towards the top of the page), into which a line wider than the box may grow before
    // it is made smaller: free paper up to the next rule or text. A line that fits the box
    // stands in the box; a wider one keeps its alignment (a left-aligned line its start, a
    // right-aligned one its end, a centred one its middle) as far as the room on that side
    // allows, and moves into the room on the other side for the rest.
    double roomBefore = 0;
    double roomAfter = 0;
    // A safeguard of the output devices: a line is cut at its frame's sides if it is ever
    // laid out wider than the frame. Texts are fitted to their frames, so nothing is cut;
    // fields set it, labels do not.
    bool clip = false;
    // Line, Rectangle: the height follows the band's printed height (a growing band).
    bool fullBandHeight = false;
    double penWidth = 0.75; // points; always a real width, never a hairline
    bool visible = true;

    static Element label(const QString& text, double left, double top, double width, double height,
                         const FontStyle& font, HAlign align = HAlign::Left);
    static Element dataField(const QString& field, double left, double top, double width,
                             double height, const FontStyle& font, HAlign align = HAlign::Left);
    static Element memo(const QString& field, double left, double top, double width, double height,
                        const FontStyle& font, HAlign align = HAlign::Left);
    static Element pageNumber(double left, double top, double width, double height,
                              const FontStyle& font, HAlign align = HAlign::Left);
    static Element currentDate(double left, double top, double width, double height,
                               const FontStyle& font, HAlign align = HAlign::Left);
    static Element line(double left, double top, double width, double height);
    static Element hLine(double left, double top, double width) {
        return line(left, top, width, 0);
    }
    static Element vLine(double left, double top, double height) {
        return line(left, top, 0, height);
    }
    static Element rectangle(double left, double top, double width, double height);
};

struct Band {
    double height = 0; // mm
    bool canGrow = false;
    QList<Element> elements; // drawn in this order

    Band& add(const Element& element) {
        elements.append(element);
        return *this;
    }
};

struct GroupLevel {
    QString breakField;
    Band header;
    Band footer;
};

struct Layout {
    QString title; // the PDF's document title
    QSizeF pageSize{210, 297};
    QMarginsF margins{6.35, 6.35, 6.35, 6.35};
    Band pageHeader;
    QList<GroupLevel> groups; // outermost first
    Band detail;
    Band summary;
    Band pageFooter;

    // Shows or hides every element of that name. Throws ReportError when no element has it.
    void setVisible(const QString& name, bool visible);
    // True when an element of that name exists and is visible.
    bool isVisible(const QString& name) const;
    // Every band, in a fixed order (page header, group headers and footers, detail,
    // summary, page footer).
    QList<const Band*> bands() const;
    QList<Band*> bands();
};

// A field value in its default text form: null as empty text, integral numbers without
// decimals, other numbers with up to 15 significant digits and the library's decimal
// separator, no grouping; dates in the library's short date format, date-times likewise
// with the time (hh:mm:ss) only when it is not midnight; texts as they come.
QString displayText(const QVariant& value);

} // namespace korva::report
