// The print module (libkorva_print.so): Qt's printer and print dialog behind one C entry point.

#include "PrintModule.h"

#include <QPrintDialog>
#include <QPrinter>

namespace {

// Translates the module's option bits into Qt's flags, so that callers need no Qt print header for
// them.
QAbstractPrintDialog::PrintDialogOptions dialogOptions(int options) {
    QAbstractPrintDialog::PrintDialogOptions qtOptions;
    qtOptions.setFlag(QAbstractPrintDialog::PrintPageRange,
                      (options & KORVA_PRINT_DIALOG_PAGE_RANGE) != 0);
    qtOptions.setFlag(QAbstractPrintDialog::PrintCurrentPage,
                      (options & KORVA_PRINT_DIALOG_CURRENT_PAGE) != 0);
    qtOptions.setFlag(QAbstractPrintDialog::PrintToFile,
                      (options & KORVA_PRINT_DIALOG_TO_FILE) != 0);
    return qtOptions;
}

// Only switches options on. One that was not asked for keeps the state the dialog gave it.
void applyOptions(QPrintDialog& dialog, int options) {
    const QAbstractPrintDialog::PrintDialogOptions wanted = dialogOptions(options);
    for (const auto option :
         {QAbstractPrintDialog::PrintPageRange, QAbstractPrintDialog::PrintCurrentPage,
          QAbstractPrintDialog::PrintToFile})
        if (wanted.testFlag(option))
            dialog.setOption(option, true);
}

// A print dialog that owns its printer: the printer outlives every use of the dialog.
class OwningPrintDialog : public QPrintDialog {
public:
    // Delegates because the base class needs the printer before m_printer can be initialised;
    // passing it as an argument gives both the same pointer.
    explicit OwningPrintDialog(QWidget* parent)
        : OwningPrintDialog(new QPrinter, parent) {}
    ~OwningPrintDialog() override { delete m_printer; }

private:
    OwningPrintDialog(QPrinter* printer, QWidget* parent)
        : QPrintDialog(printer, parent)
        , m_printer(printer) {}
    // Owned here, since QPrintDialog does not take over a printer passed to it.
    QPrinter* m_printer;
};

int rangeOf(const QPrinter& printer) {
    switch (printer.printRange()) {
    case QPrinter::AllPages:
        return KORVA_PRINT_RANGE_ALL;
    case QPrinter::Selection:
        return KORVA_PRINT_RANGE_SELECTION;
    case QPrinter::PageRange:
        return KORVA_PRINT_RANGE_PAGES;
    case QPrinter::CurrentPage:
        return KORVA_PRINT_RANGE_CURRENT;
    }
    // Reached only for a value outside the cases above, which then counts as all pages.
    return KORVA_PRINT_RANGE_ALL;
}

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the loaded library,
// and default visibility exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) const korva_print_api* korva_print_api_v1() {
    // Built on the first call and shared by all later ones, so the pointer stays good while the
    // module is loaded. The entries are positional: their order must follow the members of
    // korva_print_api. The first creates a printer the caller owns, the second deletes it.
    static const korva_print_api api{
        [] { return new QPrinter(QPrinter::HighResolution); },
        [](QPrinter* printer) { delete printer; },
        [](QPrinter* printer) -> QPagedPaintDevice* { return printer; },
        [](const QPrinter& printer, QString* name) { *name = printer.docName(); },
        [](QPrinter& printer, const QString& name) { printer.setDocName(name); },
        [](QPrinter& printer, int from, int to) { printer.setFromTo(from, to); },
        [](QPrinter& printer, bool fullPage) { printer.setFullPage(fullPage); },
        [](QPrinter& printer, int dpi) { printer.setResolution(dpi); },
        [](QPrinter& printer) { printer.setDuplex(QPrinter::DuplexNone); },
        [](const QPrinter& printer) { return rangeOf(printer); },
        [](const QPrinter& printer) { return printer.fromPage(); },
        [](const QPrinter& printer) { return printer.toPage(); },
        [](QPrinter& printer, QWidget* parent, int options, int minPage, int maxPage) {
            // Runs modally on the caller's printer, which is borrowed and receives the settings
            // chosen.
            QPrintDialog dialog(&printer, parent);
            applyOptions(dialog, options);
            // A maxPage of 0 or less means no known page count, and the dialog's limits stay
            // untouched.
            if (maxPage > 0)
                dialog.setMinMax(minPage, maxPage);
            return dialog.exec() == QDialog::Accepted;
        },
        [](QWidget* parent, int options, const QString& objectName) -> QPrintDialog* {
            // Returned without being shown. It belongs to parent, or to the caller when parent is
            // null, and its printer is deleted with it.
            auto* dialog = new OwningPrintDialog(parent);
            dialog->setObjectName(objectName);
            applyOptions(*dialog, options);
            return dialog;
        },
        [](QPrintDialog* dialog) { return dialog->exec(); }};
    return &api;
}
