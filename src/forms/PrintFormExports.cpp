// The exports of TF_Print_Form5: the data of a query as a spreadsheet (two layouts), a
// report as a PDF file, and opening a spreadsheet with the desktop's program.
//
// Every file is built whole in memory and put in place through a new file renamed over the
// final name (platform::writeFileAtomically), so a failed export leaves an existing file as
// it was.
//
// The spreadsheets read the query once, from its first row to its last. A forward-only query
// (db::Query::setForwardOnly before open) standing on its first row is read as the rows
// come, so neither the driver nor the writer keeps them: memory stays the same whatever the
// size of the result. A scrollable query is first taken back to its first row (the driver
// keeps every row read, which a grid over it needs anyway). A forward-only query that moved
// on cannot be exported whole and is refused.

#include "C_Print_Form5.h"

#include "ExceptionRoute.h"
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
#include <QLocale>
#include <QPointer>

#include <sys/stat.h>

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

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isAsciiBlank(QChar c) {
    return c == u' ' || (c.unicode() >= u'\t' && c.unicode() <= u'\r');
}

// A date with its time of day, kept apart: a local QDateTime would cost a time-zone look-up
// for every cell.
struct DateAndTime {
    QDate date;
    QTime time; // midnight when the text has none
};

// The text test of exportar_excel under the user's settings as they are when it is made.
// A text reads as a number when it is one under the decimal separator, without thousands
// separators and with an optional exponent; a number written with a leading zero ("007",
// a code) or with more than 15 significant digits (an access key), which would not come
// back the same from a number, stays text. Else it reads as a date in the short date
// format, alone or followed by " HH:mm" or " HH:mm:ss". Both are read by hand, in one pass:
// the format is taken apart once (day, month and year in digits; a format with names of
// months or days goes to Qt's parser).
class TextTest {
public:
    TextTest()
        : m_separator(platform::formatSettings().decimalSeparator)
        , m_dateFormat(platform::formatSettings().shortDateFormat) {
        compile();
    }

    enum class Result { Number, Date, Text };

    Result read(const QString& text, double& number, DateAndTime& date) const {
        switch (readNumber(text, number)) {
        case Shape::Number:
            return Result::Number;
        case Shape::KeptAsText:
            return Result::Text;
        case Shape::NoNumber:
            break;
        }
        return readDate(text, date) ? Result::Date : Result::Text;
    }

private:
    // One piece of the short date format: a literal character or a field in digits.
    struct Piece {
        enum Kind { Literal, Day, Month, Year } kind;
        QChar literal;
        int minDigits = 0;
        int maxDigits = 0;
    };

    enum class Shape { Number, KeptAsText, NoNumber };

    // A number; or written as one but kept as text; or not written as a number at all.
    Shape readNumber(QStringView text, double& number) const {
        qsizetype i = 0;
        const qsizetype n = text.size();
        while (i < n && isAsciiBlank(text[i]))
            ++i;
        const qsizetype begin = i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype wholeBegin = i;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        const qsizetype wholeEnd = i;
        qsizetype fractionBegin = i, fractionEnd = i;
        if (i < n && text[i] == m_separator) {
            fractionBegin = ++i;
            while (i < n && isAsciiDigit(text[i]))
                ++i;
            fractionEnd = i;
        }
        if (wholeEnd == wholeBegin && fractionEnd == fractionBegin)
            return Shape::NoNumber;
        if (i < n && (text[i] == u'e' || text[i] == u'E')) {
            ++i;
            if (i < n && (text[i] == u'+' || text[i] == u'-'))
                ++i;
            const qsizetype exponentBegin = i;
            while (i < n && isAsciiDigit(text[i]))
                ++i;
            if (i == exponentBegin || i - exponentBegin > 3)
                return Shape::NoNumber;
        }
        const qsizetype end = i;
        while (i < n && isAsciiBlank(text[i]))
            ++i;
        if (i != n)
            return Shape::NoNumber;

        const bool leadingZero = wholeEnd - wholeBegin > 1 && text[wholeBegin] == u'0';
        qsizetype significant = (wholeEnd - wholeBegin) + (fractionEnd - fractionBegin);
        for (qsizetype k = wholeBegin; k < fractionEnd && significant > 0; ++k) {
            if (k == wholeEnd)
                continue; // the separator
            if (text[k] != u'0')
                break;
            --significant;
        }
        if (leadingZero || significant > 15)
            return Shape::KeptAsText;
        QString plain = text.mid(begin, end - begin).toString();
        if (m_separator != u'.')
            plain.replace(m_separator, u'.');
        bool ok = false;
        number = plain.toDouble(&ok);
        return ok ? Shape::Number : Shape::KeptAsText;
    }

