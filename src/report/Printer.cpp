/*
 * Forwards printer and dialog operations to a table of functions supplied by the print module.
 * printSupport() fetches that table once and hands out the same one afterwards. A Printer keeps a
 * reference to it and both creates and deletes its QPrinter through it, while the dialog functions
 * at the end ask printSupport() on each call.
 */
#include "Printer.h"

#include "ReportError.h"
#include "print/PrintModule.h"

#include <platform/Modules.h>

#include <mutex>

namespace korva::report {

// Option bits are passed to the module as a plain int, untranslated, so both sides must agree on
// each value.
static_assert(Printer::PageRangeOption == KORVA_PRINT_DIALOG_PAGE_RANGE);
static_assert(Printer::CurrentPageOption == KORVA_PRINT_DIALOG_CURRENT_PAGE);
static_assert(Printer::PrintToFileOption == KORVA_PRINT_DIALOG_TO_FILE);

const korva_print_api& printSupport() {
    static std::mutex mutex;
    static const korva_print_api* loaded = nullptr;
    // Held through the load too, so threads arriving together wait for one load instead of each
    // starting their own.
    const std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return *loaded;
    const auto module = platform::loadModuleTable<korva_print_api>(
        KORVA_PRINT_MODULE_FILE, "KORVA_PRINT_MODULE", KORVA_PRINT_API_SYMBOL,
        QStringLiteral("de impressão"));
    if (!module.table)
        throw ReportError(module.problem);
    // Set only after the check above, so a failed load leaves it null and the next call tries
    // again.
    loaded = module.table;
    return *loaded;
}

// m_api must stay declared before m_printer, as members are initialised in declaration order and
// the printer is made through the table.
Printer::Printer()
    : m_api(printSupport())
    , m_printer(m_api.newPrinter()) {}

Printer::~Printer() {
    m_api.deletePrinter(m_printer);
}

QPagedPaintDevice& Printer::device() {
    return *m_api.device(m_printer);
}

void Printer::setDocName(const QString& name) {
    m_api.setDocName(*m_printer, name);
}

void Printer::setFromTo(int from, int to) {
    m_api.setFromTo(*m_printer, from, to);
}

void Printer::setDuplexNone() {
    m_api.setDuplexNone(*m_printer);
}

bool Printer::execDialog(QWidget* parent, int options, int minPage, int maxPage) {
    return m_api.execDialog(*m_printer, parent, options, minPage, maxPage);
}

Printer::Range Printer::range() const {
    switch (m_api.printRange(*m_printer)) {
    case KORVA_PRINT_RANGE_SELECTION:
        return Range::Selection;
    case KORVA_PRINT_RANGE_PAGES:
        return Range::Pages;
    case KORVA_PRINT_RANGE_CURRENT:
        return Range::Current;
    // A value outside the three above also counts as printing everything.
    default:
        return Range::All;
    }
}

int Printer::fromPage() const {
    return m_api.fromPage(*m_printer);
}

int Printer::toPage() const {
    return m_api.toPage(*m_printer);
}

QPrintDialog* newPrintDialog(QWidget* parent, int options, const QString& objectName) {
    return printSupport().newDialog(parent, options, objectName);
}

int execPrintDialog(QPrintDialog* dialog) {
    return printSupport().execPrintDialog(dialog);
}

} // namespace korva::report
