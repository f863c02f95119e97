// Firmware update from metadata (".kvz") and Intel HEX (".zip") archives: submission checks, the
// metadata readers, the archive slots and the "update" request's hooks.
#include "firmware.h"

#include "config.h"
#include "device_json.h"
#include "device_operations.h"
#include "event.h"
#include "json_parse.h"
#include "log.h"
#include "obj_list.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zip.h>

// Upper bound for the vendor and product IDs that firmware_program accepts; both must lie in
// 1..16777215.
#define VENDOR_PRODUCT_ID_MAX 16777215
// Size of one write page: each write packet carries at most this many image bytes, and it is also
// the read-ahead buffer size.
#define FIRMWARE_BUFFER_SIZE 256

// Per-section write phases of a metadata update: erase the whole section, then write the image,
// then, if still needed, write the header on its own.
#define PHASE_ERASE 0
#define PHASE_WRITE 1
#define PHASE_HEADER 2

// Count of archive slots currently checked out by running updates; request_hook_start_firmware
// compares it with config_max_concurrent_updates before opening an archive.
int fd_count = 0;

// Returns one slot. A call with no slot out is logged and leaves the count at zero, so the count
// never goes negative.
void fd_checkin(void)
{
    if (fd_count <= 0)
    {
        log_error("fd_checkin() called with fd_count at %d", fd_count);
        fd_count = 0;
        return;
    }
    fd_count--;
}

// Builds the 16-byte section header as four little-endian words: checksum, zero, length, and a
// check word. The check word is checksum plus length, wrapping at 32 bits, e.g. 0x1000 + 0x200
// gives 0x1200; the structv8 type then XORs it with a fixed constant.
void flash_section_header(uint8_t* out, uint32_t checksum, uint32_t length, int checksum_type)
{
    uint32_t check = checksum + length;
    if (checksum_type == FLASH_CHECKSUM_STRUCTV8)
    {
        check ^= 0xDEADBEEFu;
    }
    put_le32(out, checksum);
    put_le32(out + 4, 0);
    put_le32(out + 8, length);
    put_le32(out + 12, check);
}

// ---- Metadata -------------------------------------------------------------------------------------------

static const char* string_member(const json_value* object, const char* name)
{
    // Returns NULL both when the member is absent and when it is not a string, so callers treat
    // either case as a decode failure.
    json_value* v = json_object_get(object, name);
    return json_type(v) == JSON_STRING ? v->a.string : NULL;
}

static int int_member(const json_value* object, const char* name, int32_t* out)
{
    // Only JSON integers are accepted; any other type, or an absent member, returns 0 and leaves
    // *out unchanged.
    json_value* v = json_object_get(object, name);
    if (json_type(v) != JSON_INT)
    {
        return 0;
    }
    *out = v->a.i;
    return 1;
}

// Linear search; the word's position in the list becomes the stored enum value, so the lists in
// flash_section_decode must keep their order.
static int word_index(const char* word, const char* const* words, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (strcmp(word, words[i]) == 0)
        {
            return i;
        }
    }
    return -1;
}

// Decodes one flash section object into out, failing on the first missing or unknown member.
// out->file_name points into the JSON value, so it stays valid only while that value lives.
int flash_section_decode(const json_value* value, flash_section* out)
{
    static const char* const types[] = {"binary", "bitstream"};
    static const char* const programs[] = {"always", "production"};
    static const char* const checksums[] = {"none", "default", "structv8"};
    if (json_type(value) != JSON_OBJECT)
    {
        return 0;
    }
    const char* text = string_member(value, "type");
    if (text == NULL)
    {
        log_error("Could not decode flash section type");
        return 0;
    }
    if ((out->type = word_index(text, types, 2)) < 0)
    {
        log_error("Unknown flash section type '%s'", text);
        return 0;
    }
    text = string_member(value, "address");
    if (text == NULL)
    {
        log_error("Could not decode flash section address");
        return 0;
    }
    // At most eight hex digits keeps the parsed address within 32 bits.
    if (strlen(text) > 8)
    {
        log_error("Flash section address too long: %s", text);
        return 0;
    }
    out->address = 0;
    // Characters that are not hex digits count as 0 instead of failing, e.g. "1F000" gives 0x1F000
    // and "1G" gives 0x10.
    for (const char* c = text; *c != '\0'; c++)
    {
        int digit = strbuf_hex_value(*c);
        out->address = out->address << 4 | (uint32_t)(digit < 0 ? 0 : digit);
    }
    int32_t size;
    if (!int_member(value, "size", &size) || size < 0)
    {
        log_error("Could not decode flash section size");
        return 0;
    }
    out->size = (uint32_t)size;
    // The sum is taken in 64 bits so it cannot wrap. A section may end exactly at the top: address
    // 0xFFFFF000 with size 4096 ends at 0x100000000 and passes.
    if ((uint64_t)out->address + out->size > 0x100000000ull)
    {
        log_error("Flash section at 0x%08x of %u bytes passes the end of the flash address space",
                  out->address, out->size);
        return 0;
    }
    text = string_member(value, "program");
    if (text == NULL)
    {
        log_error("Could not decode flash section program type");
        return 0;
    }
    if ((out->program = word_index(text, programs, 2)) < 0)
    {
        log_error("Unknown flash program type '%s'", text);
        return 0;
    }
    text = string_member(value, "checksum-type");
    if (text == NULL)
    {
        log_error("Could not decode flash section checksum type");
        return 0;
    }
    if ((out->checksum_type = word_index(text, checksums, 3)) < 0)
    {
        log_error("Unknown flash checksum type '%s'", text);
        return 0;
    }
    out->file_name = string_member(value, "file-name");
    // file-name is required; a section without it fails to decode.
    return out->file_name != NULL;
}

