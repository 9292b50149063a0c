// korva-soap-dump: registers every SOAP binding module and prints both registries as
// sorted text (see RegistryDump.h for the line format).
//
//   korva-soap-dump [-o FILE]

#include "RegistryDump.h"

#include <platform/Files.h>
#include <platform/Platform.h>

#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* outPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            outPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [-o FILE]\n", argv[0]);
            return 2;
        }
    }
    const QByteArray text = korva::services::registryDump(korva::services::modules());
    if (!outPath) {
        const bool ok = std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()),
                                    stdout) == static_cast<std::size_t>(text.size());
        return ok && std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Written like every file of the library's programs: never through a link.
    try {
        korva::platform::writeFileAtomically(QFile::decodeName(outPath), text);
    } catch (const korva::platform::FileError& e) {
        std::fprintf(stderr, "korva-soap-dump: %s\n", e.what());
        return 1;
    }
    return 0;
}
