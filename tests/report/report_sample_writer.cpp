// Writes the sample report to the PDF file named by its argument, in a process of its own
// (a fresh hash seed and clock), for the test that the same report gives the same bytes.

#include "SampleReport.h"
#include "report/Output.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: report_sample_writer <file.pdf>\n", stderr);
        return 2;
    }
    try {
        auto data = korva::test::sampleData();
        korva::report::writePdf(korva::report::render(korva::test::sampleLayout(), data),
                                QString::fromLocal8Bit(argv[1]));
    } catch (const korva::report::ReportError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
