/*
 * Takes the --print option out of the argument list, sends a PDF to a CUPS queue and lists the
 * queues. printPdf() and printerList() each open their own connection first, so an unreachable
 * service gets its own message before any queue is looked up. printPdf() then goes through fixed
 * steps: find the destination, create the job, start the document, write its bytes, finish it. A
 * failing step throws PrintError with the queue in the text. libcups keeps its last error as
 * shared state, so that text has to be read before another CUPS call replaces it.
 */
#include "Printing.h"

#include <QFile>
#include <QRegularExpression>

#include <cups/cups.h>

#include <memory>

namespace korva::antemortem::cli {

namespace {

const QString kPrintOption = QStringLiteral("--print");

QString lastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

// The queue as the messages name it.
QString queueLabel(const QString& queue) {
    return queue.isEmpty() ? QStringLiteral("na fila padrão") : QStringLiteral("na fila ") + queue;
}

// Both texts go into one arg() call, which fills %1 and %2 together, so a "%2" inside a queue name
// stays as typed.
[[noreturn]] void fail(const QString& queue, const QString& cause) {
    throw PrintError(
        QStringLiteral("não foi possível imprimir %1: %2.").arg(queueLabel(queue), cause));
}

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};

// A connection of its own to the server libcups is set to, so that a service that is not
// there is told apart from a queue that is not there.
Connection connectToService(QString* cause) {
    const char* server = cupsServer();
    // A blocking connect that gives up after 30000 ms. `cause` is written only when the result is
    // null.
    Connection http(
        httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
    if (!http)
        *cause = QStringLiteral("o serviço de impressão (CUPS em %1) não responde")
                     .arg(QString::fromUtf8(server));
    return http;
}

} // namespace

// Index 0 is the program's name and passes through unread, as does everything from "--" on. On an
// error the returned list is empty and `request` may be half filled, so the caller has to look at
// `error` first.
QStringList takePrintOption(const QStringList& arguments, PrintRequest& request, QString& error) {
    QStringList rest;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (i == 0 || optionsEnded) {
            rest << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            rest << a;
            continue;
        }
        const bool bare = a == kPrintOption;
        // The "=" is part of the match, so "--printer" is left for the parser.
        const bool named = a.startsWith(kPrintOption + u'=');
        if (!bare && !named) {
            rest << a;
            continue;
        }
        if (request.wanted) {
            error = QStringLiteral("a opção --print foi dada mais de uma vez.");
            return {};
        }
        request.wanted = true;
        if (named) {
            // For "--print=A4" the option is 7 characters long and mid(8) gives "A4". A name of
            // blanks counts as missing, but blanks around a name are kept.
            request.queue = a.mid(kPrintOption.size() + 1);
            if (request.queue.trimmed().isEmpty()) {
                error = QStringLiteral("falta o nome da fila em --print= (use --print para a "
                                       "fila padrão ou --print=FILA).");
                return {};
            }
        }
    }
    return rest;
}

// "7" and "07" give 7; "100", "-1" and an empty text do not match and give 0, as "0" itself does,
// so 0 means no valid number.
int parseCopies(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\d{1,2}$"));
    if (!digits.match(text).hasMatch())
        return 0;
    return text.toInt();
}

PrintedJob printPdf(const PrintRequest& request, const QString& file, const QString& title) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        fail(request.queue,
             QStringLiteral("o arquivo %1 não pôde ser lido: %2").arg(file, in.errorString()));
    const QByteArray pdf = in.readAll();
    in.close();

    QString cause;
    const Connection http = connectToService(&cause);
    if (!http)
        fail(request.queue, cause);

    const QByteArray wanted = request.queue.toUtf8();
    const std::unique_ptr<cups_dest_t, DestFree> dest(cupsGetNamedDest(
        http.get(), request.queue.isEmpty() ? nullptr : wanted.constData(), nullptr));
    if (!dest) {
        if (cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
            fail(request.queue,
                 QStringLiteral("o serviço de impressão não responde: %1").arg(lastCupsError()));
        fail(request.queue, request.queue.isEmpty()
                                ? QStringLiteral("nenhuma fila padrão foi definida (lpadmin -d)")
                                : QStringLiteral("a fila não existe (lpstat -p lista as filas)"));
    }
    // From here on the messages use the name CUPS gave, so a job on the default queue tells which
    // queue that is.
    const QString queue = QString::fromUtf8(dest->name);

    cups_option_t* options = nullptr;
    int optionCount =
        cupsAddOption("copies", QByteArray::number(request.copies).constData(), 0, &options);
    const int job =
        cupsCreateJob(http.get(), dest->name, title.toUtf8().constData(), optionCount, options);
    // Freed before the job number is checked, so the failing path releases the options too.
    cupsFreeOptions(optionCount, options);
    if (job <= 0)
        fail(queue, QStringLiteral("a fila recusou o trabalho: %1").arg(lastCupsError()));

    // The document is the file's bytes as they are, announced as PDF.
    bool sent = cupsStartDocument(http.get(), dest->name, job, "AnteMortem.pdf", CUPS_FORMAT_PDF,
                                  1) == HTTP_STATUS_CONTINUE;
    constexpr qsizetype kChunk = 64 * 1024;
    // 150000 bytes go as 65536, 65536 and 18928; a refused chunk ends the loop through `sent`.
    for (qsizetype at = 0; sent && at < pdf.size(); at += kChunk) {
        sent = cupsWriteRequestData(http.get(), pdf.constData() + at,
                                    static_cast<size_t>(qMin(kChunk, pdf.size() - at))) ==
               HTTP_STATUS_CONTINUE;
    }
    const ipp_status_t finished = cupsFinishDocument(http.get(), dest->name);
    if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
        // Saved before the cancel, which is a CUPS request of its own and can replace the last
        // error. The job already exists here, so without the cancel an incomplete one could stay
        // on the queue.
        const QString why = lastCupsError();
        cupsCancelJob2(http.get(), dest->name, job, 0);
        fail(queue, QStringLiteral("o envio do arquivo falhou (trabalho %1 cancelado): %2")
                        .arg(job)
                        .arg(why));
    }
    return {queue, job};
}

QString printedLine(const PrintedJob& printed) {
    return QStringLiteral("Impresso em %1: trabalho %2").arg(printed.queue).arg(printed.job);
}

QStringList printerList() {
    QString cause;
    const Connection http = connectToService(&cause);
    if (!http)
        throw PrintError(QStringLiteral("não foi possível listar as filas: %1.").arg(cause));
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
    // A count of 0 with "not found" means a server without queues; that gives an empty list, not
    // an error.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
        cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        throw PrintError(
            QStringLiteral("não foi possível listar as filas: %1.").arg(lastCupsError()));
    }
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        // An entry with an instance is a saved set of options for a queue, so listing it would
        // repeat the queue's name.
        if (dests[i].instance)
            continue;
        QString line = QString::fromUtf8(dests[i].name);
        if (dests[i].is_default)
            line += QStringLiteral(" (padrão)");
        lines << line;
    }
    cupsFreeDests(count, dests);
    return lines;
}

} // namespace korva::antemortem::cli
