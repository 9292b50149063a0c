#pragma once
// Routines the library's forms share: small lookups on the shared database "Data_Base",
// merging PDF files, opening a file with the desktop's program, and the presence and
// installation of the PDF merge library's files. None keeps state between calls.
//
// The database routines create their own query, run one statement and free it; their
// database errors reach the caller.

#include <platform/Error.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace korva::shell {

// The company's name with a to z in upper case (other letters, accented ones included,
// keep their case); "<Todas>" for 0 or less without asking the database; empty text when
// there is no such company.
QString NomeEmpresa(double codigo);

// The value of `field` in the row of `table` whose `keyField` equals `keyValue` (compared
// as text), or a null variant when there is none. Table and field names must be plain
// identifiers, optionally qualified by a schema; anything else is refused (DbError), since
// they become part of the statement text.
QVariant BuscarValor(const QString& table, const QString& field, const QString& keyField,
                     const QVariant& keyValue);

// The session's current company (null reads as 0).
QVariant EmpresaPadrao();

// The database server's current date and time.
QDateTime DataHoraServidor();

// Merges the PDF files, pages in the order given, into `outputName` in the user's private
// temporary folder (or in `folder` when one is given), and gives its full path. The file is
// written under a new name and renamed into place (platform::FileError when it cannot be).
// The merge library's errors reach the caller as PdfMergeError.
// A merge that failed: an input that is not a PDF, or the merge library's own error.
class PdfMergeError : public Error {
public:
    explicit PdfMergeError(const QString& message)
        : Error(message) {}
};

QString MesclarPdf(const QStringList& inputs, const QString& outputName,
                   const QString& folder = QString());
// The same merge of documents held in memory, for a run that merges exactly the pages it
// rendered (never files read back by name, which another run may have replaced). Gives the
// merged document's bytes; the merge library's errors reach the caller as PdfMergeError.
QByteArray MesclarPdf(const QList<QByteArray>& documents);
// Loads the merge module ahead of the first merge, from a thread that would otherwise wait,
// so that the merge does not pay for it. Nothing happens on failure: the merge itself
// reports it.
void preloadPdfMerge() noexcept;

// Hands an existing file to the desktop's default program; false, doing nothing, when
// the file does not exist. The program's own outcome is not examined.
bool AbrirArquivo(const QString& path);

// True when the dynamic loader can load the library.
bool DllPresente(const QString& fileName);

// The files of the PDF merge library: the library itself, then the one it needs beside it.
QStringList ArquivosComponentePdf();

// A file of the PDF merge library that the dynamic loader cannot load: missing (found
// nowhere), or there but refused (out of memory, another architecture), with the loader's
// own text.
struct ArquivoComponentePdf {
    QString arquivo;
    bool ausente = false;
    QString motivo;
};
// The files of ArquivosComponentePdf() that do not load, in that order; empty when all load.
// Loads what it can (as DllPresente) and changes nothing else.
QList<ArquivoComponentePdf> ProblemasComponentePdf();

// The folder for data shared by all users.
QString PastaDadosComuns();

// Copies the merge library's files found beside the host's program into the "Quillora"
// folder of the common data folder, never overwriting a file there; failed copies are
// silent. The folder is made only for a file to copy: with none beside the program (the
// packaged programs: the loader finds the library in the system's folders) nothing is
// created.
void InstalarDllsPdf();

} // namespace korva::shell
