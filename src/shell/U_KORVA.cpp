/*
 * Runs one-statement lookups on the shared database, merges PDF documents through a module loaded
 * at run time, and checks or copies the merge library's files. The lookups get their connection
 * from dataBase(), which throws when nothing is registered under the shared alias. Both
 * MesclarPdf() forms reduce their input to byte arrays and names for mergeDocuments(), which takes
 * its entry points from mergeModule(). Those entry points stay loaded between calls behind a
 * mutex, and preloadPdfMerge() can fetch them early.
 */
#include "U_KORVA.h"

#include "pdfmerge/PdfMergeModule.h"

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "platform/Files.h"
#include "platform/Modules.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>
#include <vector>

#ifndef KORVA_QPDF_SONAME
// The build may define both names itself; these defaults apply when it does not.
#define KORVA_QPDF_SONAME "libqpdf.so"
#endif
#ifndef KORVA_QPDF_DEPENDENCY_SONAME
#define KORVA_QPDF_DEPENDENCY_SONAME "libjpeg.so.62"
#endif

namespace korva::shell {

namespace {

db::Database& dataBase() {
    // Looked up at each call instead of being kept, so a query uses whichever database holds the
    // alias at that moment.
    db::Database* d = db::Database::find(QString::fromLatin1(db::Database::kSharedAlias));
    if (!d)
        throw db::DbError(QStringLiteral("Banco de dados Data_Base não encontrado."));
    return *d;
}

void requireIdentifier(const QString& name, const char* role) {
    // Accepts one name or two joined by a dot: "DONO.TABELA" matches, while "A.B.C", "1A" and
    // empty text do not.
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
    // Names cannot be bound as parameters, so they are joined into the text after the checks
    // above; the key value is bound as :1.
    q.setSql(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM ") + table +
             QStringLiteral(" WHERE ") + keyField + QStringLiteral(" = :1"));
    q.paramByName(QStringLiteral("1")).setAsString(keyValue.toString());
    q.open();
    // When several rows match, only the first one fetched is used, and the statement sets no
    // order.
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

// The merge module's entry points, once it is loaded.
struct MergeModule {
    korva_pdfmerge_merge_fn merge = nullptr;
    korva_pdfmerge_free_fn release = nullptr;
};

// Loads the merge module on first use; it then stays loaded for the life of the process.
// A module that is missing or cannot be loaded is tried again at the next merge.
MergeModule mergeModule() {
    static std::mutex mutex;
    static MergeModule loaded;
    // Held during the load as well, so a merge that starts while preloadPdfMerge() is still
    // loading waits for that load instead of starting its own.
    const std::lock_guard<std::mutex> lock(mutex);
    if (loaded.merge)
        return loaded;
    const platform::ModuleEntries module =
        platform::loadModuleEntries(KORVA_PDFMERGE_MODULE_FILE, "KORVA_PDFMERGE_MODULE",
                                    {KORVA_PDFMERGE_MERGE_SYMBOL, KORVA_PDFMERGE_FREE_SYMBOL},
                                    QStringLiteral("de união de PDF"));
    // Throwing before either pointer is assigned leaves `loaded` empty, which is what lets the
    // next call try again.
    if (!module.problem.isEmpty())
        throw PdfMergeError(module.problem);
    // The indexes follow the order of the symbol names in the call above; both lists must change
    // together, since the casts check nothing.
    loaded.merge = reinterpret_cast<korva_pdfmerge_merge_fn>(module.symbols[0]);
    loaded.release = reinterpret_cast<korva_pdfmerge_free_fn>(module.symbols[1]);
    return loaded;
}

// Pages of every document, in order, merged by the module into one document's bytes; each
// document is named in the module's errors by the matching entry of `names`.
QByteArray mergeDocuments(const QList<QByteArray>& documents, const QStringList& names) {
    // `names` needs an entry for every document, as names.at(i) is read for each one.
    const MergeModule module = mergeModule();
    // The module gets bare pointers, so this list and `documents` must outlive the merge call:
    // they own the names and bytes that `sources` points to.
    std::vector<QByteArray> encodedNames;
    std::vector<korva_pdfmerge_document> sources;
    encodedNames.reserve(static_cast<size_t>(documents.size()));
    for (qsizetype i = 0; i < documents.size(); ++i) {
        encodedNames.push_back(names.at(i).toUtf8());
        sources.push_back({documents.at(i).constData(), static_cast<size_t>(documents.at(i).size()),
                           encodedNames.back().constData()});
    }
    char* merged = nullptr;
    size_t mergedSize = 0;
    char* error = nullptr;
    if (module.merge(sources.data(), sources.size(), &merged, &mergedSize, &error) != 0) {
        // The module reports failure without a text when it could not allocate the copy of its
        // message, hence the out-of-memory wording. The text is converted before release() frees
        // it.
        const QString why =
            error ? QString::fromUtf8(error) : QStringLiteral("memória insuficiente");
        module.release(error);
        module.release(merged);
        throw PdfMergeError(QStringLiteral("Não foi possível unir os arquivos PDF: %1").arg(why));
    }
    // This constructor copies the bytes, so the module's buffer can be freed at once. It goes back
    // through the module's own release function, the counterpart of the allocation made there.
    QByteArray bytes(merged, static_cast<qsizetype>(mergedSize));
    module.release(merged);
    return bytes;
}

} // namespace

QString MesclarPdf(const QStringList& inputs, const QString& outputName, const QString& folder) {
    const platform::Folder out =
        folder.isEmpty() ? platform::Folder::openPrivate() : platform::Folder::open(folder);
    QList<QByteArray> documents;
    for (const QString& input : inputs) {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly))
            throw PdfMergeError(QStringLiteral("Não foi possível unir os arquivos PDF: %1: %2")
                                    .arg(input, file.errorString()));
        documents << file.readAll();
    }
    // Every input is already in memory and nothing is written until the merge has succeeded, so a
    // failed merge leaves an earlier output file as it was. The input paths serve as the names in
    // error messages.
    const QByteArray merged = mergeDocuments(documents, inputs);
    out.writeFile(outputName, merged);
    return out.filePath(outputName);
}

