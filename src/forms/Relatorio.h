#pragma once
// A report as the forms hand it around (the print form's exports, the export dialog): its
// layout and where its rows come from, ready for report::render().

#include <report/DataPipeline.h>
#include <report/Layout.h>
#include <report/Render.h>

namespace korva::forms {

struct Relatorio {
    report::Layout layout;
    report::DataPipeline* dados = nullptr; // the caller's, kept alive while it is used
    report::RenderOptions opcoes;
};

} // namespace korva::forms
