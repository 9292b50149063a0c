#pragma once
// The entry points of the PDF merge module, libkorva_pdfmerge.so: the merge library (qpdf)
// lives in that module alone, loaded with dlopen by the first merge, so that neither the
// plug-in nor the programs bring it in when they start. Plain C types only: the module and
// its callers share no C++ objects, and the module throws nothing across this boundary.

#include <stddef.h>

extern "C" {

// One source document, read in place for the length of the call, and the name its errors
// give it (a file name, "documento 2").
struct korva_pdfmerge_document {
    const char* data;
    size_t size;
    const char* name;
};

// Merges the pages of every document, in order, into one document, written with a
// deterministic identifier (the same documents always give the same bytes). On success
// returns 0 and sets *merged and *mergedSize; on failure returns non-zero and sets *error
// to a UTF-8 text (null when even that could not be allocated). What it sets is released
// with korva_pdfmerge_free.
using korva_pdfmerge_merge_fn = int (*)(const korva_pdfmerge_document* documents, size_t count,
                                        char** merged, size_t* mergedSize, char** error);
using korva_pdfmerge_free_fn = void (*)(void* memory);
}

// The file name of the module and the names of its entry points; the version is part of the
// name, so that a module of another interface is refused at loading, not called.
#define KORVA_PDFMERGE_MODULE_FILE "libkorva_pdfmerge.so"
#define KORVA_PDFMERGE_MERGE_SYMBOL "korva_pdfmerge_merge_v1"
#define KORVA_PDFMERGE_FREE_SYMBOL "korva_pdfmerge_free_v1"