// The vendor, product and FPGA IDs are required; board-id is optional, and has_board_id records
// whether it was present at all.
int product_flash_map_decode(const json_value* value, product_flash_map* out)
{
    if (json_type(value) != JSON_OBJECT)
    {
        return 0;
    }
    if (!int_member(value, "vendor-id", &out->vendor_id))
    {
        log_error("Could not decode vendor ID");
        return 0;
    }
    if (!int_member(value, "product-id", &out->product_id))
    {
        log_error("Could not decode product ID");
        return 0;
    }
    if (!int_member(value, "fpga-id", &out->fpga_id))
    {
        log_error("Could not decode FPGA ID");
        return 0;
    }
    out->board_id = 0;
    out->has_board_id = json_object_get(value, "board-id") != NULL;
    // A board-id that is present but not an integer fails the whole map, not just the board ID.
    if (out->has_board_id && !int_member(value, "board-id", &out->board_id))
    {
        log_error("Could not decode board ID");
        return 0;
    }
    return 1;
}

// Checks the whole flash-sections file up front: every map and every section must decode. Later
// readers can then treat a decode failure as an internal error.
int flash_sections_validate(const json_value* root)
{
    if (json_type(root) != JSON_OBJECT)
    {
        log_error("Flash sections metadata file is not a JSON object");
        return 0;
    }
    for (json_node* map = root->a.first; map != NULL; map = map->next)
    {
        product_flash_map ids;
        if (!product_flash_map_decode(map->value, &ids))
        {
            log_error("Invalid product flash map %s", map->name);
            return 0;
        }
        json_value* sections = json_object_get(map->value, "flash-sections");
        if (json_type(sections) != JSON_OBJECT)
        {
            log_error("Invalid flash-sections member in %s", map->name);
            return 0;
        }
        for (json_node* s = sections->a.first; s != NULL; s = s->next)
        {
            flash_section section;
            if (!flash_section_decode(s->value, &section))
            {
                log_error("Invalid flash section %s for product flash map %s", s->name, map->name);
                return 0;
            }
        }
    }
    return 1;
}

// Returns the flash-sections object of the first matching map, or NULL. Vendor and product ID are
// used when both are nonzero; otherwise FPGA and board ID must both be nonzero, and only maps that
// carry a board-id can match.
json_value* product_flash_map_find(const json_value* root, const char* device_id, uint32_t vendor_id,
                                   uint32_t product_id, uint32_t fpga_id, uint32_t board_id)
{
    log_message("Finding product flash map for device %.*s", 12, device_id);
    log_message("vendor ID %d product ID %d FPGA ID %d board ID %d", (int)vendor_id, (int)product_id,
                (int)fpga_id, (int)board_id);
    int by_product = vendor_id != 0 && product_id != 0;
    if (!by_product && (fpga_id == 0 || board_id == 0))
    {
        log_message("Device %.*s can be matched neither by vendor and product ID nor by FPGA and board ID",
                    12, device_id);
        return NULL;
    }
    for (json_node* map = json_type(root) == JSON_OBJECT ? root->a.first : NULL; map != NULL; map = map->next)
    {
        product_flash_map ids;
        // Maps that fail to decode are skipped here rather than ending the search.
        if (!product_flash_map_decode(map->value, &ids))
        {
            log_error("Invalid product flash map %s", map->name);
            continue;
        }
        int match =
            by_product
                ? (uint32_t)ids.vendor_id == vendor_id && (uint32_t)ids.product_id == product_id
                : (uint32_t)ids.fpga_id == fpga_id && ids.has_board_id && (uint32_t)ids.board_id == board_id;
        if (match)
        {
            log_message("Product flash map %s matched", map->name);
            log_message("vendor ID %d product ID %d FPGA ID %d board ID %d", ids.vendor_id, ids.product_id,
                        ids.fpga_id, ids.board_id);
            return json_object_get(map->value, "flash-sections");
        }
    }
    log_message("Not found");
    return NULL;
}

// Sections marked always are programmed on every update; production sections only when production
// is set, which is the initial programming path.
static int section_programmed(const flash_section* s, int production)
{
    return s->program == FLASH_PROGRAM_ALWAYS || (production && s->program == FLASH_PROGRAM_PRODUCTION);
}

// Sum of the sizes of the sections that will be programmed. Sections that fail to decode add
// nothing.
int64_t flash_sections_total(const json_value* sections, int production)
{
    int64_t total = 0;
    for (json_node* s = json_type(sections) == JSON_OBJECT ? sections->a.first : NULL; s != NULL; s = s->next)
    {
        flash_section section;
        if (flash_section_decode(s->value, &section) && section_programmed(&section, production))
        {
            total += section.size;
        }
    }
    return total;
}

// Metadata files sit under a fixed directory inside the archive. Returns NULL when the member
// cannot be opened; otherwise it returns whatever json_parse gives for the member.
json_value* firmware_metadata_open(zip* archive, const char* name)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", "kelvantrix-metadata", name);
    zip_file* member = zip_fopen(archive, path, 0);
    if (member == NULL)
    {
        return NULL;
    }
    json_source source;
    return json_parse(json_source_zip(&source, member));
}

// ---- The update request ---------------------------------------------------------------------------------

struct firmware_args
{
    // The object header comes first so obj_create and the class destructor can handle the record
    // as a plain object.
    obj_header header;
    // Full path of the archive, built by firmware_submit; owned and freed by
    // firmware_args_destroy.
    char* path;
    // One of FIRMWARE_KIND_UPDATE, FIRMWARE_KIND_HEX or FIRMWARE_KIND_PROGRAM; it picks the packet
    // producer and the map-matching rule.
    int kind;
    uint32_t vendor_id;
    uint32_t product_id;
};

