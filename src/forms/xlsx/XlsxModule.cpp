// The spreadsheet module (libkorva_xlsx.so): the writer's functions behind one C entry point.

#include "XlsxModule.h"

// Returns a static table of the writer's functions, valid while the module stays loaded. Entries
// are matched to the fields of korva_xlsx_api by position, so both lists must keep one order. C
// linkage and default visibility keep the symbol findable by its plain name.
extern "C" __attribute__((visibility("default"))) const korva_xlsx_api* korva_xlsx_api_v1() {
    static const korva_xlsx_api api{&::workbook_new_opt,
                                    &::workbook_add_format,
                                    &::format_set_num_format,
                                    &::workbook_close,
                                    &::workbook_validate_sheet_name,
                                    &::workbook_add_worksheet,
                                    &::worksheet_write_string,
                                    &::worksheet_write_number,
                                    &::worksheet_write_datetime,
                                    &::worksheet_set_column,
                                    &::lxw_strerror};
    return &api;
}
