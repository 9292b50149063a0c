// limits_probe [FILE BYTES]: starts as the plant's programs start (the memory limits checked
// before anything is loaded, the file-size signal caught), then writes BYTES bytes to FILE
// through the file routines. Exit status: 0 written, 3 refused or failed (the message on the
// error output).

#include <platform/Files.h>
#include <platform/Platform.h>
#include <platform/ResourceLimits.h>

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (const int rc = korva::platform::refuseLowMemoryLimits("limits_probe"))
        return rc;
    korva::platform::catchFileSizeSignal();
    if (argc < 3)
        return 0;
    try {
        korva::platform::writeFileAtomically(QFile::decodeName(argv[1]),
                                             QByteArray(std::atoi(argv[2]), 'x'));
    } catch (const korva::platform::FileError& e) {
        std::fprintf(stderr, "limits_probe: %s\n", e.message().toLocal8Bit().constData());
        return 3;
    }
    return 0;
}
