#pragma once
// The entry point of the spreadsheet module, libkorva_xlsx.so: the spreadsheet writer
// (libxlsxwriter) is linked by that module alone, loaded with dlopen by the first workbook
// (XlsxWorkbook), so that neither the plug-in nor the programs bring it in when they start.
// The module hands out the writer's functions that XlsxWorkbook calls, as one table.

#include <xlsxwriter.h>

extern "C" {

struct korva_xlsx_api {
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::workbook_close) workbook_close;
    decltype(&::workbook_validate_sheet_name) workbook_validate_sheet_name;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_datetime) worksheet_write_datetime;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::lxw_strerror) lxw_strerror;
};

using korva_xlsx_api_fn = const korva_xlsx_api* (*)();
}

// The file name of the module and the name of its entry point; the version is part of the
// name, so that a module of another table is refused at loading, not called.
#define KORVA_XLSX_MODULE_FILE "libkorva_xlsx.so"
#define KORVA_XLSX_API_SYMBOL "korva_xlsx_api_v1"
