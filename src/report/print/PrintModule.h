#pragma once
// The entry point of the print module, libkorva_print.so: Qt's print support (QPrinter,
// QPrintDialog and the libraries behind them) is linked by that module alone, loaded with
// dlopen by the first print (Printer.h), so that neither the plug-in nor the programs bring
// it in when they start. The module hands out the few printer calls the library makes, as
// one table; painting stays with the caller, on the printer's QPagedPaintDevice.

class QPagedPaintDevice;
class QPrintDialog;
class QPrinter;
class QString;
class QWidget;

extern "C" {

struct korva_print_api {
    // A printer at high resolution; freed with deletePrinter.
    QPrinter* (*newPrinter)();
    void (*deletePrinter)(QPrinter* printer);
    // The printer as a paint device (page size, orientation, layout, new pages).
    QPagedPaintDevice* (*device)(QPrinter* printer);
    void (*docName)(const QPrinter& printer, QString* name);
    void (*setDocName)(QPrinter& printer, const QString& name);
    void (*setFromTo)(QPrinter& printer, int from, int to);
    void (*setFullPage)(QPrinter& printer, bool fullPage);
    void (*setResolution)(QPrinter& printer, int dpi);
    void (*setDuplexNone)(QPrinter& printer);
    // What the clerk chose to print: a KORVA_PRINT_RANGE_* value and the page range.
    int (*printRange)(const QPrinter& printer);
    int (*fromPage)(const QPrinter& printer);
    int (*toPage)(const QPrinter& printer);
    // Runs the print dialog over the printer, modally; true when accepted. `options` is a
    // set of KORVA_PRINT_DIALOG_* bits; the page bounds are set when maxPage > 0.
    bool (*execDialog)(QPrinter& printer, QWidget* parent, int options, int minPage, int maxPage);
    // A print dialog named `objectName` with a printer of its own (freed with the dialog), a
    // child of `parent`.
    QPrintDialog* (*newDialog)(QWidget* parent, int options, const QString& objectName);
    // Runs a print dialog modally; QDialog's result.
    int (*execPrintDialog)(QPrintDialog* dialog);
};

using korva_print_api_fn = const korva_print_api* (*)();
}

#define KORVA_PRINT_RANGE_ALL 0
#define KORVA_PRINT_RANGE_SELECTION 1
#define KORVA_PRINT_RANGE_PAGES 2
#define KORVA_PRINT_RANGE_CURRENT 3

#define KORVA_PRINT_DIALOG_PAGE_RANGE 1
#define KORVA_PRINT_DIALOG_CURRENT_PAGE 2
#define KORVA_PRINT_DIALOG_TO_FILE 4

// The file name of the module and the name of its entry point; the version is part of the
// name, so that a module of another table is refused at loading, not called.
#define KORVA_PRINT_MODULE_FILE "libkorva_print.so"
#define KORVA_PRINT_API_SYMBOL "korva_print_api_v1"