QByteArray MesclarPdf(const QList<QByteArray>& documents) {
    QStringList names;
    // Documents in memory have no file name, so errors call them "documento 1", "documento 2" and
    // so on, in list order.
    for (qsizetype i = 0; i < documents.size(); ++i)
        names << QStringLiteral("documento %1").arg(i + 1);
    return mergeDocuments(documents, names);
}

void preloadPdfMerge() noexcept {
    // An exception leaving a noexcept function would end the process, so all of them stop here.
    try {
        mergeModule();
    } catch (...) {
        // The merge reports it.
    }
}

bool AbrirArquivo(const QString& path) {
    // A folder gives false too, not only a path that does not exist.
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

QList<ArquivoComponentePdf> ProblemasComponentePdf() {
    QList<ArquivoComponentePdf> problems;
    for (const QString& file : ArquivosComponentePdf()) {
        const platform::LibraryCheck check = platform::checkLibrary(file);
        // `ausente` separates a file found nowhere from one that is there but refused; the
        // loader's reason is kept in both cases.
        if (check.state != platform::LibraryCheck::State::Loads)
            problems.append(
                {file, check.state == platform::LibraryCheck::State::Missing, check.reason});
    }
    return problems;
}

QString PastaDadosComuns() {
    return platform::commonDataDir();
}

void InstalarDllsPdf() {
    const QDir source(platform::executableDir());
    const QString target = PastaDadosComuns() + QStringLiteral("/Quillora");
    for (const QString& file : ArquivosComponentePdf()) {
        if (!QFileInfo(source.filePath(file)).isFile())
            continue;
        // QFile::copy never overwrites an existing file.
        if (QDir().mkpath(target))
            QFile::copy(source.filePath(file), target + u'/' + file);
    }
    // No registration step follows: shared libraries on Linux need none. The merge library
    // is a dependency of the merge module (libkorva_pdfmerge.so), loaded on the first merge,
    // and the dynamic loader finds it through its search path, so the copies only make the
    // files available to programs that look in that folder.
}

} // namespace korva::shell
