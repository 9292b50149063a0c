#pragma once
// Opening a spreadsheet file with a program of the desktop. There is no spreadsheet program
// to drive by automation on these machines; the print form's AbrirNoExcel and
// AbrirNoOpenOffice start one of these instead:
//
//   defaultProgram  the program the user's desktop opens .xlsx files with (the
//                   shared-mime-info default, as xdg-open uses it), or the program named by
//                   KORVA_OPEN_COMMAND (platform::openWithDesktop);
//   calc            LibreOffice Calc found on the PATH ("localc", else "libreoffice --calc",
//                   else "soffice --calc").
//
// Each throws SpreadsheetError when the program is missing or does not start. Tests replace
// them with setSpreadsheetPrograms().

#include <platform/Error.h>

#include <QString>

#include <functional>

namespace korva::forms {

class SpreadsheetError : public Error {
public:
    explicit SpreadsheetError(const QString& message)
        : Error(message) {}
};

struct SpreadsheetPrograms {
    std::function<void(const QString& path)> defaultProgram;
    std::function<void(const QString& path)> calc;
};

// The programs in use; the real ones unless replaced.
const SpreadsheetPrograms& spreadsheetPrograms();
// Replaces them and returns the previous ones; an empty function restores the real one.
SpreadsheetPrograms setSpreadsheetPrograms(SpreadsheetPrograms programs);

// The real ones.
void openWithDefaultSpreadsheetProgram(const QString& path);
void openWithCalc(const QString& path);

} // namespace korva::forms