static void firmware_args_destroy(void* obj)
{
    free(((firmware_args*)obj)->path);
}

static const obj_class firmware_args_class = {(uint32_t)sizeof(firmware_args), firmware_args_destroy};

struct firmware_request
{
    // base must stay the first member: the hooks cast device_request pointers straight to
    // firmware_request.
    device_request base;
    zip* archive;
    zip_file* member;
    // Next flash address for the current phase; it is reset to the section start when erasing
    // ends.
    uint32_t address;
    int64_t progress;
    // Progress value above which the next progress event is posted.
    int64_t threshold;
    int64_t total;
    uint8_t buffer[FIRMWARE_BUFFER_SIZE];
    // Number of valid bytes in buffer; zero after fill_buffer means the member is exhausted.
    int32_t filled;
    json_value* metadata; // flash-sections file, owned
    // Section node to examine next; select_section moves it past each section it picks.
    json_node* next_section;
    flash_section section;
    int has_section;
    int phase;
    // Byte sum of the image written so far in this section, and written counts those bytes; both
    // go into the section header.
    uint32_t checksum;
    uint32_t written;
    // Set once the header has gone out inside the last data page, so no separate header phase is
    // needed.
    int header_sent;
    intel_hex_reader hex;
    uint8_t flag_set;   // this request set the device's update flag
    uint8_t holds_slot; // checked out an archive slot
};

static const obj_class firmware_request_class = DEVICE_REQUEST_CLASS(firmware_request);

static const firmware_args* args_of(const device_request* dr)
{
    return (const firmware_args*)dr->parent->argument;
}

// Clearing filled as well keeps leftover bytes of one member from being sent as part of the next.
static void close_member(firmware_request* fr)
{
    if (fr->member != NULL)
    {
        zip_fclose(fr->member);
        fr->member = NULL;
    }
    fr->filled = 0;
}

// Every step clears its field, so a second call does nothing more; both the completion hook and
// firmware_destroy call it. holds_slot ensures the slot is returned only once.
static void release_firmware(firmware_request* fr)
{
    close_member(fr);
    if (fr->archive != NULL)
    {
        zip_discard(fr->archive);
        fr->archive = NULL;
    }
    if (fr->holds_slot)
    {
        fr->holds_slot = 0;
        fd_checkin();
    }
    json_unref(fr->metadata);
    fr->metadata = NULL;
    fr->next_section = NULL;
    fr->has_section = 0;
}

// Fills the buffer from the member up to its size; -1 on a read error.
static int fill_buffer(firmware_request* fr)
{
    // zip_fread may return fewer bytes than asked, so it loops until the buffer is full or the
    // member ends. A short fill with a 0 result means end of data, not an error.
    while (fr->filled < FIRMWARE_BUFFER_SIZE)
    {
        zip_int64_t got =
            zip_fread(fr->member, fr->buffer + fr->filled, (zip_uint64_t)(FIRMWARE_BUFFER_SIZE - fr->filled));
        if (got < 0)
        {
            return -1;
        }
        if (got == 0)
        {
            break;
        }
        fr->filled += (int32_t)got;
    }
    return 0;
}

// ---- Intel HEX archives ---------------------------------------------------------------------------------

static int hex_choose_member(firmware_request* fr)
{
    // The device's about block must be known. Its bytes 104 and 105 are used as the board and FPGA
    // IDs that the member must fit.
    const device_info* info = &fr->base.snapshot;
    if (!device_info_has_about(info))
    {
        return 0;
    }
    int board = info->about[104];
    int fpga = info->about[105];
    log_message("Device board ID %d FPGA ID %d (reg) %d (MCS) %d (MCS canonical)", board, info->about[106],
                fpga, fpga_id_canonical(fpga));
    zip_int64_t count = zip_get_num_entries(fr->archive, 0);
    for (zip_uint64_t i = 0; count > 0 && i < (zip_uint64_t)count; i++)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(fr->archive, i, 0, &st) != 0)
        {
            log_message("Could not stat archive member at index %u", (unsigned)i);
            continue;
        }
        if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE) || st.name == NULL)
        {
            log_message("No name or size available for archive member at index %u", (unsigned)i);
            continue;
        }
        size_t length = strlen(st.name);
        // Only members whose names end in ".kvt" are candidates.
        if (length < 4 || strcmp(st.name + length - 4, ".kvt") != 0)
        {
            continue;
        }
        zip_file* member = zip_fopen_index(fr->archive, i, 0);
        if (member == NULL)
        {
            log_message("Could not open archive member %s", st.name);
            continue;
        }
        fr->hex.member = member;
        fr->hex.filled = 0;
        // The member is also stored in fr->member, so close_member and release_firmware close it
        // on rejection or at the end.
        fr->member = member;
        fr->filled = 0;
        int32_t got = 0;
        // The member's leading bytes are read into the hex reader's buffer so
        // intel_hex_member_fits can check them before this member is chosen.
        while (got < INTEL_HEX_BUFFER_SIZE)
        {
            zip_int64_t n =
                zip_fread(member, fr->hex.buffer + got, (zip_uint64_t)(INTEL_HEX_BUFFER_SIZE - got));
            if (n <= 0)
            {
                break;
            }
            got += (int32_t)n;
        }
        int member_board = 0, member_fpga = 0;
        if (intel_hex_member_fits(fr->hex.buffer, got, board, fpga, &member_board, &member_fpga))
        {
            log_message("Chosen firmware file is '%s' for board ID %d FPGA ID %d (actual) %d (canonical) ",
                        st.name, member_board, member_fpga, fpga_id_canonical(member_fpga));
            // The accepted member keeps its pre-read bytes in the buffer, and its uncompressed
            // size becomes the total that progress is measured against.
            fr->hex.filled = got;
            fr->total = (int64_t)st.size;
            return 1;
        }
        // close_member closes the same handle as hex.member, so that pointer is cleared too and
        // the next candidate starts fresh.
        close_member(fr);
        fr->hex.member = NULL;
        fr->hex.filled = 0;
    }
    return 0;
}

