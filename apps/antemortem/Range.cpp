/*
 * Makes the reports of a span of days in up to two child processes and reports them in date order.
 * RangeRun is the parent's side: hand() writes a day to a worker's standard input, read() takes
 * the answer line, settles the day and hands out the next, and report() prints whatever has become
 * printable. All of it runs from QProcess signals on one event loop, so the handlers share the day
 * list and its two cursors without locks. runRangeWorker() is the child's side, and both must
 * agree on the line format: exactly one answer for each line received.
 */
#include "Range.h"


#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace korva::antemortem::cli {

namespace {

const char* const kProgram = "korva-antemortem";

void printLine(FILE* stream, const QString& text) {
    // Flushed at once, so that a reader on a pipe sees each day when it is settled and not at the
    // end of the run.
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

QString shown(const QDate& day) {
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// The worker's answer is one line of tab-separated fields, each percent-encoded so that a
// path or a message with a tab or a line break stays one field.
QByteArray field(const QString& text) {
    // A tab becomes %09 and a percent sign %25, so splitting the line at tabs before decoding
    // cannot cut a field in two.
    return text.toUtf8().toPercentEncoding();
}
QString unfield(const QByteArray& bytes) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// A day leaves Waiting when its answer arrives, its worker ends or the run gives up on it. Written
// can still become Failed when printing fails.
struct Day {
    enum class State { Waiting, Written, NoData, Failed };
    QDate date;
    State state = State::Waiting;
    QString merged;  // Written
    QString copy;    // Written, when printed: the run's own copy of the merged file
    QString message; // NoData, Failed
};

// The signal handlers hold a plain pointer to this object, so it stays in m_workers until the run
// is over, even after its process is gone. A null `process` marks a worker that has ended.
struct Worker {
    std::unique_ptr<QProcess> process;
    qsizetype day = -1; // the day it is making, or -1
    // Counts answers of every kind, failures included; ended() uses it to decide on a replacement.
    int done = 0;
    QByteArray pending;
    QString lastMessage; // the worker's last line on the error output, without the program's name
};

class RangeRun {
public:
    explicit RangeRun(const RangeRequest& request)
        : m_request(request) {
        // Both ends are included. The list does not grow after this, so indexes and references to
        // its days stay valid for the whole run.
        for (QDate d = request.from; d <= request.to; d = d.addDays(1)) {
            Day day;
            day.date = d;
            m_days.push_back(std::move(day));
        }
    }

    int run() {
        const int workers = static_cast<int>(qMin<qsizetype>(2, m_days.size()));
        for (int i = 0; i < workers; ++i)
            startWorker();
        // quit() has no effect on a loop that is not running yet, so entering it with no worker,
        // as for an empty range, would wait forever.
        if (m_running > 0)
            m_loop.exec();
        failUnmade(m_cause.isEmpty() ? QStringLiteral("não foi gerado: os processos que geravam "
                                                      "os dias terminaram antes")
                                     : QStringLiteral("não foi gerado: %1").arg(m_cause));
        report();
        bool anyFailed = false;
        bool anyWritten = false;
        // Read after report(), because a failed print turns a Written day into Failed. One failure
        // among written days gives 3, written days mixed with days without data give 0, and no
        // written day at all gives 1.
        for (const Day& day : m_days) {
            anyFailed |= day.state == Day::State::Failed;
            anyWritten |= day.state == Day::State::Written;
        }
        return anyFailed ? 3 : anyWritten ? 0 : 1;
    }

private:
    void startWorker() {
        auto w = std::make_unique<Worker>();
        w->process = std::make_unique<QProcess>();
        QProcess* p = w->process.get();
        Worker* raw = w.get();
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, raw] { read(*raw); });
        QObject::connect(p, &QProcess::readyReadStandardError, p, [raw] { passOnErrors(*raw); });
        QObject::connect(p, &QProcess::finished, p,
                         [this, raw](int code, QProcess::ExitStatus status) {
                             ended(*raw, status == QProcess::NormalExit ? code : -1);
                         });
        // A process that fails to start does not emit finished(), so it is ended here. Other
        // errors are ignored: a crash also emits finished(), which does the work.
        QObject::connect(p, &QProcess::errorOccurred, p, [this, raw](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                ended(*raw, -1);
        });
        m_workers.push_back(std::move(w));
        ++m_running;
        p->start(QCoreApplication::applicationFilePath(), m_request.workerArguments);
        // No wait for the start is needed, as QProcess buffers what is written until the child
        // runs.
        hand(*raw);
    }

    // Gives the worker the next day, or closes its input when there is none.
    void hand(Worker& w) {
        // The closed input makes the worker's readLine() come back empty, so it leaves its loop
        // and exits, and finished() then brings the run to ended().
        if (m_next >= static_cast<qsizetype>(m_days.size())) {
            w.process->closeWriteChannel();
            return;
        }
        // One cursor serves both workers, so a day is handed out once; a day lost with its worker
        // is not tried again.
        w.day = m_next++;
        // The line is "2026-12-16", or "2026-12-16 copia" when the run prints.
        QByteArray line = m_days[w.day].date.toString(Qt::ISODate).toLatin1();
        if (m_request.print.wanted)
            line += " copia";
        w.process->write(line + '\n');
    }

    void read(Worker& w) {
        w.pending += w.process->readAllStandardOutput();
        qsizetype end;
        // Output arrives in arbitrary pieces: half a line waits in `pending` for the rest, and two
        // lines in one piece are both taken.
        while ((end = w.pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> fields = w.pending.left(end).split('\t');
            w.pending.remove(0, end + 1);
            if (w.day < 0)
                continue; // nothing asked: not an answer
            Day& day = m_days[w.day];
            // A "0" without a path is not accepted as written and falls through to Failed. The
            // third field may be missing or empty, which leaves `copy` empty.
            if (fields.value(0) == "0" && fields.size() >= 2) {
                day.state = Day::State::Written;
                day.merged = unfield(fields.at(1));
                day.copy = unfield(fields.value(2));
            } else if (fields.value(0) == "1") {
                day.state = Day::State::NoData;
                day.message = unfield(fields.value(1));
            } else {
                day.state = Day::State::Failed;
                day.message = unfield(fields.value(1));
            }
            // Cleared before hand(), which sets it again if a day is left; otherwise -1 makes
            // further lines be ignored.
            w.day = -1;
            ++w.done;
            report();
            hand(w);
        }
    }

    // What a worker says on its error output goes on to the run's, as it comes; its last line
    // is the cause given for a day it could not finish (a database that cannot be opened).
    static void passOnErrors(Worker& w) {
        const QByteArray bytes = w.process->readAllStandardError();
        // The bytes are forwarded undecoded; the text conversion below serves only to find the
        // last message.
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
        const QString prefix = QString::fromLatin1(kProgram) + QStringLiteral(": ");
        for (const QString& line : QString::fromLocal8Bit(bytes).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix))
                w.lastMessage = line.mid(prefix.size());
        }
    }

