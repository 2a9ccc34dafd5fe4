// libzip's functions as package archives use them, from the zip module
// (libkorvelund-zip.so), loaded by the first zip archive opened or made: a program that
// never touches one never loads libzip and the crypto and compression libraries it brings.
#pragma once
#include <zip.h>

#include <string>

namespace Korvelund::Detail
{
    struct ZipLibrary
    {
        decltype(&zip_close) close;
        decltype(&zip_delete) remove;
        decltype(&zip_discard) discard;
        decltype(&zip_error_fini) error_fini;
        decltype(&zip_error_init) error_init;
        decltype(&zip_fclose) fclose;
        decltype(&zip_file_add) file_add;
        decltype(&zip_file_get_comment) file_get_comment;
        decltype(&zip_file_set_comment) file_set_comment;
        decltype(&zip_file_set_encryption) file_set_encryption;
        decltype(&zip_fopen_index) fopen_index;
        decltype(&zip_fread) fread;
        decltype(&zip_get_archive_comment) get_archive_comment;
        decltype(&zip_get_num_entries) get_num_entries;
        decltype(&zip_name_locate) name_locate;
        decltype(&zip_open) open;
        decltype(&zip_open_from_source) open_from_source;
        decltype(&zip_register_cancel_callback_with_state) register_cancel_callback_with_state;
        decltype(&zip_register_progress_callback_with_state) register_progress_callback_with_state;
        decltype(&zip_set_archive_comment) set_archive_comment;
        decltype(&zip_set_default_password) set_default_password;
        decltype(&zip_set_file_compression) set_file_compression;
        decltype(&zip_source_buffer) source_buffer;
        decltype(&zip_source_file) source_file;
        decltype(&zip_source_file_create) source_file_create;
        decltype(&zip_source_free) source_free;
        decltype(&zip_stat_index) stat_index;
        decltype(&zip_stat_init) stat_init;
        decltype(&zip_strerror) strerror;
    };

    // The table, the module loaded now on first use; null when it cannot be loaded, with an
    // "Error: " line the first time.
    const ZipLibrary* LoadZipLibrary();
}