static void firmware_hex_start(firmware_request* fr)
{
    device_request* dr = &fr->base;
    if (!hex_choose_member(fr))
    {
        request_complete_error(dr, DEVICE_ERROR_RESOURCE_NOT_FOUND);
        return;
    }
    fr->hex.progress = 0;
    fr->hex.base = 0;
    // The first record must set an extended linear address; anything else, or a read failure,
    // fails the request as an I/O error.
    if (intel_hex_read_record(&fr->hex) != 0 || fr->hex.record.type != INTEL_HEX_EXTENDED_LINEAR)
    {
        request_complete_error(dr, DEVICE_ERROR_IO_ERROR);
    }
}

// Returns the next packet, or NULL. Finishing or failing completes the request here, and the hex
// reader's progress is copied for next_step's progress events.
static packet* firmware_hex_next_packet(firmware_request* fr)
{
    packet* p = NULL;
    switch (intel_hex_next_packet(&fr->hex, &p))
    {
    case INTEL_HEX_FINISHED:
        request_complete_success(&fr->base);
        break;
    case INTEL_HEX_FAILED:
        request_complete_error(&fr->base, DEVICE_ERROR_IO_ERROR);
        break;
    default:
        break;
    }
    fr->progress = fr->hex.progress;
    return p;
}

// ---- Metadata archives ----------------------------------------------------------------------------------

// Skips a bitstream's header: it ends with the first 0x00 after at least seven 0xFF bytes. The bytes
// skipped, or -1 when the member ends first.
static int64_t skip_bitstream_header(zip_file* member)
{
    // ff_run counts consecutive 0xFF bytes, and any other byte resets it. So seven 0xFF followed
    // by 0x00 ends the header after 8 bytes, while 0xFF 0xFF 0xFF 0x00 does not.
    int ff_run = 0;
    int64_t skipped = 0;
    for (;;)
    {
        uint8_t byte;
        if (zip_fread(member, &byte, 1) != 1)
        {
            return -1;
        }
        skipped++;
        if (byte == 0x00 && ff_run >= 7)
        {
            return skipped;
        }
        ff_run = byte == 0xFF ? ff_run + 1 : 0;
    }
}

// Selects the next section to program from fr->next_section on; 0 when the device request failed.
static int select_section(firmware_request* fr)
{
    // Returning 1 with has_section still 0 means no section is left, which metadata_next_packet
    // treats as success. Sections not programmed for this kind are skipped without touching the
    // archive.
    device_request* dr = &fr->base;
    int production = args_of(dr)->kind == FIRMWARE_KIND_PROGRAM;
    fr->has_section = 0;
    for (; fr->next_section != NULL; fr->next_section = fr->next_section->next)
    {
        json_node* node = fr->next_section;
        if (!flash_section_decode(node->value, &fr->section))
        {
            log_error("Flash section cannot be decoded (internal error)");
            request_complete_error(dr, DEVICE_ERROR_INTERNAL_ERROR);
            return 0;
        }
        if (!section_programmed(&fr->section, production))
        {
            continue;
        }
        close_member(fr);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(fr->archive, fr->section.file_name, 0, &st) != 0 ||
            (fr->member = zip_fopen(fr->archive, fr->section.file_name, 0)) == NULL)
        {
            log_error("Could not open archive member %s for section %s. The firmware may have been partially "
                      "updated.",
                      fr->section.file_name, node->name);
            request_complete_error_message(
                dr, DEVICE_ERROR_IO_ERROR,
                "Could not open section file. The firmware may have been partially "
                "updated.");
            return 0;
        }
        // Without a known size the image counts as 0 bytes, so the fit check below passes.
        int64_t image = (st.valid & ZIP_STAT_SIZE) ? (int64_t)st.size : 0;
        if (fr->section.type == FLASH_SECTION_BITSTREAM)
        {
            int64_t skipped = skip_bitstream_header(fr->member);
            if (skipped < 0)
            {
                request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR,
                                               "Could not find the end of the bitstream header");
                return 0;
            }
            image -= skipped;
        }
        // An image that does not fit would be cut, and a header would overwrite its end.
        int64_t room = (int64_t)fr->section.size -
                       (fr->section.checksum_type != FLASH_CHECKSUM_NONE ? FLASH_SECTION_HEADER_SIZE : 0);
        // E.g. a 4096-byte section with a checksum header has 4080 bytes of room, so a 4081-byte
        // image is rejected before anything is erased.
        if (image > room)
        {
            log_error("Image %s of %lld bytes does not fit into flash section %s of %u bytes",
                      fr->section.file_name, (long long)image, node->name, fr->section.size);
            request_complete_error(dr, DEVICE_ERROR_IO_ERROR);
            return 0;
        }
        // The cursor moves past the chosen section and its per-section state is reset, so erasing
        // starts at the section's first address.
        fr->next_section = node->next;
        fr->has_section = 1;
        fr->address = fr->section.address;
        fr->phase = PHASE_ERASE;
        fr->checksum = 0;
        fr->written = 0;
        fr->header_sent = 0;
        fr->filled = 0;
        return 1;
    }
    return 1;
}