    void ended(Worker& w, int status) {
        // Makes a second call for the same worker do nothing, so m_running is lowered once per
        // process.
        if (!w.process)
            return;
        // The pipes are drained before `day` is examined: an answer still unread would otherwise
        // count as a lost day, and the last error line would miss the message.
        read(w);
        passOnErrors(w);
        if (!w.lastMessage.isEmpty())
            m_cause = w.lastMessage;
        if (w.day >= 0) {
            Day& day = m_days[w.day];
            day.state = Day::State::Failed;
            // The worker's own last message comes first; without one, -1 stands for a crash or a
            // failed start, and any other status is shown as the exit code.
            day.message = !w.lastMessage.isEmpty() ? w.lastMessage
                          : status < 0 ? QStringLiteral("o processo que gerava o dia terminou "
                                                        "antes de acabá-lo")
                                       : QStringLiteral("o processo que gerava o dia terminou "
                                                        "antes de acabá-lo (saída %1)")
                                             .arg(status);
            w.day = -1;
            report();
        }
        w.process->disconnect();
        // This runs inside a signal of the same process object, so deleting it directly would
        // destroy the sender during its own emission; deleteLater() waits for the event loop.
        w.process.release()->deleteLater();
        --m_running;
        // A worker that had made days is replaced; one that could not make any (no
        // database) is not, as its replacement would fail the same way.
        if (w.done > 0 && m_next < static_cast<qsizetype>(m_days.size()))
            startWorker();
        // Checked after a replacement may have been started, since startWorker() raises m_running;
        // the other way round the loop could quit with days still to make.
        if (m_running == 0)
            m_loop.quit();
    }

    void failUnmade(const QString& message) {
        for (Day& day : m_days) {
            if (day.state == Day::State::Waiting) {
                day.state = Day::State::Failed;
                day.message = message;
            }
        }
    }