    void compile() {
        const QString& f = m_dateFormat;
        for (qsizetype i = 0; i < f.size();) {
            const QChar c = f[i];
            qsizetype run = 1;
            while (i + run < f.size() && f[i + run] == c)
                ++run;
            if (c == u'd' && run <= 2)
                m_pieces.push_back({Piece::Day, {}, run == 2 ? 2 : 1, 2});
            else if (c == u'M' && run <= 2)
                m_pieces.push_back({Piece::Month, {}, run == 2 ? 2 : 1, 2});
            else if (c == u'y' && (run == 2 || run == 4))
                m_pieces.push_back({Piece::Year, {}, static_cast<int>(run), static_cast<int>(run)});
            else if (c.isLetter() || c == u'\'') {
                m_byHand = false; // names, quoted text: Qt's parser reads it
                return;
            } else {
                for (qsizetype k = 0; k < run; ++k)
                    m_pieces.push_back({Piece::Literal, c, 0, 0});
            }
            i += run;
        }
    }

    // Reads up to `max` digits (at least `min`) at text[i].
    static bool digits(QStringView text, qsizetype& i, int min, int max, int& value) {
        value = 0;
        int count = 0;
        while (count < max && i < text.size() && isAsciiDigit(text[i])) {
            value = value * 10 + (text[i].unicode() - u'0');
            ++i;
            ++count;
        }
        return count >= min;
    }

    bool readDate(const QString& original, DateAndTime& out) const {
        const QString text = original.trimmed();
        if (!m_byHand)
            return readDateByQt(text, out);
        qsizetype i = 0;
        int day = 1, month = 1, year = 1900;
        for (const Piece& p : m_pieces) {
            if (p.kind == Piece::Literal) {
                if (i >= text.size() || text[i] != p.literal)
                    return false;
                ++i;
                continue;
            }
            int value = 0;
            if (!digits(text, i, p.minDigits, p.maxDigits, value))
                return false;
            if (p.kind == Piece::Day)
                day = value;
            else if (p.kind == Piece::Month)
                month = value;
            else
                year = p.maxDigits == 2 ? 1900 + value : value; // as Qt reads "yy"
        }
        if (!QDate::isValid(year, month, day))
            return false;
        int hour = 0, minute = 0, second = 0;
        if (i < text.size()) {
            // " HH:mm" or " HH:mm:ss", two digits each.
            if (text[i++] != u' ' || !digits(text, i, 2, 2, hour) || i >= text.size() ||
                text[i++] != u':' || !digits(text, i, 2, 2, minute))
                return false;
            if (i < text.size() && (text[i++] != u':' || !digits(text, i, 2, 2, second)))
                return false;
            if (i != text.size() || !QTime::isValid(hour, minute, second))
                return false;
        }
        out = {QDate(year, month, day), QTime(hour, minute, second)};
        return true;
    }

    bool readDateByQt(const QString& text, DateAndTime& out) const {
        const QString formats[] = {m_dateFormat + QStringLiteral(" HH:mm:ss"),
                                   m_dateFormat + QStringLiteral(" HH:mm"), m_dateFormat};
        for (const QString& format : formats) {
            const QDateTime dt = QDateTime::fromString(text, format);
            if (dt.isValid()) {
                out = {dt.date(), dt.time()};
                return true;
            }
        }
        return false;
    }

    QChar m_separator;
    QString m_dateFormat;
    std::vector<Piece> m_pieces;
    bool m_byHand = true;
};

// How the cells of a column are written, decided once per export from the column's data
// type. A value of another type than its column's (SQLite lets a column hold any) is
// written by its own type.
enum class ColumnKind {
    Number,   // 32-bit integers and floating point
    Number64, // 64-bit integers: a number up to 15 digits, else its text
    Date,
    DateTime,
    Text,
    Other, // booleans, unknown types: by each value
};