static uint64_t section_end(const firmware_request* fr)
{
    return (uint64_t)fr->section.address + fr->section.size;
}

// Any part of the section left unwritten is added to progress, so each programmed section adds its
// full size for the write pass as well as for the erase pass.
static void finish_section(firmware_request* fr)
{
    if (fr->address < section_end(fr))
    {
        fr->progress += (int64_t)(section_end(fr) - fr->address);
    }
    select_section(fr);
}

// Produces one flash packet per acknowledgement, in order: erase blocks, data pages, then an
// optional header packet. Moving to the next section happens inside this call.
static packet* metadata_next_packet(firmware_request* fr)
{
    device_request* dr = &fr->base;
    if (!fr->has_section)
    {
        request_complete_success(dr);
        return NULL;
    }
    // A zero-size section has nothing to erase, so it goes straight to writing.
    if (fr->phase == PHASE_ERASE && fr->address >= section_end(fr))
    {
        fr->phase = PHASE_WRITE; // nothing to erase in an empty section
    }
    if (fr->phase == PHASE_ERASE)
    {
        uint64_t remaining = section_end(fr) - fr->address;
        // A 64 KiB erase is used only when the device supports it, the address is 64 KiB aligned
        // and a whole 64 KiB remains. E.g. 0x30000 bytes at 0x20000 take three 64 KiB erases,
        // while 0x10000 bytes at 0x21000 take sixteen 4 KiB erases.
        uint32_t block =
            device_info_supports_64k_erase(&dr->snapshot) && fr->address % 65536 == 0 && remaining >= 65536
                ? 65536
                : 4096;
        packet* p =
            Create_Ethernet_packet_register(PACKET_FLASH, block == 65536 ? 6 : 9, fr->address, 0, NULL, 0);
        fr->address += block;
        fr->progress += block;
        // The second test catches the address wrapping past 2^32 for a section that ends at the
        // top of the address space.
        if (fr->address >= section_end(fr) || fr->address < fr->section.address)
        {
            fr->address = fr->section.address;
            fr->phase = PHASE_WRITE;
        }
        return p;
    }
    if (fr->phase == PHASE_HEADER)
    {
        uint8_t header[FLASH_SECTION_HEADER_SIZE];
        flash_section_header(header, fr->checksum, fr->written, fr->section.checksum_type);
        // The header occupies the last header-size bytes of the section, which the room check in
        // select_section kept free of image data.
        uint32_t at = (uint32_t)(section_end(fr) - FLASH_SECTION_HEADER_SIZE);
        packet* p = Create_Ethernet_packet_register(PACKET_FLASH, 2, at, at + FLASH_SECTION_HEADER_SIZE - 1,
                                                    header, FLASH_SECTION_HEADER_SIZE);
        finish_section(fr);
        return p;
    }
    // Reaching this point with no data, or with the address already at the section end, fails the
    // request as an I/O error.
    if (fill_buffer(fr) != 0 || fr->address >= section_end(fr) || fr->filled == 0)
    {
        request_complete_error(dr, DEVICE_ERROR_IO_ERROR);
        return NULL;
    }
    int has_header = fr->section.checksum_type != FLASH_CHECKSUM_NONE;
    int32_t image = fr->filled > FIRMWARE_BUFFER_SIZE ? FIRMWARE_BUFFER_SIZE : fr->filled;
    int full = image == FIRMWARE_BUFFER_SIZE;
    uint8_t data[FIRMWARE_BUFFER_SIZE];
    memcpy(data, fr->buffer, (size_t)image);
    for (int32_t i = 0; i < image; i++)
    {
        fr->checksum += data[i];
    }
    fr->written += (uint32_t)image;
    // The whole page beyond the image reads as erased flash, for a header at its end.
    size_t used = image > 0 ? (size_t)image : 0;
    memset(data + used, 0xFF, sizeof data - used);
    int32_t length = flash_words_pad_reverse(data, image);
    // The header goes into the page being written only when that page is partial and is the
    // section's last page. Otherwise it is sent later in PHASE_HEADER.
    if (has_header && !full && section_end(fr) - fr->address == FIRMWARE_BUFFER_SIZE)
    {
        // The last page carries the header at its end.
        flash_section_header(data + FIRMWARE_BUFFER_SIZE - FLASH_SECTION_HEADER_SIZE, fr->checksum,
                             fr->written, fr->section.checksum_type);
        length = FIRMWARE_BUFFER_SIZE;
        fr->header_sent = 1;
    }
    packet* p = Create_Ethernet_packet_register(PACKET_FLASH, 2, fr->address,
                                                fr->address + (uint32_t)length - 1, data, length);
    fr->address += (uint32_t)length;
    fr->progress += length;
    fr->filled = 0;
    int more = 0;
    // After a full page the next bytes are read ahead to learn whether the image continues. A full
    // page that reaches the section end counts as the end of the image.
    if (full && fr->address < section_end(fr))
    {
        if (fill_buffer(fr) != 0)
        {
            // On a read error the packet built for this call is dropped and the request fails.
            packet_unref(p);
            request_complete_error(dr, DEVICE_ERROR_IO_ERROR);
            return NULL;
        }
        more = fr->filled > 0;
    }
    if (!more)
    {
        if (has_header && !fr->header_sent)
        {
            fr->phase = PHASE_HEADER;
        }
        else
        {
            finish_section(fr);
        }
    }
    return p;
}

// ---- Progress and the hooks ------------------------------------------------------------------------------

struct progress_copy
{
    device_request base;
    int64_t progress;
    int64_t total;
};

