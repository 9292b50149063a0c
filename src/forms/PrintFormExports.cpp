// The exports of TF_Print_Form5: the data of a query as a spreadsheet (two layouts), a
// report as a PDF file, and opening a spreadsheet with the desktop's program.
//
// Every file is built whole in memory and put in place through a new file renamed over the
// final name (platform::writeFileAtomically), so a failed export leaves an existing file as
// it was.

#include "C_Print_Form5.h"

#include "MessageBoxes.h"
#include "SpreadsheetPrograms.h"
#include "U_RelatorioExportar.h"
#include "WaitCursor.h"
#include "XlsxWorkbook.h"

#include <db/Query.h>
#include <platform/Files.h>
#include <platform/FormatSettings.h>
#include <platform/Platform.h>
#include <report/Output.h>
#include <report/ReportError.h>

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <sys/stat.h>

#include <optional>
#include <variant>
#include <vector>

namespace korva::forms {

namespace {

const QString kExportadoComSucesso = QStringLiteral("Relatório exportado com sucesso");

// True when something (a file, a link, even a dangling one) is at the path.
bool somethingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The overwrite question; false when the user answers No.
bool confirmOverwrite(const QString& path, QWidget* parent) {
    if (!somethingAt(path))
        return true;
    return MessageBoxes::show(MessageType::Warning,
                              QStringLiteral("O Arquivo informado já existe. ") +
                                  QStringLiteral("\r\n") +
                                  QStringLiteral("Deseja sobrescrever o arquivo existente?"),
                              QMessageBox::Yes | QMessageBox::No, parent) != QMessageBox::No;
}

// A number written as text under the user's settings.
QString numberText(double value) {
    QString text = QString::number(value, 'g', 15);
    const QChar separator = platform::formatSettings().decimalSeparator;
    if (separator != u'.')
        text.replace(u'.', separator);
    return text;
}

bool hasTime(const QDateTime& dt) {
    return dt.time() != QTime(0, 0);
}

// One cell of exportar_excel: a number, a date-time or a text.
using Cell = std::variant<double, QDateTime, QString>;

// The text test under the user's settings: a number, else a date (with or without a time
// of day), else the text. A text that would not come back the same from a number keeps its
// text: leading zeros ("007", a code) or more digits than a number holds (an access key).
Cell cellFromText(const QString& text) {
    const platform::FormatSettings& f = platform::formatSettings();
    const QString sep = QRegularExpression::escape(QString(f.decimalSeparator));
    static QString builtFor;
    static QRegularExpression number;
    if (builtFor != sep) {
        builtFor = sep;
        number = QRegularExpression(QStringLiteral("^\\s*[+-]?(\\d*)(?:") + sep +
                                    QStringLiteral("(\\d*))?(?:[eE][+-]?\\d{1,3})?\\s*$"));
    }
    const QRegularExpressionMatch m = number.match(text);
    if (m.hasMatch() && !(m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
        const QString whole = m.captured(1);
        const QString digits = (whole + m.captured(2));
        int significant = static_cast<int>(digits.size());
        for (QChar c : digits) {
            if (c != u'0')
                break;
            --significant;
        }
        const bool leadingZero = whole.size() > 1 && whole.startsWith(u'0');
        if (!leadingZero && significant <= 15) {
            QString plain = text.trimmed();
            plain.replace(f.decimalSeparator, u'.');
            bool ok = false;
            const double v = plain.toDouble(&ok);
            if (ok)
                return v;
        }
        return text;
    }
    const QString trimmed = text.trimmed();
    const QString dateFormat = f.shortDateFormat;
    const QString formats[] = {dateFormat + QStringLiteral(" HH:mm:ss"),
                               dateFormat + QStringLiteral(" HH:mm"), dateFormat};
    for (const QString& format : formats) {
        const QDateTime dt = QDateTime::fromString(trimmed, format);
        if (dt.isValid())
            return dt;
    }
    return text;
}

// The cell for a field's value: numbers and dates as they are, texts by the text test.
// `text` receives the value as text, for the column width.
Cell cellFromValue(const QVariant& v, QString& text) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        text = numberText(d);
        return d;
    }
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        text = v.toString();
        // Beyond 15 digits a number would round the value.
        if (text.size() > 15)
            return text;
        return v.toDouble();
    case QMetaType::QDate: {
        text = v.toDate().toString(platform::formatSettings().shortDateFormat);
        return v.toDate().startOfDay();
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        text = hasTime(dt) ? dt.toString(platform::formatSettings().shortDateFormat +
                                         QStringLiteral(" HH:mm:ss"))
                           : dt.toString(platform::formatSettings().shortDateFormat);
        return dt;
    }
    default:
        text = v.toString();
        return cellFromText(text);
    }
}

