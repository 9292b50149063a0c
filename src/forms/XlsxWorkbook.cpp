/*
 * Builds a workbook in a temporary file through the function table of the loaded module and
 * returns the finished bytes. The constructor creates the file, the workbook and two date formats;
 * addSheet hands out indexes into Private::sheets, and the cell methods turn such an index back
 * into the writer's pointer. Writer error codes pass through check, which turns them into
 * XlsxError. finish closes the workbook and reads the file back; an object destroyed before that
 * closes the workbook itself.
 */
#include "XlsxWorkbook.h"

#include "xlsx/XlsxModule.h"

#include <platform/Modules.h>
#include <platform/Platform.h>

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace korva::forms {

namespace {

// Loads the spreadsheet module on first use; it then stays loaded for the life of the
// process. A module that is missing or cannot be loaded is tried again at the next workbook.
const korva_xlsx_api& writer() {
    // The lock is held during loading too, so two threads that make their first workbook together
    // load the module once. A throw leaves the pointer null, which is what allows the next
    // attempt.
    static std::mutex mutex;
    static const korva_xlsx_api* loaded = nullptr;
    const std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return *loaded;
    const auto module = platform::loadModuleTable<korva_xlsx_api>(
        KORVA_XLSX_MODULE_FILE, "KORVA_XLSX_MODULE", KORVA_XLSX_API_SYMBOL,
        QStringLiteral("de planilhas"));
    if (!module.table)
        throw XlsxError(module.problem);
    loaded = module.table;
    return *loaded;
}

void check(const korva_xlsx_api& api, lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR)
        throw XlsxError(QStringLiteral("Falha ao gravar a planilha (%1): %2")
                            .arg(QLatin1String(what), QString::fromUtf8(api.lxw_strerror(error))));
}

// A cell's name as the spreadsheet shows it: "A1" for row 0, column 0.
QString cellName(int row, int column) {
    // Letters have no zero digit, so each turn takes one off before dividing. Column 27 starts at
    // 28: 27 % 26 gives B, 27 / 26 leaves 1, which gives A, so the name begins with "AB". Column
    // 25 is still "Z".
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// Serial dates of the format start on 1 January 1900 and count a 29 February 1900 that
// never was; from 1 March 1900 on they match the calendar.
bool representableDate(const QDate& date) {
    return date.isValid() && date >= QDate(1900, 3, 1) && date.year() <= 9999;
}

} // namespace

struct XlsxWorkbook::Private {
    // Declared first and so initialised first: when the module cannot be loaded, construction
    // stops before a file or workbook exists.
    const korva_xlsx_api& api = writer();
    // Removes the file from disk when destroyed, which is why finish has to return bytes and not a
    // path.
    QTemporaryFile file;
    QByteArray fileName;
    QByteArray tempDir;
    lxw_workbook* workbook = nullptr;
    std::vector<lxw_worksheet*> sheets;
    lxw_format* dateFormat = nullptr;
    lxw_format* dateTimeFormat = nullptr;

    lxw_worksheet* sheet(int index) const {
        // Indexes come from addSheet; a negative one or one past the last sheet throws here,
        // before the vector is read.
        if (index < 0 || index >= static_cast<int>(sheets.size()))
            throw XlsxError(QStringLiteral("Planilha de índice %1 inexistente.").arg(index));
        return sheets[static_cast<size_t>(index)];
    }
};

XlsxWorkbook::XlsxWorkbook()
    : d(std::make_unique<Private>()) {
    const QString folder = platform::privateTempDir();
    d->file.setFileTemplate(folder + QStringLiteral("/planilha-XXXXXX.xlsx"));
    // Opening is what creates the file and settles its name; the writer is then given that name,
    // not this handle.
    if (!d->file.open())
        throw XlsxError(
            QStringLiteral("Não foi possível criar o arquivo temporário da planilha: %1")
                .arg(d->file.errorString()));
    d->fileName = QFile::encodeName(d->file.fileName());
    d->tempDir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // The option takes a non-const pointer, hence data(). The bytes belong to Private, so they
    // last as long as the workbook does.
    options.tmpdir = d->tempDir.data();
    d->workbook = d->api.workbook_new_opt(d->fileName.constData(), &options);
    if (!d->workbook)
        throw XlsxError(QStringLiteral("Não foi possível iniciar a planilha."));
    // Both formats are made once per workbook and shared by its date cells; writeDateTime picks
    // one of them by withTime.
    d->dateFormat = d->api.workbook_add_format(d->workbook);
    d->api.format_set_num_format(d->dateFormat, "dd/mm/yyyy");
    d->dateTimeFormat = d->api.workbook_add_format(d->workbook);
    d->api.format_set_num_format(d->dateTimeFormat, "dd/mm/yyyy hh:mm:ss");
}

XlsxWorkbook::~XlsxWorkbook() {
    if (d->workbook) {
        // Never finished: the writer still owns its memory and temporary files.
        d->api.workbook_close(d->workbook);
    }
}

int XlsxWorkbook::addSheet(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    // An empty name skips validation and goes to the writer as null, which asks for its default
    // name. Any other name is validated first, so a refusal carries the writer's own reason.
    if (!name.isEmpty())
        check(d->api, d->api.workbook_validate_sheet_name(d->workbook, utf8.constData()),
              "nome da planilha");
    lxw_worksheet* sheet =
        d->api.workbook_add_worksheet(d->workbook, name.isEmpty() ? nullptr : utf8.constData());
    if (!sheet)
        throw XlsxError(QStringLiteral("Não foi possível acrescentar a planilha '%1'.").arg(name));
    d->sheets.push_back(sheet);
    return static_cast<int>(d->sheets.size()) - 1;
}

void XlsxWorkbook::writeText(int sheet, int row, int column, const QString& text) {
    if (text.isEmpty())
        return;
    // The length is taken before the conversion to UTF-8, because bytes would overcount: "ação"
    // has 4 units but 6 bytes. A text of exactly kMaxTextLength is accepted.
    if (text.size() > kMaxTextLength)
        throw XlsxError(QStringLiteral("O texto da célula %1 tem %2 caracteres; uma célula da "
                                       "planilha comporta no máximo %3.")
                            .arg(cellName(row, column), QString::number(text.size()),
                                 QString::number(kMaxTextLength)));
    const QByteArray utf8 = text.toUtf8();
    check(d->api,
          d->api.worksheet_write_string(d->sheet(sheet), static_cast<lxw_row_t>(row),
                                        static_cast<lxw_col_t>(column), utf8.constData(), nullptr),
          "texto");
}

void XlsxWorkbook::writeNumber(int sheet, int row, int column, double value) {
    // NaN and the infinities go through writeText as words, such as "nan" or "inf".
    if (!std::isfinite(value)) {
        writeText(sheet, row, column, QString::number(value));
        return;
    }
    check(d->api,
          d->api.worksheet_write_number(d->sheet(sheet), static_cast<lxw_row_t>(row),
                                        static_cast<lxw_col_t>(column), value, nullptr),
          "número");
}

void XlsxWorkbook::writeDateTime(int sheet, int row, int column, const QDateTime& value,
                                 bool withTime) {
    writeDateTime(sheet, row, column, value.date(), value.time(), withTime);
}

void XlsxWorkbook::writeDateTime(int sheet, int row, int column, const QDate& date,
                                 const QTime& time, bool withTime) {
    // An invalid QDateTime ends here as well, since its date part is invalid.
    if (!date.isValid())
        return;
    // 28 February 1900 becomes the text "28/02/1900", laid out like the date format so that the
    // column reads evenly.
    if (!representableDate(date)) {
        QString text = date.toString(QStringLiteral("dd/MM/yyyy"));
        if (withTime)
            text += u' ' + time.toString(QStringLiteral("HH:mm:ss"));
        writeText(sheet, row, column, text);
        return;
    }
    // A missing time of day counts as midnight, so a valid date is still written.
    const QTime t = time.isValid() ? time : QTime(0, 0);
    lxw_datetime dt{};
    dt.year = date.year();
    dt.month = date.month();
    dt.day = date.day();
    dt.hour = t.hour();
    dt.min = t.minute();
    // Milliseconds travel as a fraction of the second: 30 s and 250 ms give 30.25.
    dt.sec = t.second() + t.msec() / 1000.0;
    check(d->api,
          d->api.worksheet_write_datetime(d->sheet(sheet), static_cast<lxw_row_t>(row),
                                          static_cast<lxw_col_t>(column), &dt,
                                          withTime ? d->dateTimeFormat : d->dateFormat),
          "data");
}

void XlsxWorkbook::setColumnWidth(int sheet, int column, double width) {
    // The column is passed as both first and last of the range, so just this one changes.
    check(d->api,
          d->api.worksheet_set_column(d->sheet(sheet), static_cast<lxw_col_t>(column),
                                      static_cast<lxw_col_t>(column),
                                      std::min(width, kMaxColumnWidth), nullptr),
          "largura da coluna");
}

QByteArray XlsxWorkbook::finish() {
    if (!d->workbook)
        throw XlsxError(QStringLiteral("A planilha já foi concluída."));
    // The pointer is cleared before closing because workbook_close frees the workbook even when it
    // reports an error. Otherwise a throw from check would lead the destructor to close it a
    // second time.
    lxw_workbook* workbook = d->workbook;
    d->workbook = nullptr;
    check(d->api, d->api.workbook_close(workbook), "conclusão");
    // Read through a second handle, opened by name, since the writer did not write through
    // d->file.
    QFile written(d->file.fileName());
    if (!written.open(QIODevice::ReadOnly))
        throw XlsxError(QStringLiteral("Não foi possível ler a planilha gravada: %1")
                            .arg(written.errorString()));
    QByteArray bytes = written.readAll();
    if (bytes.isEmpty())
        throw XlsxError(QStringLiteral("A planilha gravada está vazia."));
    return bytes;
}

} // namespace korva::forms