static const obj_class progress_copy_class = DEVICE_REQUEST_CLASS(progress_copy);

// A count as a JSON number (the largest unsigned 32-bit value above that).
static json_value* json_count(int64_t n)
{
    if (n <= INT32_MAX)
    {
        return json_new_int((int32_t)(n < 0 ? 0 : n));
    }
    return json_new_unsigned(n > (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)n);
}

// Entry of the progress response: the device ID object from the snapshot, plus the progress and
// total copied when the event was posted.
static void progress_entry(device_request* dr, json_value* array)
{
    const progress_copy* c = (const progress_copy*)dr;
    json_value* entry = json_device_id_object(&dr->snapshot);
    if (entry != NULL)
    {
        json_put(entry, "progress", json_count(c->progress));
        json_put(entry, "total", json_count(c->total));
    }
    json_put(array, NULL, entry);
}

// Builds a separate request that is already complete, holding a snapshot copy with the current
// progress, so the event reports the values at posting time. The local request reference is
// dropped once the event is posted.
static void post_progress(firmware_request* fr)
{
    device_request* dr = &fr->base;
    request* r = request_create(NULL, progress_entry, "update_progress");
    if (r == NULL)
    {
        return;
    }
    r->device_request_class = &progress_copy_class;
    progress_copy* copy = (progress_copy*)obj_create(&progress_copy_class);
    if (copy != NULL)
    {
        device_info_snapshot(&copy->base.snapshot, &dr->snapshot);
        copy->base.parent = r;
        copy->base.status = DEVICE_REQUEST_SUCCEEDED;
        copy->base.device = (Device*)Device_copy(dr->device);
        copy->base.state = DEVICE_REQUEST_COMPLETE;
        copy->progress = fr->progress;
        copy->total = fr->total;
        if (!obj_list_append(&r->completed, copy))
        {
            obj_unref(copy);
        }
        event_post_for_request(EVENT_FIRMWARE_UPDATE_PROGRESS, NULL, dr->device, r);
    }
    request_unref(r);
}

// Drops the acknowledged packet and asks the producer for this kind for the next one; a returned
// packet is kept as the outstanding packet.
static void next_step(firmware_request* fr)
{
    device_request* dr = &fr->base;
    packet_unref(dr->packet_b);
    dr->packet_b = NULL;
    packet* p =
        args_of(dr)->kind == FIRMWARE_KIND_HEX ? firmware_hex_next_packet(fr) : metadata_next_packet(fr);
    if (p != NULL && dr->status == DEVICE_REQUEST_PENDING)
    {
        dr->packet_b = p;
        // A progress event goes out once progress passes the threshold, and the threshold then
        // moves one FIRMWARE_PROGRESS_STEP beyond the current progress. Percent is
        // progress*100/total, e.g. 500 of 2000 is 25.
        if (fr->progress > fr->threshold)
        {
            fr->threshold = fr->progress + FIRMWARE_PROGRESS_STEP;
            post_progress(fr);
            char id[13];
            long long percent = fr->total > 0 ? (long long)(fr->progress * 100 / fr->total) : 0;
            log_message("Firmware update progress is %lld%% for device %s", percent,
                        device_info_device_id_text(&dr->snapshot, id));
        }
        return;
    }
    packet_unref(p);
    // A NULL packet while the request is still pending is treated as an allocation failure;
    // producers that finish or fail have already completed the request.
    if (dr->status == DEVICE_REQUEST_PENDING)
    {
        request_complete_error(dr, DEVICE_ERROR_OUT_OF_MEMORY);
    }
}

// Marks the device as updating, posts the start event and sets the timeout. flag_set lets the
// completion hook clear only a flag this request set.
static void request_hook_enqueue_firmware(device_request* dr)
{
    firmware_request* fr = (firmware_request*)dr;
    dr->device->flags |= DEVICE_FLAG_UPDATING;
    fr->flag_set = 1;
    event_post_plain(EVENT_FIRMWARE_UPDATE_START, NULL, NULL, dr->device);
    request_set_timeout(dr, FIRMWARE_TIMEOUT_TICKS);
}

static int metadata_start(firmware_request* fr)
{
    device_request* dr = &fr->base;
    const firmware_args* args = args_of(dr);
    json_value* release = firmware_metadata_open(fr->archive, "release.json");
    if (release == NULL)
    {
        request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR,
                                       "Malformed firmware file: could not open release metadata");
        return 0;
    }
    // The format value is tested before release is dropped; after that the pointer is only
    // compared with NULL. An absent format is accepted.
    json_value* format = json_object_get(release, "customized-format");
    // The parser gives numbers as non-negative integers only.
    int number = json_type(format) == JSON_INT;
    int too_new = number && format->a.i >= 2;
    json_unref(release);
    if (format != NULL && !number)
    {
        request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR,
                                       "Malformed firmware file: release metadata is invalid");
        return 0;
    }
    if (too_new)
    {
        request_complete_error_message(
            dr, DEVICE_ERROR_VERSION,
            "This firmware file format version is not supported. Please update the API "
            "server.");
        return 0;
    }
    fr->metadata = firmware_metadata_open(fr->archive, "flash-sections.json");
    if (fr->metadata == NULL)
    {
        request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR,
                                       "Malformed firmware file: could not open flash sections metadata");
        return 0;
    }
    if (!flash_sections_validate(fr->metadata))
    {
        request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR,
                                       "Malformed firmware file: invalid flash sections metadata");
        return 0;
    }
    const device_info* info = &dr->snapshot;
    int program = args->kind == FIRMWARE_KIND_PROGRAM;
    char id[13];
    device_info_device_id_text(info, id);
    // Initial programming matches by the vendor and product IDs the caller gave, with FPGA and
    // board at 0. An update uses the device's own IDs, so either rule can match.
    json_value* sections = product_flash_map_find(
        fr->metadata, id, program ? args->vendor_id : device_info_vendor_id(info),
        program ? args->product_id : device_info_product_id(info), program ? 0 : device_info_fpga_id(info),
        program ? 0 : device_info_board_id(info));
    if (sections == NULL)
    {
        request_complete_error(dr, DEVICE_ERROR_RESOURCE_NOT_FOUND);
        return 0;
    }
    // Doubled because the erase pass and the write pass each add a section's full size to
    // progress.
    fr->total = 2 * flash_sections_total(sections, program);
    fr->next_section = sections->a.first;
    if (!select_section(fr))
    {
        return 0;
    }
    // A map whose sections are all skipped for this kind leaves nothing to program, which is
    // reported as a malformed file.
    if (!fr->has_section)
    {
        request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR,
                                       "Malformed firmware file: nothing to program");
        return 0;
    }
    return 1;
}