void writeCell(XlsxWorkbook& book, int row, int column, const Cell& cell) {
    if (const double* d = std::get_if<double>(&cell))
        book.writeNumber(0, row, column, *d);
    else if (const QDateTime* dt = std::get_if<QDateTime>(&cell))
        book.writeDateTime(0, row, column, *dt, hasTime(*dt));
    else
        book.writeText(0, row, column, std::get<QString>(cell));
}

} // namespace

// The rows of the query on one worksheet: titles in row 1 (written with the first record,
// so an empty query gives a workbook without them), then one row per record, each value
// typed by the text test. A column is widened to its title's length plus 3 when narrower
// than the title, and to a value's length plus 10 when narrower than that value; a null
// widens nothing and leaves its cell empty. NumeroTotalColunas > 0 exports only that many
// leading fields (more than the query has fails on the first record).
void TF_Print_Form5::exportar_excel(db::Query& Q_Registro, const QString& caminho,
                                    int NumeroTotalColunas) {
    if (!confirmOverwrite(caminho, this))
        return;
    platform::checkWritable(caminho);
    XlsxWorkbook book;
    book.addSheet();
    const int columns = NumeroTotalColunas > 0 ? NumeroTotalColunas : Q_Registro.fieldCount();
    std::vector<double> widths(static_cast<size_t>(std::max(columns, 0)),
                               XlsxWorkbook::kDefaultColumnWidth);
    {
        Q_Registro.first();
        const WaitCursor wait;
        int row = 0;
        QString text;
        for (; !Q_Registro.eof(); Q_Registro.next()) {
            ++row;
            // The titles come with the first record. The writer streams rows in order, so
            // the title row is written whole before the record's row.
            for (int c = 0; row == 1 && c < columns; ++c) {
                const QString title = Q_Registro.field(c).name();
                double& width = widths[static_cast<size_t>(c)];
                if (width < title.size())
                    width = static_cast<double>(title.size()) + 3;
                book.writeText(0, 0, c, title);
            }
            for (int c = 0; c < columns; ++c) {
                const db::Field field = Q_Registro.field(c);
                double& width = widths[static_cast<size_t>(c)];
                const QVariant value = field.value();
                if (value.isNull())
                    continue;
                const Cell cell = cellFromValue(value, text);
                if (width < text.size())
                    width = static_cast<double>(text.size()) + 10;
                writeCell(book, row, c, cell);
            }
        }
    }
    for (int c = 0; c < columns; ++c)
        if (widths[static_cast<size_t>(c)] != XlsxWorkbook::kDefaultColumnWidth)
            book.setColumnWidth(0, c, widths[static_cast<size_t>(c)]);
    platform::writeFileAtomically(caminho, book.finish());
    MessageBoxes::show(MessageType::Information, kExportadoComSucesso, QMessageBox::Ok, this);
}

