#pragma once
// Printing the merged file on a CUPS queue, and the queues' list.
//
// The file itself goes to the queue as a PDF document (libcups: create the job, send the
// file's bytes, close the document): what is printed is page for page the file that is kept
// and signed, never a second drawing of the pages. Queue names are handed to libcups as
// data; the server is the one libcups finds (CUPS_SERVER, the client configuration, or the
// local service).
//
// Command line: "--print" prints on the default queue, "--print=FILA" on the queue FILA.
// "--print FILA" is not a queue name: the FILA is left over as an unexpected argument, so a
// typo never becomes a queue and never takes the next option.

#include <platform/Error.h>

#include <QString>
#include <QStringList>

namespace korva::antemortem::cli {

// The print service refused or could not be reached; the message names the queue and why.
class PrintError : public Error {
public:
    explicit PrintError(const QString& message)
        : Error(message) {}
};

struct PrintRequest {
    bool wanted = false;
    QString queue; // empty: the default queue
    int copies = 1;
};

// Takes "--print" and "--print=FILA" out of the arguments (before a "--"), into `request`.
// Gives the remaining arguments, or sets `error` (the option given twice, an empty queue).
QStringList takePrintOption(const QStringList& arguments, PrintRequest& request, QString& error);

// A number of copies from 1 to 99; 0 for any other text.
int parseCopies(const QString& text);

struct PrintedJob {
    QString queue; // the queue's name (the default queue's, when none was named)
    int job = 0;
};

// Prints the PDF `file` on the request's queue, `title` as the job's name. Throws PrintError.
PrintedJob printPdf(const PrintRequest& request, const QString& file, const QString& title);

// "Impresso em FILA: trabalho N".
QString printedLine(const PrintedJob& printed);

// The queues, one per line, the default one marked " (padrão)". Throws PrintError when the
// service cannot be reached.
QStringList printerList();

} // namespace korva::antemortem::cli
