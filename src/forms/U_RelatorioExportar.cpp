/*
 * Turns the consult form it derives from into an export dialog: the user picks a format and a
 * path, and the inherited B_Localiza button hands both to a print form that does the writing. That
 * print form is made in FormCreate and released in FormDestroy, so it serves all exports in
 * between. The query and the report come from outside through public pointers and must be set
 * before saving, each being checked only when its format is chosen.
 */
#include "U_RelatorioExportar.h"

#include "C_Print_Form5.h"
#include "ExceptionRoute.h"
#include "MessageBoxes.h"

#include <db/DbError.h>
#include <report/ReportError.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace korva::forms {

namespace {

// Qt's save dialog gives the columns of its detail view fixed widths, which cut a longer
// title short ("Data de modificação"): each time it is shown, a column narrower than its
// title is widened to it.
class ColumnTitlesFit : public QObject {
public:
    // Being a child of the dialog it watches, the filter is deleted with it and nobody has to keep
    // a pointer to it.
    explicit ColumnTitlesFit(QWidget* dialog)
        : QObject(dialog) {
        dialog->installEventFilter(this);
    }

protected:
    // Only horizontal headers are touched and columns only ever grow: one of 100 pixels whose
    // title needs 140 becomes 140, a wider one keeps its width. The cast holds because the filter
    // is installed on a widget only.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            for (QHeaderView* header : static_cast<QWidget*>(watched)->findChildren<QHeaderView*>())
                if (header->orientation() == Qt::Horizontal)
                    for (int i = 0; i < header->count(); ++i)
                        if (header->sectionSize(i) < header->sectionSizeHint(i))
                            header->resizeSection(i, header->sectionSizeHint(i));
        // False lets the event continue to the dialog, which still has to handle its own showing.
        return false;
    }
};

} // namespace

TF_RelatorioExportar* F_RelatorioExportar = nullptr;
// Set in FormCreate and cleared in FormDestroy. It does not own the form.
TF_Print_Form5* F_Print_Form5 = nullptr;

TF_RelatorioExportar::TF_RelatorioExportar(QWidget* parent)
    : TF_Consult_Form5(parent)
    , Label1(new QLabel(QStringLiteral("Formato"), this))
    , cxComboFormaExportar(new QComboBox(this))
    , Label11(new QLabel(QStringLiteral("Caminho"), this))
    , caminho(new QLineEdit(this))
    , b_arquivo(new QToolButton(this))
    , SaveDialog1(new QFileDialog(this)) {
    setObjectName(QStringLiteral("F_RelatorioExportar"));
    setWindowTitle(QStringLiteral("Exportar"));
    resize(kClientSize);
    // "Salvar", with the first of its letters that "&Sair" does not take: Alt+A.
    B_Localiza->setText(QStringLiteral("S&alvar"));
    B_Localiza->setHint(QStringLiteral("Salvar"));
    // Inherited buttons with no use here are hidden, not deleted, so the base form's pointers to
    // them stay valid.
    b_detalhe->hide();
    b_imprime->hide();

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setGeometry(14, 76, 56, 16);
    cxComboFormaExportar->setObjectName(QStringLiteral("cxComboFormaExportar"));
    cxComboFormaExportar->setGeometry(75, 74, 219, 21);
    cxComboFormaExportar->setEditable(true);
    // A typed text may stand in the box without becoming an item, so the list keeps its two
    // entries and their indexes.
    cxComboFormaExportar->setInsertPolicy(QComboBox::NoInsert);
    // "Excel" must remain at index 0: FormShow selects that index and B_LocalizaClick takes it to
    // mean the spreadsheet.
    cxComboFormaExportar->addItems({QStringLiteral("Excel"), QStringLiteral("PDF")});
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label11->setGeometry(13, 106, 56, 16);
    caminho->setObjectName(QStringLiteral("caminho"));
    caminho->setGeometry(75, 104, 331, 21);
    b_arquivo->setObjectName(QStringLiteral("b_arquivo"));
    b_arquivo->setGeometry(412, 103, 20, 22);
    b_arquivo->setAutoRaise(true);
    b_arquivo->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // Reached with Tab after the path, so the save dialog needs no mouse.
    b_arquivo->setFocusPolicy(Qt::TabFocus);
    setTabOrder(cxComboFormaExportar, caminho);
    setTabOrder(caminho, b_arquivo);

    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // Added only to a name without an extension: "vendas" comes back from the save dialog as
    // "vendas.xlsx".
    SaveDialog1->setDefaultSuffix(QStringLiteral("xlsx"));
    // The overwrite question is the export's own.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
    new ColumnTitlesFit(SaveDialog1);

    connect(b_arquivo, &QToolButton::clicked, this,
            guarded(b_arquivo, [this] { b_arquivoClick(b_arquivo); }));
}

TF_RelatorioExportar::~TF_RelatorioExportar() = default;

void TF_RelatorioExportar::FormCreate(QObject* sender) {
    TF_Consult_Form5::FormCreate(sender);
    // Owned by the application, as the exports' messages and the spreadsheet state belong
    // to it and not to the dialog's window; released with the dialog.
    m_printForm = createForm<TF_Print_Form5>();
    F_Print_Form5 = m_printForm;
}

void TF_RelatorioExportar::FormShow(QObject* sender) {
    TF_Consult_Form5::FormShow(sender);
    cxComboFormaExportar->setCurrentIndex(0);
}

// The shared pointer is cleared only if it still refers to this dialog's form, since a dialog
// created later would have replaced it. deleteLater() puts the deletion off until control is back
// in the event loop, and the null test covers a dialog whose FormCreate never ran.
void TF_RelatorioExportar::FormDestroy(QObject* sender) {
    TF_Consult_Form5::FormDestroy(sender);
    if (F_Print_Form5 == m_printForm)
        F_Print_Form5 = nullptr;
    if (m_printForm)
        m_printForm->deleteLater();
    m_printForm = nullptr;
}

void TF_RelatorioExportar::b_arquivoClick(QObject*) {
    // Cancelling leaves the path as it was.
    if (SaveDialog1->exec() == QDialog::Accepted && !SaveDialog1->selectedFiles().isEmpty())
        caminho->setText(SaveDialog1->selectedFiles().constFirst());
}

void TF_RelatorioExportar::B_LocalizaClick(QObject* sender) {
    TF_Consult_Form5::B_LocalizaClick(sender);
    if (caminho->text().isEmpty()) {
        MessageBoxes::show(MessageType::Information,
                           QStringLiteral("Não foi informado o caminho para salvar o arquivo. Por "
                                          "favor, verifique!"),
                           QMessageBox::Ok, this);
        caminho->setFocus();
        return;
    }
    // The format is found from the text and not from the current index, which can still point at
    // the old item after typing. "Excel" gives 0, "PDF" gives 1 and an unknown text such as "ods"
    // gives -1, which also takes the PDF branch.
    const int index =
        cxComboFormaExportar->findText(cxComboFormaExportar->currentText(), Qt::MatchExactly);
    if (index != 0) {
        // Thrown before the export is called, so a missing report writes no file; the query is
        // tested in the same way below.
        if (!ppRelatorio)
            throw report::ReportError(QStringLiteral("Não há relatório para exportar."));
        m_printForm->exportar_pdf(*ppRelatorio, caminho->text() + QStringLiteral(".pdf"));
    } else {
        if (!Q_Registro)
            throw db::QueryUsageError(QStringLiteral("Não há consulta para exportar."));
        m_printForm->exportar_excel2(*Q_Registro, caminho->text());
    }
}

} // namespace korva::forms
