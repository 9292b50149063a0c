#pragma once
// A small report of several pages in both mapped font families, for the output tests and
// the program that writes it in a process of its own.

#include "report/Render.h"

namespace korva::test {

inline report::Layout sampleLayout() {
    using namespace korva::report;
    FontStyle arial{QStringLiteral("Arial"), 9, false, false, false};
    FontStyle arialBold{QStringLiteral("Arial"), 9, true, false, false};
    FontStyle verdanaBold{QStringLiteral("Verdana"), 8, true, false, false};
    Layout l;
    l.title = QStringLiteral("sample");
    l.pageHeader.height = 12;
    l.pageHeader.add(Element::label(QStringLiteral("Sample heading"), 0, 0, 100, 5, arialBold));
    l.pageHeader.add(Element::pageNumber(180, 0, 10, 5, arial, HAlign::Right));
    l.pageHeader.add(Element::hLine(0, 10, 197.3));
    l.detail.height = 20;
    l.detail.add(Element::dataField(QStringLiteral("N"), 0, 0, 20, 5, verdanaBold, HAlign::Right));
    l.detail.add(Element::memo(QStringLiteral("T"), 30, 0, 40, 15, arial));
    l.detail.add(Element::vLine(25, 0, 20));
    l.pageFooter.height = 10;
    l.pageFooter.add(Element::label(QStringLiteral("Página"), 0, 2, 30, 5, arialBold));
    return l;
}

inline report::MemoryPipeline sampleData() {
    QList<QVariantList> rows;
    for (int i = 1; i <= 30; ++i)
        rows.append(
            QVariantList{i, QStringLiteral("Fazenda número %1 do Rio Verde, Ponta Porã").arg(i)});
    return report::MemoryPipeline({QStringLiteral("N"), QStringLiteral("T")}, rows);
}

} // namespace korva::test