static int request_hook_start_firmware(device_request* dr)
{
    firmware_request* fr = (firmware_request*)dr;
    const firmware_args* args = args_of(dr);
    // A limit of 0 means unlimited. Returning 0 leaves the request not started because every slot
    // is taken; the slot is counted before the archive is opened.
    if (config_max_concurrent_updates != 0 && fd_count >= (int)config_max_concurrent_updates)
    {
        return 0;
    }
    fd_count++;
    fr->holds_slot = 1;
    int error = 0;
    fr->archive = zip_open(args->path, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    if (fr->archive == NULL)
    {
        request_complete_error(dr, DEVICE_ERROR_IO_ERROR);
        // Returning 1 after an error means the hook ran and the request is already completed, not
        // that it should be retried.
        return 1;
    }
    if (args->kind == FIRMWARE_KIND_HEX)
    {
        firmware_hex_start(fr);
    }
    else
    {
        metadata_start(fr);
    }
    // The start routines complete the request themselves on failure, so a non-pending status ends
    // start-up here.
    if (dr->status != DEVICE_REQUEST_PENDING)
    {
        return 1;
    }
    char id[13];
    log_message("Starting firmware update of device %s with request ID %d",
                device_info_device_id_text(&dr->snapshot, id), dr->parent->generator.request_id);
    fr->progress = 0;
    fr->threshold = FIRMWARE_PROGRESS_STEP;
    next_step(fr);
    return 1;
}

static int request_hook_packet_flash_ack(device_request* dr, int type, packet* p)
{
    const packet* sent = dr->packet_b;
    // Packets that are not flash acks for the outstanding packet are declined. The reply must be
    // long enough, carry 8 in the word at offset 10, and match the sent packet's word at offset
    // 14.
    if (type != PACKET_FLASH || sent == NULL || p->length < 18 || sent->length < 18 ||
        le32(p->data + 10) != 8 || le32(p->data + 14) != le32(sent->data + 14))
    {
        return 0;
    }
    next_step((firmware_request*)dr);
    return 1;
}

// Clears the updating flag and posts the complete event only if this request set the flag, then
// releases the archive and slot.
static void request_hook_firmware_complete(device_request* dr)
{
    firmware_request* fr = (firmware_request*)dr;
    if (fr->flag_set)
    {
        fr->flag_set = 0;
        dr->device->flags &= ~DEVICE_FLAG_UPDATING;
        request_post_snapshot_event(EVENT_FIRMWARE_UPDATE_COMPLETE, NULL, dr, "update");
    }
    release_firmware(fr);
}

static void firmware_destroy(device_request* dr)
{
    release_firmware((firmware_request*)dr);
}

// ---- Submission and the list ----------------------------------------------------------------------------

static int has_suffix(const text_span* name, const char* suffix)
{
    // Compares the last bytes of name with suffix; names shorter than the suffix never match.
    int n = (int)strlen(suffix);
    return name->length >= n && memcmp(name->ptr + name->length - n, suffix, (size_t)n) == 0;
}

// A plain file name in the firmware directory: no directory part, no hidden or special name.
static int plain_file_name(const text_span* name)
{
    // Rejects an empty name, a leading dot (which also covers "." and ".."), any slash, and
    // embedded NUL bytes, so the name cannot leave the firmware directory.
    return name->length > 0 && name->ptr[0] != '.' && memchr(name->ptr, '/', (size_t)name->length) == NULL &&
           memchr(name->ptr, '\0', (size_t)name->length) == NULL;
}

// Checks at submission that the file exists and opens as a zip archive, then discards it; the
// start hook reopens it by path when the request runs.
static json_value* firmware_submit(connection* conn, const device_target* target, const text_span* file,
                                   int kind, uint32_t vendor_id, uint32_t product_id)
{
    if (!plain_file_name(file))
    {
        return response_error(API_ERROR_IO_ERROR, "Error opening firmware archive file");
    }
    const char* dir =
        config_firmware_path != NULL && config_firmware_path[0] != '\0' ? config_firmware_path : ".";
    size_t dir_length = strlen(dir);
    // A separator is added only when the directory does not already end in one.
    const char* slash = dir[dir_length - 1] == '/' ? "" : "/";
    strbuf path;
    strbuf_init(&path);
    if (strbuf_appendf(&path, "%s%s%.*s", dir, slash, file->length, file->ptr) < 0)
    {
        strbuf_dispose(&path);
        return response_out_of_memory();
    }
    struct stat st;
    int error = 0;
    zip* archive = NULL;
    if (stat(strbuf_text(&path), &st) != 0 ||
        (archive = zip_open(strbuf_text(&path), ZIP_CHECKCONS | ZIP_RDONLY, &error)) == NULL)
    {
        strbuf_dispose(&path);
        return response_error(API_ERROR_IO_ERROR, "Error opening firmware archive file");
    }
    zip_discard(archive);
    firmware_args* args = (firmware_args*)obj_create(&firmware_args_class);
    if (args == NULL)
    {
        strbuf_dispose(&path);
        return response_out_of_memory();
    }
    args->path = strbuf_detach(&path);
    args->kind = kind;
    args->vendor_id = vendor_id;
    args->product_id = product_id;
    request* r = request_create_with_object(conn, NULL, "update", args);
    // The local reference to args is released once it is handed to the request.
    obj_unref(args);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    // Wires in the firmware hooks: enqueue, start, send, flash ack handling, completion and
    // destroy.
    r->device_request_class = &firmware_request_class;
    r->enqueue_hook = request_hook_enqueue_firmware;
    r->start_hook = request_hook_start_firmware;
    r->run_hook = request_hook_send_device_packet;
    r->packet_hook = request_hook_packet_flash_ack;
    r->completion_hook = request_hook_firmware_complete;
    r->destroy_hook = firmware_destroy;
    r->tick_period = FIRMWARE_TICK_PERIOD;
    return request_submit_and_release(r, target);
}

json_value* firmware_update(connection* conn, const device_target* target, const text_span* file)
{
    device_operation_record(target, "firmware_update '%.*s'", file->length, file->ptr);
    int kind;
    // The suffix picks the kind: ".kvz" is a metadata update and ".zip" an Intel HEX archive.
    // Vendor and product IDs stay 0 because the update matches by the device's own IDs.
    if (has_suffix(file, ".kvz"))
    {
        kind = FIRMWARE_KIND_UPDATE;
    }
    else if (has_suffix(file, ".zip"))
    {
        kind = FIRMWARE_KIND_HEX;
    }
    else
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Unknown firmware file type");
    }
    return firmware_submit(conn, target, file, kind, 0, 0);
}