    // The summary lines (and the printing) of the days settled, in date order.
    void report() {
        // Stops at the first day still Waiting. If the second day settles first nothing is
        // printed; once the first settles, both come out in order. The cursor only moves forward,
        // so a day is reported once.
        while (m_reported < static_cast<qsizetype>(m_days.size()) &&
               m_days[m_reported].state != Day::State::Waiting) {
            Day& day = m_days[m_reported++];
            const QString date = shown(day.date);
            switch (day.state) {
            case Day::State::Written:
                printLine(stdout,
                          QStringLiteral("%1: %2").arg(date, QDir::toNativeSeparators(day.merged)));
                if (m_request.print.wanted)
                    print(day);
                break;
            case Day::State::NoData:
                printLine(stdout, QStringLiteral("%1: nada a imprimir: %2").arg(date, day.message));
                break;
            case Day::State::Failed:
                printLine(stdout, QStringLiteral("%1: falhou: %2").arg(date, day.message));
                printLine(stderr, QStringLiteral("%1: %2: %3")
                                      .arg(QString::fromLatin1(kProgram), date, day.message));
                break;
            case Day::State::Waiting:
                break;
            }
        }
    }

    // The day's file line is already out, so a failure here adds a second line for the same day.
    // The state is changed for the exit status, as report() has moved past this day.
    void print(Day& day) {
        try {
            const PrintedJob printed =
                printPdf(m_request.print, day.copy,
                         QStringLiteral("Relatório Ante Mortem %1").arg(shown(day.date)));
            printLine(stdout, QStringLiteral("%1: %2").arg(shown(day.date), printedLine(printed)));
        } catch (const PrintError& e) {
            day.state = Day::State::Failed;
            printLine(stdout, QStringLiteral("%1: falhou: %2").arg(shown(day.date), e.message()));
            printLine(stderr,
                      QStringLiteral("%1: %2: %3")
                          .arg(QString::fromLatin1(kProgram), shown(day.date), e.message()));
        }
    }

    // A reference, so the caller's request has to outlive the run.
    const RangeRequest& m_request;
    std::vector<Day> m_days;
    std::vector<std::unique_ptr<Worker>> m_workers;
    qsizetype m_next = 0;
    qsizetype m_reported = 0;
    int m_running = 0;
    QString m_cause; // why the last worker that ended with a message ended
    QEventLoop m_loop;
};

} // namespace

QString dayFolderName(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

int runRange(const RangeRequest& request) {
    RangeRun run(request);
    return run.run();
}

int runRangeWorker(db::Database& database, const AnteMortemOptions& base) {
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
        return 3;
    // The flush is required: the parent sends the next day only after this answer, so one left in
    // the buffer would have both processes waiting for each other.
    const auto answer = [&](const QByteArray& line) {
        out.write(line + '\n');
        out.flush();
    };
    // readLine() is empty only at the end of input or on a read error; a blank line still holds
    // its line break and is answered as an invalid day.
    for (QByteArray line = in.readLine(); !line.isEmpty(); line = in.readLine()) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        const QDate day = QDate::fromString(QString::fromLatin1(words.value(0)), Qt::ISODate);
        if (!day.isValid()) {
            answer("3\t" + field(QStringLiteral("dia inválido")));
            continue;
        }
        // A fresh copy of `base` for each line, so the folder is built from the base folder and
        // not from the previous day's.
        AnteMortemOptions options = base;
        options.slaughterDate = day;
        options.outputFolder = QDir(base.outputFolder).filePath(dayFolderName(day));
        try {
            AnteMortemJob job(database);
            job.open(options);
            job.renderPages();
            // Closed before publish(), so an error thrown by the close is answered as a failure
            // with nothing published.
            job.query().close();
            const AnteMortemFiles files = job.publish();
            const QString copy = words.value(1) == "copia" ? job.viewerCopy() : QString();
            answer("0\t" + field(files.merged) + '\t' + field(copy));
        } catch (const AnteMortemWarning& w) {
            // Status 1 becomes NoData in the parent. The handlers sit inside the loop, so a day
            // that throws does not stop the ones after it.
            answer("1\t" + field(w.message()));
        } catch (const Error& e) {
            answer("3\t" + field(e.message()));
        } catch (const std::exception& e) {
            answer("3\t" + field(QString::fromUtf8(e.what())));
        }
    }
    // Failed days do not change this status; they are known to the parent from their answers.
    return 0;
}

} // namespace korva::antemortem::cli
