/*
 * Reduces the library's list of PDF component problems to one message for the user, or empty text.
 */
#include "MergeComponentCheck.h"

#include "AnteMortemJob.h"

#include <shell/U_KORVA.h>

namespace korva::antemortem {

QString mergeComponentWarning() {
    try {
        const QList<shell::ArquivoComponentePdf> problems = shell::ProblemasComponentePdf();
        for (const shell::ArquivoComponentePdf& p : problems) {
            // A present but refused file wins over absent ones listed before it; only the first
            // such file is named.
            if (!p.ausente)
                return QStringLiteral("Não foi possível carregar o componente de união de PDF "
                                      "%1: %2\nO arquivo está instalado, mas o sistema não "
                                      "conseguiu carregá-lo: verifique a memória livre e o "
                                      "limite de memória do processo (ulimit -v), e se o "
                                      "arquivo é da arquitetura desta máquina.")
                    .arg(p.arquivo, p.motivo);
        }
        // Here each listed problem, if any, is an absent file.
        return problems.isEmpty() ? QString() : QString::fromUtf16(kMergeComponentMessage);
    } catch (...) {
        // A check that throws must not return empty text, which would read as no problem.
        return QString::fromUtf16(kMergeComponentMessage);
    }
}

} // namespace korva::antemortem