ColumnKind kindOf(const QMetaType& type) {
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return ColumnKind::Number;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ColumnKind::Number64;
    case QMetaType::QDate:
        return ColumnKind::Date;
    case QMetaType::QDateTime:
        return ColumnKind::DateTime;
    case QMetaType::QString:
        return ColumnKind::Text;
    default:
        return ColumnKind::Other;
    }
}

bool isNumber(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A text longer than a cell holds refuses the export before the workbook is put anywhere:
// the user learns where it is, and no value is ever cut.
class TextTooLong : public Error {
public:
    using Error::Error;
};

void checkLength(const QString& text, int record, const QString& column) {
    if (text.size() <= XlsxWorkbook::kMaxTextLength)
        return;
    const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
    throw TextTooLong(QStringLiteral("A linha %1 da consulta, coluna \"%2\", tem um texto de %3 "
                                     "caracteres; uma célula da planilha comporta no máximo "
                                     "%4. A planilha não foi gravada.")
                          .arg(pt.toString(record), column, pt.toString(text.size()),
                               pt.toString(XlsxWorkbook::kMaxTextLength)));
}

void showTextTooLong(const TextTooLong& e, QWidget* parent) {
    MessageBoxes::show(MessageType::Warning, e.message(), QMessageBox::Ok, parent);
}

// Writes one cell of exportar_excel and gives its length as text, for the column width:
// numbers and dates as they are, texts by the text test.
class ExcelCellWriter {
public:
    explicit ExcelCellWriter(XlsxWorkbook& book)
        : m_book(book)
        , m_dateFormat(platform::formatSettings().shortDateFormat) {}

    qsizetype write(int row, int column, ColumnKind kind, const QVariant& v, int record,
                    const QString& name) {
        const int type = v.typeId();
        switch (kind) {
        case ColumnKind::Number:
        case ColumnKind::Number64:
            if (isNumber(type))
                return number(row, column, v);
            break;
        case ColumnKind::Date:
        case ColumnKind::DateTime:
            if (type == QMetaType::QDate)
                return date(row, column, v.toDate(), QTime(0, 0));
            if (type == QMetaType::QDateTime) {
                const QDateTime dt = v.toDateTime();
                return date(row, column, dt.date(), dt.time());
            }
            break;
        case ColumnKind::Text:
            if (type == QMetaType::QString)
                return text(row, column, v.toString(), record, name);
            break;
        case ColumnKind::Other:
            break;
        }
        // A value of another type than its column's.
        if (isNumber(type))
            return number(row, column, v);
        if (type == QMetaType::QDate)
            return date(row, column, v.toDate(), QTime(0, 0));
        if (type == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            return date(row, column, dt.date(), dt.time());
        }
        return text(row, column, v.toString(), record, name);
    }

private:
    qsizetype number(int row, int column, const QVariant& v) {
        const int type = v.typeId();
        if (type == QMetaType::LongLong || type == QMetaType::ULongLong) {
            const QString digits = v.toString();
            // Beyond 15 digits a number would round the value.
            if (digits.size() > 15) {
                m_book.writeText(0, row, column, digits);
                return digits.size();
            }
            m_book.writeNumber(0, row, column, v.toDouble());
            return digits.size();
        }
        const double d = v.toDouble();
        m_book.writeNumber(0, row, column, d);
        return numberText(d).size();
    }

    qsizetype date(int row, int column, const QDate& d, const QTime& t) {
        const bool withTime = t.isValid() && t != QTime(0, 0);
        m_book.writeDateTime(0, row, column, d, t, withTime);
        QString text = d.toString(m_dateFormat);
        if (withTime)
            text += u' ' + t.toString(QStringLiteral("HH:mm:ss"));
        return text.size();
    }

    qsizetype text(int row, int column, const QString& s, int record, const QString& name) {
        double number = 0;
        DateAndTime dt;
        switch (m_test.read(s, number, dt)) {
        case TextTest::Result::Number:
            m_book.writeNumber(0, row, column, number);
            break;
        case TextTest::Result::Date:
            m_book.writeDateTime(0, row, column, dt.date, dt.time, dt.time != QTime(0, 0));
            break;
        case TextTest::Result::Text:
            checkLength(s, record, name);
            m_book.writeText(0, row, column, s);
            break;
        }
        return s.size();
    }

    XlsxWorkbook& m_book;
    const QString m_dateFormat;
    const TextTest m_test;
};

} // namespace

