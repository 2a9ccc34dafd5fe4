// The zip module's entry point (libkorvelund-zip.so): libzip's functions.
#include "Files/Detail/ZipLibrary.h"
#include "Platform/EngineModule.h"

namespace Korvelund::Detail
{
    namespace
    {
        // The entries are matched to the fields of ZipLibrary by position alone, so both lists
        // must keep the same order. The compiler catches most mix-ups by type, but zip_error_fini
        // and zip_error_init share one signature and could be swapped unnoticed.
        const ZipLibrary table{
            &zip_close,
            &zip_delete,
            &zip_discard,
            &zip_error_fini,
            &zip_error_init,
            &zip_fclose,
            &zip_file_add,
            &zip_file_get_comment,
            &zip_file_set_comment,
            &zip_file_set_encryption,
            &zip_fopen_index,
            &zip_fread,
            &zip_get_archive_comment,
            &zip_get_num_entries,
            &zip_name_locate,
            &zip_open,
            &zip_open_from_source,
            &zip_register_cancel_callback_with_state,
            &zip_register_progress_callback_with_state,
            &zip_set_archive_comment,
            &zip_set_default_password,
            &zip_set_file_compression,
            &zip_source_buffer,
            &zip_source_file,
            &zip_source_file_create,
            &zip_source_free,
            &zip_stat_index,
            &zip_stat_init,
            &zip_strerror,
        };
    }
}

// LoadZipLibrary asks for this module by the same name, as the text "zip". It stands outside the
// namespace, hence the qualified table name.
KORVELUND_ENGINE_MODULE(zip, Korvelund::Detail::table)
