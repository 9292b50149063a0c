// The PDF merge module (libkorva_pdfmerge.so): the merge on qpdf behind a C entry point.

#include "PdfMergeModule.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#define KORVA_PDFMERGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A copy of `text` in memory the caller releases with korva_pdfmerge_free; null when there
// is no memory for it.
char* copyText(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

KORVA_PDFMERGE_EXPORT int korva_pdfmerge_merge_v1(const korva_pdfmerge_document* documents,
                                                  size_t count, char** merged, size_t* mergedSize,
                                                  char** error) {
    *merged = nullptr;
    *mergedSize = 0;
    *error = nullptr;
    try {
        // The sources must outlive the write: their pages are copied lazily.
        std::vector<std::unique_ptr<QPDF>> sources;
        for (size_t i = 0; i < count; ++i) {
            sources.push_back(std::make_unique<QPDF>());
            // qpdf reads the buffer in place: the caller keeps it for the whole call.
            sources.back()->processMemoryFile(documents[i].name, documents[i].data,
                                              documents[i].size);
        }
        QPDF target;
        target.emptyPDF();
        QPDFPageDocumentHelper pages(target);
        for (const auto& source : sources) {
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages())
                pages.addPage(page, false);
        }
        QPDFWriter writer(target);
        writer.setOutputMemory();
        // The same input always gives the same bytes.
        writer.setDeterministicID(true);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        const size_t size = buffer->getSize();
        auto* bytes = static_cast<char*>(std::malloc(size > 0 ? size : 1));
        if (!bytes)
            throw std::bad_alloc();
        std::memcpy(bytes, buffer->getBuffer(), size);
        *merged = bytes;
        *mergedSize = size;
        return 0;
    } catch (const std::exception& e) {
        *error = copyText(e.what());
    } catch (...) {
        *error = copyText("erro desconhecido na união dos PDF");
    }
    return 1;
}

KORVA_PDFMERGE_EXPORT void korva_pdfmerge_free_v1(void* memory) {
    std::free(memory);
}
