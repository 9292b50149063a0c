#pragma once
// The printer and print dialog of the library. Qt's print support lives in the print
// module (libkorva_print.so, beside the plug-in), loaded with dlopen by the first Printer
// or print dialog and kept for the life of the process, so that loading the plug-in or
// starting a program does not bring it in. A module that is missing or cannot be loaded is
// a ReportError in Portuguese at that print, and is looked for again at the next one.

#include <QString>

class QPagedPaintDevice;
class QPrintDialog;
class QPrinter;
class QWidget;

struct korva_print_api;

namespace korva::report {

// The print module's table; loads the module on first use. Throws ReportError.
const korva_print_api& printSupport();

class Printer {
public:
    enum class Range { All, Selection, Pages, Current };
    enum DialogOption { PageRangeOption = 1, CurrentPageOption = 2, PrintToFileOption = 4 };

    // A printer at high resolution. Throws ReportError when the print module is missing.
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // The Qt printer, for print() (Output.h) and for callers that set it up themselves.
    QPrinter& qprinter() { return *m_printer; }
    // The printer as a paint device: page size, orientation and layout.
    QPagedPaintDevice& device();

    void setDocName(const QString& name);
    void setFromTo(int from, int to);
    void setDuplexNone();

    // Runs the print dialog modally with the given DialogOption bits (and page bounds when
    // maxPage > 0); true when the clerk accepted it.
    bool execDialog(QWidget* parent, int options, int minPage = 0, int maxPage = 0);

    // What was chosen to print.
    Range range() const;
    int fromPage() const;
    int toPage() const;

private:
    const korva_print_api& m_api;
    QPrinter* m_printer;
};

// A print dialog named `objectName` with a printer of its own, freed with the dialog, a child
// of `parent`, with the given Printer::DialogOption bits. Throws ReportError.
QPrintDialog* newPrintDialog(QWidget* parent, int options, const QString& objectName);
// Runs a print dialog modally; QDialog's result. Throws ReportError.
int execPrintDialog(QPrintDialog* dialog);

} // namespace korva::report
