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

// A font as the layout names it ("Arial", "Verdana"); render() maps the family to an
// installed one and fails when it cannot.
struct FontSpec {
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const FontSpec&) const = default;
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
    FontSpec font;
    // For rotated text, alignment and vertical centring apply along and across the
    // text's own direction of writing.
    HAlign align = HAlign::Left;
    bool vCentre = false;
    // 0, or 270 (counter-clockwise, so the text reads from top to bottom).
    int rotation = 0;
    // DataField: wrap at word boundaries into the box's height; lines that do not fit
    // are left out.
    bool wordWrap = false;
    // Wrapped text in a band that can grow: the box (and the band) grows to hold all lines.
    bool stretch = false;
    // Text wider than its box is cut at the box's sides. Fields clip; labels do not.
    bool clip = false;
    // Line, Rectangle: the height follows the band's printed height (a growing band).
    bool fullBandHeight = false;
    double penWidth = 0.75; // points; always a real width, never a hairline
    bool visible = true;

    static Element label(const QString& text, double left, double top, double width, double height,
                         const FontSpec& font, HAlign align = HAlign::Left);
    static Element dataField(const QString& field, double left, double top, double width,
                             double height, const FontSpec& font, HAlign align = HAlign::Left);
    static Element memo(const QString& field, double left, double top, double width, double height,
                        const FontSpec& font, HAlign align = HAlign::Left);
    static Element pageNumber(double left, double top, double width, double height,
                              const FontSpec& font, HAlign align = HAlign::Left);
    static Element currentDate(double left, double top, double width, double height,
                               const FontSpec& font, HAlign align = HAlign::Left);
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