// The rows of the query on one worksheet: titles in row 1 (written with the first record,
// so an empty query gives a workbook without them), then one row per record. Each column's
// kind is decided once from its data type: numbers and dates are written as such, texts by
// the text test (TextTest). A column is widened to its title's length plus 3 when narrower
// than the title, and to a value's length plus 10 when narrower than that value, up to the
// format's widest; a null widens nothing and leaves its cell empty. NumeroTotalColunas > 0
// exports only that many leading fields (more than the query has fails on the first
// record). A text longer than a cell holds stops the export with a warning naming its row
// and column, before anything is written; a database error, a forward-only query that
// moved on among them, goes to the caller.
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
    try {
        Q_Registro.first();
        const WaitCursor wait;
        ExcelCellWriter cells(book);
        std::vector<ColumnKind> kinds;
        std::vector<QString> names;
        int row = 0;
        for (; !Q_Registro.eof(); Q_Registro.next()) {
            ++row;
            // The titles come with the first record. The writer streams rows in order, so
            // the title row is written whole before the record's row.
            for (int c = 0; row == 1 && c < columns; ++c) {
                const db::Field field = Q_Registro.field(c);
                const QString title = field.name();
                double& width = widths[static_cast<size_t>(c)];
                if (width < title.size())
                    width = static_cast<double>(title.size()) + 3;
                book.writeText(0, 0, c, title);
                kinds.push_back(kindOf(field.dataType()));
                names.push_back(title);
            }
            for (int c = 0; c < columns; ++c) {
                const QVariant& value = Q_Registro.field(c).value();
                if (value.isNull())
                    continue;
                const size_t i = static_cast<size_t>(c);
                const qsizetype length = cells.write(row, c, kinds[i], value, row, names[i]);
                if (widths[i] < static_cast<double>(length))
                    widths[i] = static_cast<double>(length) + 10;
            }
        }
    } catch (const TextTooLong& e) {
        showTextTooLong(e, this);
        abortSilently();
    }
    for (int c = 0; c < columns; ++c)
        if (widths[static_cast<size_t>(c)] != XlsxWorkbook::kDefaultColumnWidth)
            book.setColumnWidth(0, c, widths[static_cast<size_t>(c)]);
    platform::writeFileAtomically(caminho, book.finish());
    MessageBoxes::show(MessageType::Information, kExportadoComSucesso, QMessageBox::Ok, this);
}

// Every field of the query on the worksheet "Relatório": titles in row 1, then one row per
// record typed by the field's data type (floating-point: number; 32-bit integer: number;
// date: date; date and time: date with its time; anything else, 64-bit integers included:
// its text). A value of another type than its column's (SQLite lets a column hold any) is
// written as its text. A null leaves its cell empty. The form's workbook gains one empty
// worksheet at its end with every call. A text longer than a cell holds stops the export
// with a warning naming its row and column; any other failure (a database error, a
// forward-only query that moved on) shows one message and nothing else. An existing file is replaced without a question.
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
                    const QVariant& value = field.value();
                    if (value.isNull())
                        continue;
                    const int type = value.typeId();
                    switch (types[static_cast<size_t>(c)]) {
                    case QMetaType::Double:
                    case QMetaType::Float:
                    case QMetaType::Int:
                        if (isNumber(type)) {
                            book.writeNumber(0, row, c, value.toDouble());
                            continue;
                        }
                        break;
                    case QMetaType::QDate:
                    case QMetaType::QDateTime: {
                        // A date column holding a time of day (SQLite) shows it too.
                        const bool dateTimeColumn =
                            types[static_cast<size_t>(c)] == QMetaType::QDateTime;
                        if (type == QMetaType::QDate) {
                            book.writeDateTime(0, row, c, value.toDate(), QTime(0, 0),
                                               dateTimeColumn);
                            continue;
                        }
                        if (type == QMetaType::QDateTime) {
                            const QDateTime dt = value.toDateTime();
                            book.writeDateTime(0, row, c, dt.date(), dt.time(),
                                               dateTimeColumn || dt.time() != QTime(0, 0));
                            continue;
                        }
                        break;
                    }
                    default:
                        break;
                    }
                    const QString text = field.asString();
                    checkLength(text, row, field.name());
                    book.writeText(0, row, c, text);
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
    } catch (const TextTooLong& e) {
        showTextTooLong(e, this);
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
