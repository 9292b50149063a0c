#include "U_KORVA.h"

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <vector>

#ifndef KORVA_QPDF_SONAME
#define KORVA_QPDF_SONAME "libqpdf.so"
#endif
#ifndef KORVA_QPDF_DEPENDENCY_SONAME
#define KORVA_QPDF_DEPENDENCY_SONAME "libjpeg.so.62"
#endif

namespace korva::shell {

namespace {

db::Database& dataBase() {
    db::Database* d = db::Database::find(QString::fromLatin1(db::Database::kSharedAlias));
    if (!d)
        throw db::DbError(QStringLiteral("Banco de dados Data_Base não encontrado."));
    return *d;
}

void requireIdentifier(const QString& name, const char* role) {
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*(\\.[A-Za-z_][A-Za-z0-9_$#]*)?$"));
    if (!re.match(name).hasMatch())
        throw db::DbError(QStringLiteral("Nome de %1 inválido: %2").arg(QLatin1String(role), name));
}

} // namespace

QString NomeEmpresa(double codigo) {
    if (codigo <= 0)
        return QStringLiteral("<Todas>");
    db::Query q(dataBase());
    q.setSql(q.database().dialect().statement(db::Stmt::CompanyName));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigo);
    q.open();
    return platform::asciiUpper(q.fieldByName(QStringLiteral("NOME")).asString());
}

QVariant BuscarValor(const QString& table, const QString& field, const QString& keyField,
                     const QVariant& keyValue) {
    requireIdentifier(table, "tabela");
    requireIdentifier(field, "campo");
    requireIdentifier(keyField, "campo chave");
    db::Query q(dataBase());
    q.setSql(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM ") + table +
             QStringLiteral(" WHERE ") + keyField + QStringLiteral(" = :1"));
    q.paramByName(QStringLiteral("1")).setAsString(keyValue.toString());
    q.open();
    if (q.eof())
        return {};
    return q.field(0).value();
}

QVariant EmpresaPadrao() {
    db::Query q(dataBase());
    q.setSql(q.database().dialect().statement(db::Stmt::GetEmpresa));
    q.open();
    return QVariant(static_cast<int>(q.fieldByName(QStringLiteral("EMPRESA")).asInteger()));
}

QDateTime DataHoraServidor() {
    db::Query q(dataBase());
    q.setSql(q.database().dialect().statement(db::Stmt::ServerClock));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

namespace {

// Pages of every source, in order, written into one document's bytes. The sources must
// outlive the write: their pages are copied lazily.
QByteArray mergedBytes(std::vector<std::unique_ptr<QPDF>>& sources) {
    QPDF merged;
    merged.emptyPDF();
    QPDFPageDocumentHelper target(merged);
    for (const auto& source : sources) {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages())
            target.addPage(page, false);
    }
    QPDFWriter writer(merged);
    writer.setOutputMemory();
    // The same input always gives the same bytes.
    writer.setDeterministicID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                      static_cast<qsizetype>(buffer->getSize()));
}

// Runs the merge library, its exceptions turned into PdfMergeError.
template <typename Work> QByteArray withMergeLibrary(Work work) {
    try {
        return work();
    } catch (const std::exception& e) {
        throw PdfMergeError(QStringLiteral("Não foi possível unir os arquivos PDF: %1")
                                .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

QString MesclarPdf(const QStringList& inputs, const QString& outputName, const QString& folder) {
    const platform::Folder out =
        folder.isEmpty() ? platform::Folder::openPrivate() : platform::Folder::open(folder);
    const QByteArray merged = withMergeLibrary([&] {
        std::vector<std::unique_ptr<QPDF>> sources;
        for (const QString& input : inputs) {
            sources.push_back(std::make_unique<QPDF>());
            sources.back()->processFile(QFile::encodeName(input).constData());
        }
        return mergedBytes(sources);
    });
    out.writeFile(outputName, merged);
    return out.filePath(outputName);
}

QByteArray MesclarPdf(const QList<QByteArray>& documents) {
    return withMergeLibrary([&] {
        std::vector<std::unique_ptr<QPDF>> sources;
        for (qsizetype i = 0; i < documents.size(); ++i) {
            sources.push_back(std::make_unique<QPDF>());
            // qpdf reads the buffer in place: `documents` outlives the merge.
            const std::string description = "documento " + std::to_string(i + 1);
            sources.back()->processMemoryFile(description.c_str(), documents.at(i).constData(),
                                              static_cast<size_t>(documents.at(i).size()));
        }
        return mergedBytes(sources);
    });
}

bool AbrirArquivo(const QString& path) {
    if (!QFileInfo(path).isFile())
        return false;
    platform::openWithDesktop(path);
    return true;
}

bool DllPresente(const QString& fileName) {
    return platform::libraryLoads(fileName);
}

QStringList ArquivosComponentePdf() {
    return {QStringLiteral(KORVA_QPDF_SONAME), QStringLiteral(KORVA_QPDF_DEPENDENCY_SONAME)};
}

QString PastaDadosComuns() {
    return platform::commonDataDir();
}

void InstalarDllsPdf() {
    const QDir source(platform::executableDir());
    const QString target = PastaDadosComuns() + QStringLiteral("/Quillora");
    QDir().mkpath(target);
    for (const QString& file : ArquivosComponentePdf()) {
        // QFile::copy never overwrites an existing file.
        QFile::copy(source.filePath(file), target + u'/' + file);
    }
    // No registration step follows: shared libraries on Linux need none. The dynamic
    // loader finds the merge library through its search path (the library links it), so
    // the copies only make the files available to programs that look in that folder.
}

} // namespace korva::shell