json_value* firmware_program(connection* conn, const device_target* target, const text_span* file,
                             uint32_t vendor_id, uint32_t product_id)
{
    device_operation_record(target, "firmware_program '%.*s' %u %u", file->length, file->ptr, vendor_id,
                            product_id);
    if (vendor_id < 1 || vendor_id > VENDOR_PRODUCT_ID_MAX)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Invalid vendor ID, must be in range 1..%d",
                               VENDOR_PRODUCT_ID_MAX);
    }
    if (product_id < 1 || product_id > VENDOR_PRODUCT_ID_MAX)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Invalid product ID, must be in range 1..%d",
                               VENDOR_PRODUCT_ID_MAX);
    }
    // A ".zip" file gets its own message because HEX archives cannot do initial programming; any
    // other suffix but ".kvz" is unknown.
    if (has_suffix(file, ".zip"))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT,
                              "This firmware file type does not support initial device programming");
    }
    if (!has_suffix(file, ".kvz"))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Unknown firmware file type");
    }
    return firmware_submit(conn, target, file, FIRMWARE_KIND_PROGRAM, vendor_id, product_id);
}

static int compare_names(const void* a, const void* b)
{
    return strcmp(*(const char* const*)a, *(const char* const*)b);
}

// Lists the visible ".kvz" and ".zip" files of the firmware directory, sorted by byte order. A
// directory that cannot be opened gives an empty list.
json_value* firmware_list(connection* conn)
{
    (void)conn;
    static const device_target no_target = {DEVICE_NONE, NULL};
    device_operation_record(&no_target, "firmware_list");
    json_value* result = json_new_object();
    json_value* list = json_new_array();
    if (result == NULL || list == NULL)
    {
        json_unref(result);
        json_unref(list);
        return response_out_of_memory();
    }
    const char* dir =
        config_firmware_path != NULL && config_firmware_path[0] != '\0' ? config_firmware_path : ".";
    char** names = NULL;
    size_t count = 0;
    size_t capacity = 0;
    DIR* d = opendir(dir);
    for (struct dirent* e = d != NULL ? readdir(d) : NULL; e != NULL; e = readdir(d))
    {
        text_span name;
        span_from_string(&name, e->d_name);
        if (name.ptr[0] == '.' || (!has_suffix(&name, ".kvz") && !has_suffix(&name, ".zip")))
        {
            continue;
        }
        if (count == capacity)
        {
            // The array starts at 16 entries and doubles. If growing fails, listing stops and the
            // names gathered so far are still returned.
            size_t grown = capacity != 0 ? 2 * capacity : 16;
            char** larger = (char**)realloc(names, grown * sizeof *names);
            if (larger == NULL)
            {
                break;
            }
            names = larger;
            capacity = grown;
        }
        names[count] = strdup(e->d_name);
        // A name whose copy fails is left out; the slot is reused for the next name.
        if (names[count] != NULL)
        {
            count++;
        }
    }
    if (d != NULL)
    {
        closedir(d);
    }
    if (count > 0)
    {
        qsort(names, count, sizeof *names, compare_names);
    }
    for (size_t i = 0; i < count; i++)
    {
        json_value* entry = json_new_object();
        if (entry != NULL)
        {
            text_span name;
            span_from_string(&name, names[i]);
            json_put(entry, "file_name", json_new_string(names[i]));
            // Only metadata archives can do initial programming, so only ".kvz" files report
            // production support.
            json_put(entry, "supports_production", json_bool(has_suffix(&name, ".kvz")));
            json_put(list, NULL, entry);
        }
        free(names[i]);
    }
    free(names);
    json_put(result, "firmware", list);
    return response_success(result);
}
