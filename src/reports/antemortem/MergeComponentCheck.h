#pragma once
// The merge component's check before a run's merge, for the caller to show its message (the
// form in a message box, korva-antemortem on the error output). The merge runs after it
// either way, and reports its own failure.

#include <QString>

namespace korva::antemortem {

// Empty when every file of the merge library loads. Otherwise the message to show:
//   - a file that is there but that the loader refuses (out of memory under a low
//     `ulimit -v`, another architecture, not a library): "Não foi possível carregar o
//     componente de união de PDF <file>: <the loader's reason>" with what to check, since no
//     registration mends it;
//   - a file found nowhere: the form's kMergeComponentMessage.
// Installs nothing and creates no file or folder anywhere. Never throws.
QString mergeComponentWarning();

} // namespace korva::antemortem