// Every field of the query on the worksheet "Relatório": titles in row 1, then one row per
// record typed by the field's data type (floating-point: number; 32-bit integer: number;
// date, date and time: date; anything else, 64-bit integers included: its text). A null
// leaves its cell empty. The form's workbook gains one empty worksheet at its end with
// every call. Any failure shows one message and nothing else; an existing file is
// replaced without a question.
void TF_Print_Form5::exportar_excel2(db::Query& Q_Registro, const QString& caminho) {
    try {
        ++XLS.sheetCount;
        XLS.fileName = caminho;
        {
            const WaitCursor wait;
            XlsxWorkbook book;
            book.addSheet(QStringLiteral("Relatório"));
            for (int i = 1; i < XLS.sheetCount; ++i)
                book.addSheet();
            Q_Registro.first();
            const int columns = Q_Registro.fieldCount();
            std::vector<int> types;
            for (int c = 0; c < columns; ++c) {
                book.writeText(0, 0, c, Q_Registro.field(c).name());
                types.push_back(Q_Registro.field(c).dataType().id());
            }
            for (int row = 1; !Q_Registro.eof(); Q_Registro.next(), ++row) {
                for (int c = 0; c < columns; ++c) {
                    const db::Field field = Q_Registro.field(c);
                    if (field.isNull())
                        continue;
                    switch (types[static_cast<size_t>(c)]) {
                    case QMetaType::Double:
                    case QMetaType::Float:
                        book.writeNumber(0, row, c, field.asFloat());
                        break;
                    case QMetaType::Int:
                        book.writeNumber(0, row, c, static_cast<double>(field.asInteger()));
                        break;
                    case QMetaType::QDate:
                        book.writeDateTime(0, row, c, field.asDateTime(), false);
                        break;
                    case QMetaType::QDateTime:
                        book.writeDateTime(0, row, c, field.asDateTime(), true);
                        break;
                    default:
                        book.writeText(0, row, c, field.asString());
                        break;
                    }
                }
            }
            platform::writeFileAtomically(caminho, book.finish());
        }
        if (MessageBoxes::show(MessageType::Confirmation,
                               QStringLiteral("Exportação concluída! ") + QStringLiteral("\r\n") +
                                   QStringLiteral("Deseja visualizar a planilha?"),
                               QMessageBox::Yes | QMessageBox::No, this,
                               QStringLiteral(".:: Processo Concluído ::.")) == QMessageBox::Yes)
            AbrirPlanilha(XLS.fileName);
    } catch (const std::exception&) {
        MessageBoxes::show(MessageType::Information,
                           QStringLiteral("Erro ao Gerar Arquivo! Por favor verifique se esta "
                                          "instalado o programa: Office ou OpenOffice."),
                           QMessageBox::Ok, this);
    }
}

// The report laid out and written as a PDF file at `caminho`, without a print dialog.
void TF_Print_Form5::exportar_pdf(const Relatorio& ppRelatorio, const QString& caminho) {
    if (!confirmOverwrite(caminho, this))
        return;
    if (!ppRelatorio.dados)
        throw report::ReportError(QStringLiteral("O relatório não tem origem de dados."));
    {
        const WaitCursor wait;
        report::writePdf(report::render(ppRelatorio.layout, *ppRelatorio.dados, ppRelatorio.opcoes),
                         caminho);
    }
    MessageBoxes::show(MessageType::Information, kExportadoComSucesso, QMessageBox::Ok, this);
}

void TF_Print_Form5::exportar_relatorio(db::Query* Q_Registro, const Relatorio* ppRelatorio,
                                        int NumeroTotalColunas) {
    F_RelatorioExportar = createForm<TF_RelatorioExportar>(QApplication::activeWindow());
    const QPointer<TF_RelatorioExportar> dialog(F_RelatorioExportar);
    dialog->Q_Registro = Q_Registro;
    dialog->ppRelatorio = ppRelatorio;
    dialog->NumeroTotalColunas = NumeroTotalColunas;
    dialog->exec();
    if (dialog)
        dialog->deleteLater();
    F_RelatorioExportar = nullptr;
}

// The desktop's default program for .xlsx first, LibreOffice Calc second; a warning when
// neither starts. The file stays either way.
void TF_Print_Form5::AbrirPlanilha(const QString& arquivo) {
    try {
        AbrirNoExcel(arquivo);
        return;
    } catch (const std::exception&) {
    }
    try {
        AbrirNoOpenOffice(arquivo);
        return;
    } catch (const std::exception&) {
    }
    MessageBoxes::show(
        MessageType::Warning,
        QStringLiteral("Não foi possível iniciar o Microsoft Excel ou o OpenOffice.") +
            QStringLiteral("\r\n") +
            QStringLiteral("Verifique se algum destes softwares estão instalado!"),
        QMessageBox::Ok, this, QStringLiteral(".:: Advertência ::."));
}

// Here: the program the user's desktop opens .xlsx files with. Throws when there is none or
// it does not start.
void TF_Print_Form5::AbrirNoExcel(const QString& arquivo) {
    spreadsheetPrograms().defaultProgram(arquivo);
}

// Here: LibreOffice Calc found on the PATH. Throws when it is missing or does not start.
void TF_Print_Form5::AbrirNoOpenOffice(const QString& arquivo) {
    spreadsheetPrograms().calc(arquivo);
}

} // namespace korva::forms
