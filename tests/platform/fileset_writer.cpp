// Writes a set of three files into a folder, as a report run does, and kills itself with
// SIGKILL at a chosen step of the write: the files' state after such a kill is what the
// tests look at.
//
//   fileset_writer FOLDER TAG [STEP COUNT]
//
// The files are relatorio.pdf, verso.pdf and AnteMortem.pdf, each holding "<TAG> <name>".
// STEP is locked, temporary, journal or renamed (platform::detail::SetStep); the process
// kills itself when writeFileSet reaches it with COUNT (the files written or renamed so far).
// Exit 0 when the set was written, 1 with the error on stderr.

#include "platform/Files.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace korva::platform;

namespace {
detail::SetStep g_step;
int g_count = -1;

void killAt(detail::SetStep step, int count) {
    if (step == g_step && (count == g_count || g_count < 0))
        ::kill(::getpid(), SIGKILL);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: fileset_writer FOLDER TAG [STEP COUNT]\n");
        return 2;
    }
    if (argc == 5) {
        const char* step = argv[3];
        if (std::strcmp(step, "locked") == 0)
            g_step = detail::SetStep::Locked;
        else if (std::strcmp(step, "temporary") == 0)
            g_step = detail::SetStep::Temporary;
        else if (std::strcmp(step, "journal") == 0)
            g_step = detail::SetStep::Journal;
        else if (std::strcmp(step, "renamed") == 0)
            g_step = detail::SetStep::Renamed;
        else
            return 2;
        g_count = std::atoi(argv[4]);
        detail::setFileSetHook(&killAt);
    }
    try {
        const Folder folder = Folder::open(QString::fromLocal8Bit(argv[1]));
        const QByteArray tag(argv[2]);
        std::vector<FileToWrite> set;
        for (const char* name : {"relatorio.pdf", "verso.pdf", "AnteMortem.pdf"})
            set.push_back({&folder, QString::fromLatin1(name), tag + ' ' + name});
        writeFileSet(folder, set);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
