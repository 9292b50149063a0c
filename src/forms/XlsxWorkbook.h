#pragma once
// A spreadsheet in the 2007 workbook format (.xlsx), written with libxlsxwriter and handed
// back as bytes, so that the caller puts it in place in one step
// (platform::writeFileAtomically): a failed export never leaves a half-written file at the
// final name.
//
// The writer streams each worksheet row by row (its constant-memory mode): rows of one
// worksheet are written in ascending order, and the cells of a row before the next row
// starts. Its temporary files go to the user's private folder and are gone on return.
// Text is stored inline, not in a shared string table; every reader of the format accepts
// both.
//
// Numbers that are not finite and dates before 1 March 1900, which the format cannot hold
// as such, are written as text, so no value is shown differently from what it is. A text
// longer than a cell holds is refused, never cut; a column is never made wider than the
// format allows.

#include <platform/Error.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace korva::forms {

// The workbook could not be written; the message names the writer's reason.
class XlsxError : public Error {
public:
    explicit XlsxError(const QString& message)
        : Error(message) {}
};

class XlsxWorkbook {
public:
    // Starts an empty workbook. Throws XlsxError (or platform::FileError for the private
    // folder).
    XlsxWorkbook();
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // Appends a worksheet and returns its index (from 0). An empty name takes the writer's
    // default, "Sheet<n>" with n its position from 1.
    int addSheet(const QString& name = {});

    // Cells, by worksheet, row and column from 0. An empty text leaves the cell empty; a
    // text of more than kMaxTextLength characters (UTF-16 units, as the format counts them)
    // throws XlsxError naming the cell.
    void writeText(int sheet, int row, int column, const QString& text);
    void writeNumber(int sheet, int row, int column, double value);
    // A date cell shown as dd/mm/yyyy, or dd/mm/yyyy hh:mm:ss when `withTime`; an invalid
    // date leaves the cell empty. The date and the time of day are taken as they are: no
    // local date-time is built, so no time-zone look-up is made.
    void writeDateTime(int sheet, int row, int column, const QDate& date, const QTime& time,
                       bool withTime);
    void writeDateTime(int sheet, int row, int column, const QDateTime& value, bool withTime);

    // The width of one column, in characters of the default font; a width beyond
    // kMaxColumnWidth is set to it.
    void setColumnWidth(int sheet, int column, double width);

    // Finishes the workbook and returns the file's bytes. The object is spent afterwards.
    QByteArray finish();

    // The width of a column that was never set (the format's default).
    static constexpr double kDefaultColumnWidth = 8.43;
    // The widest column and the longest text of a cell that the format holds.
    static constexpr double kMaxColumnWidth = 255;
    static constexpr qsizetype kMaxTextLength = 32767;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace korva::forms
