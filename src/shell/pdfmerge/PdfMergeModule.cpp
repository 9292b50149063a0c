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
        // The first document is the result: its pages stay where they are, and only the
        // pages of the others are copied into it (a copy of a 400-page front page cost more
        // than the write). What it had beyond its pages is dropped, as if the pages had been
        // put into a new document: its information dictionary and every entry of its
        // catalog but the page tree.
        QPDF target;
        if (count == 0) {
            target.emptyPDF();
        } else {
            // qpdf reads the buffers in place: the caller keeps them for the whole call.
            target.processMemoryFile(documents[0].name, documents[0].data, documents[0].size);
            target.getTrailer().removeKey("/Info");
            QPDFObjectHandle catalog = target.getRoot();
            for (const std::string& key : catalog.getKeys())
                if (key != "/Type" && key != "/Pages")
                    catalog.removeKey(key);
        }
        // The other sources must outlive the write: their pages are copied lazily.
        std::vector<std::unique_ptr<QPDF>> sources;
        QPDFPageDocumentHelper pages(target);
        for (size_t i = 1; i < count; ++i) {
            sources.push_back(std::make_unique<QPDF>());
            sources.back()->processMemoryFile(documents[i].name, documents[i].data,
                                              documents[i].size);
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*sources.back()).getAllPages())
                pages.addPage(page, false);
        }
        QPDFWriter writer(target);
        writer.setOutputMemory();
        // The same input always gives the same bytes. An encrypted first document does not
        // make the result encrypted: its pages are read decrypted like any other's.
        writer.setDeterministicID(true);
        writer.setPreserveEncryption(false);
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
