// Fuzz target over Intel HEX images: the input is an archive member's text, read record by record into
// flash packets as an update does (every packet within its 256-byte page, bounded record count), and
// parsed from every offset by the record parser.
#include "config.h"
#include "fuzz_support.h"
#include "intel_hex.h"
#include "log.h"

#include <stdint.h>
#include <string.h>
#include <zip.h>

namespace
{
// An archive in memory holding the text as member "a.kvt"; NULL when libzip refuses.
zip_t* archive_with(const uint8_t* data, size_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable in-memory source receives the archive that the writer produces; the same
    // buffer is reopened for reading further down.
    zip_source_t* buffer = zip_source_buffer_create(NULL, 0, 0, &error);
    if (buffer == NULL)
    {
        return NULL;
    }
    // The extra reference keeps the buffer alive through zip_close, which would otherwise free it
    // along with the writer; without it the reader below would have nothing to open.
    zip_source_keep(buffer);
    zip_t* writer = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (writer == NULL)
    {
        zip_source_free(buffer);
        return NULL;
    }
    // With freep 0, libzip does not take ownership of the fuzz input, so the data only has to stay
    // valid until zip_close writes it out.
    zip_source_t* member = zip_source_buffer(writer, data, size, 0);
    zip_int64_t index = member != NULL ? zip_file_add(writer, "a.kvt", member, 0) : -1;
    if (index < 0)
    {
        zip_source_free(member);
        zip_discard(writer);
        zip_source_free(buffer);
        return NULL;
    }
    // The member is stored rather than deflated, so the member's bytes inside the archive are
    // exactly the fuzz input.
    zip_set_file_compression(writer, (zip_uint64_t)index, ZIP_CM_STORE, 0);
    if (zip_close(writer) != 0)
    {
        zip_discard(writer);
        zip_source_free(buffer);
        return NULL;
    }
    zip_t* reader = zip_open_from_source(buffer, ZIP_RDONLY, &error);
    if (reader == NULL)
    {
        zip_source_free(buffer);
    }
    return reader;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    // A record is at least 11 characters: the colon, two length digits, four address digits, two
    // type digits and two checksum digits. A record parsed at any of the first 64 offsets must
    // either be refused with -1 or stay inside the bytes that remain.
    for (size_t at = 0; at < size && at < 64; at++)
    {
        intel_hex_record record;
        int consumed = intel_hex_record_parse(&record, (const char*)data + at, (int)(size - at));
        fuzz_check(consumed == -1 || (consumed >= 11 && (size_t)consumed <= size - at));
        fuzz_check(consumed == -1 || record.length <= INTEL_HEX_DATA_MAX);
    }
    int board = 0, fpga = 0;
    if (size >= INTEL_HEX_BUFFER_SIZE)
    {
        intel_hex_member_fits(data, INTEL_HEX_BUFFER_SIZE, 3, 29, &board, &fpga);
    }
    zip_t* archive = archive_with(data, size);
    if (archive == NULL)
    {
        return 0;
    }
    intel_hex_reader reader;
    // Zeroed so the member and every counter start empty before the first record is read.
    memset(&reader, 0, sizeof reader);
    reader.member = zip_fopen(archive, "a.kvt", 0);
    if (reader.member != NULL && intel_hex_read_record(&reader) == 0)
    {
        // The 4096-packet cap bounds the run even if the reader never reports an end.
        for (int i = 0; i < 4096; i++)
        {
            packet* p = NULL;
            int outcome = intel_hex_next_packet(&reader, &p);
            fuzz_check((outcome == INTEL_HEX_PACKET) == (p != NULL));
            if (p == NULL)
            {
                break;
            }
            // Each packet is a 22-byte header plus a payload of whole 4-byte words that fits in
            // one page; with a 256-byte page that gives at most 278 bytes.
            fuzz_check(p->length >= 22 && p->length <= 22 + INTEL_HEX_PAGE);
            fuzz_check((p->length - 22) % 4 == 0);
            packet_unref(p);
        }
        fuzz_check(reader.progress <= (int64_t)size);
    }
    if (reader.member != NULL)
    {
        zip_fclose(reader.member);
    }
    // Discarding closes the reader without writing anything back.
    zip_discard(archive);
    return 0;
}
