/*
 * Builds the elements of a report layout, finds them by name to show or hide them, and turns field
 * values into printable text. The factories start from a default Element, so whatever a caller
 * does not pass keeps the struct's default. Both name lookups walk the list that bands() builds,
 * so a band left out of it could be neither found nor hidden. displayText() does not touch the
 * model; its result depends on the value and the platform's format settings.
 */
#include "Layout.h"

#include "platform/FormatSettings.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace korva::report {

namespace {

Element textElement(ElementKind kind, double left, double top, double width, double height,
                    const FontStyle& font, HAlign align) {
    Element e;
    e.kind = kind;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = height;
    e.font = font;
    e.align = align;
    return e;
}

} // namespace

Element Element::label(const QString& text, double left, double top, double width, double height,
                       const FontStyle& font, HAlign align) {
    Element e = textElement(ElementKind::Label, left, top, width, height, font, align);
    e.text = text;
    return e;
}

Element Element::dataField(const QString& field, double left, double top, double width,
                           double height, const FontStyle& font, HAlign align) {
    Element e = textElement(ElementKind::DataField, left, top, width, height, font, align);
    e.field = field;
    e.clip = true;
    return e;
}

Element Element::memo(const QString& field, double left, double top, double width, double height,
                      const FontStyle& font, HAlign align) {
    Element e = textElement(ElementKind::Memo, left, top, width, height, font, align);
    e.field = field;
    e.wordWrap = true;
    e.clip = true;
    return e;
}

Element Element::pageNumber(double left, double top, double width, double height,
                            const FontStyle& font, HAlign align) {
    // No text or field is set, since the page number is not known while the layout is built.
    return textElement(ElementKind::PageNumber, left, top, width, height, font, align);
}

Element Element::currentDate(double left, double top, double width, double height,
                             const FontStyle& font, HAlign align) {
    return textElement(ElementKind::CurrentDate, left, top, width, height, font, align);
}

Element Element::line(double left, double top, double width, double height) {
    Element e;
    e.kind = ElementKind::Line;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = height;
    return e;
}

Element Element::rectangle(double left, double top, double width, double height) {
    // Takes over line()'s geometry, so the kind has to be overwritten afterwards.
    Element e = line(left, top, width, height);
    e.kind = ElementKind::Rectangle;
    return e;
}

// The pointers lead into this Layout: adding or removing groups, or destroying the Layout, leaves
// them dangling. Two groups give eight bands, the four fixed ones and a header and footer for each
// group.
QList<const Band*> Layout::bands() const {
    QList<const Band*> all{&pageHeader};
    for (const GroupLevel& g : groups)
        all << &g.header << &g.footer;
    all << &detail << &summary << &pageFooter;
    return all;
}

QList<Band*> Layout::bands() {
    QList<Band*> all{&pageHeader};
    // Iterating by non-const reference detaches the shared list first, so the pointers reach this
    // layout's own groups and not those of a copy.
    for (GroupLevel& g : groups)
        all << &g.header << &g.footer;
    all << &detail << &summary << &pageFooter;
    return all;
}

void Layout::setVisible(const QString& name, bool visible) {
    bool found = false;
    for (Band* band : bands()) {
        // No stop at the first match, because elements may share a name and must change together.
        for (Element& e : band->elements) {
            if (e.name == name) {
                e.visible = visible;
                found = true;
            }
        }
    }
    if (!found)
        throw ReportError(
            QStringLiteral("O leiaute do relatório não tem o elemento \"%1\".").arg(name));
}

// The first match in bands() order decides; an unknown name gives false here, where setVisible()
// throws.
bool Layout::isVisible(const QString& name) const {
    for (const Band* band : bands())
        for (const Element& e : band->elements)
            if (e.name == name)
                return e.visible;
    return false;
}

QString displayText(const QVariant& value) {
    // Must precede the switch: a null that still carries the type double would otherwise print as
    // 0.
    if (value.isNull() || !value.isValid())
        return {};
    const auto& settings = platform::formatSettings();
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        // The bound keeps the cast within qint64's range. 3.0 prints as 3, while 1e15 falls
        // through and prints as 1e+15.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
            return QString::number(static_cast<qint64>(v));
        // Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. QString::number
        // writes a point whatever the locale, hence the replacement below.
        QString text = QString::number(v, 'g', 15);
        text.replace(u'.', settings.decimalSeparator);
        return text;
    }
    case QMetaType::QDate:
        return value.toDate().toString(settings.shortDateFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        const QString date = dt.date().toString(settings.shortDateFormat);
        if (dt.time() == QTime(0, 0))
            return date;
        return date + u' ' + dt.time().toString(QStringLiteral("hh:mm:ss"));
    }
    default:
        return value.toString();
    }
}

} // namespace korva::report
