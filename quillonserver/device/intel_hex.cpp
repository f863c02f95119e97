// Intel HEX records of firmware images and the flash packets made from them.
#include "intel_hex.h"

#include "device.h"
#include "log.h"
#include "strbuf.h"

#include <string.h>
#include <zip.h>

// Converts two hex characters, high nibble first (for example "7B" gives 0x7B). Returns 0 and
// leaves *out untouched when either character is not a hex digit.
static int hex_byte(const char* text, uint8_t* out)
{
    int high = strbuf_hex_value(text[0]);
    int low = strbuf_hex_value(text[1]);
    if (high < 0 || low < 0)
    {
        return 0;
    }
    *out = (uint8_t)(high << 4 | low);
    return 1;
}

int intel_hex_record_parse(intel_hex_record* record, const char* text, int length)
{
    // Eleven characters is the shortest possible record: the mark, two each for length, type and
    // checksum, and four for the address, with no data. Shorter text fails without logging.
    if (length < 11)
    {
        return -1;
    }
    if (text[0] != ':')
    {
        log_error("Missing record mark");
        return -1;
    }
    uint8_t n;
    if (!hex_byte(text + 1, &n))
    {
        log_error("Missing record length");
        return -1;
    }
    if (n > INTEL_HEX_DATA_MAX)
    {
        log_error("Invalid Intel HEX record");
        return -1;
    }
    // Two characters per data byte; for example, n = 16 needs 43 characters.
    int needed = 11 + 2 * n;
    if (length < needed)
    {
        log_error("Intel HEX record data too long");
        return -1;
    }
    // Holds address high byte, address low byte, type, n data bytes and the checksum, decoded from
    // text + 3 onward.
    uint8_t bytes[4 + INTEL_HEX_DATA_MAX + 1];
    // The sum starts from the length byte, and the loop adds every other byte including the
    // checksum, so a valid record totals 0 modulo 256.
    uint8_t sum = n;
    for (int i = 0; i < 4 + n; i++)
    {
        if (!hex_byte(text + 3 + 2 * i, &bytes[i]))
        {
            log_error("Invalid Intel HEX record");
            return -1;
        }
        sum = (uint8_t)(sum + bytes[i]);
    }
    if ((uint8_t)(sum) != 0)
    {
        log_error("Intel HEX checksum validation failed");
        return -1;
    }
    record->length = n;
    record->address = (uint16_t)(bytes[0] << 8 | bytes[1]);
    record->type = bytes[2];
    memcpy(record->data, bytes + 3, n);
    record->checksum = bytes[3 + n];
    // White space after the record is consumed as well, so the next parse starts at the next
    // record's mark.
    int consumed = needed;
    while (consumed < length && (text[consumed] == ' ' || text[consumed] == '\t' || text[consumed] == '\r' ||
                                 text[consumed] == '\n' || text[consumed] == '\v' || text[consumed] == '\f'))
    {
        consumed++;
    }
    return consumed;
}

int fpga_id_canonical(int fpga_id)
{
    // Maps groups of IDs to one value so that intel_hex_member_fits treats them as equal; for
    // example, 9 and 25 both give 35. IDs outside the groups are returned unchanged.
    switch (fpga_id)
    {
    case 7:
    case 9:
    case 17:
    case 25:
    case 29:
        return 35;
    case 8:
    case 10:
    case 18:
    case 26:
    case 30:
        return 33;
    case 19:
        return 36;
    case 20:
        return 34;
    default:
        return fpga_id;
    }
}

int intel_hex_read_record(intel_hex_reader* reader)
{
    // The buffer is topped up to 256 bytes before every parse. Because the longest record is 75
    // characters (11 + 2 × 32), a whole record is always present unless the member has ended.
    while (reader->filled < INTEL_HEX_BUFFER_SIZE)
    {
        zip_int64_t got = zip_fread(reader->member, reader->buffer + reader->filled,
                                    (zip_uint64_t)(INTEL_HEX_BUFFER_SIZE - reader->filled));
        if (got < 0)
        {
            return -1;
        }
        if (got == 0)
        {
            break;
        }
        reader->filled += (int32_t)got;
    }
    // An empty buffer after the member has ended returns -1, and advance turns that into an
    // unreadable record.
    if (reader->filled == 0)
    {
        return -1;
    }
    int consumed = intel_hex_record_parse(&reader->record, (const char*)reader->buffer, reader->filled);
    if (consumed < 0)
    {
        return -1;
    }
    // Unparsed text moves to the buffer start, and progress grows by the characters consumed,
    // trailing white space included.
    memmove(reader->buffer, reader->buffer + consumed, (size_t)(reader->filled - consumed));
    reader->filled -= consumed;
    reader->progress += consumed;
    return 0;
}

// Moves to the next record; one that cannot be read leaves a record of no known type, which fails the
// image once the packet of what came before it is written.
static void advance(intel_hex_reader* reader)
{
    if (intel_hex_read_record(reader) != 0)
    {
        reader->record.type = INTEL_HEX_UNREADABLE;
        reader->record.length = 0;
    }
}

int intel_hex_next_packet(intel_hex_reader* reader, packet** out)
{
    *out = NULL;
    // reader->record must already hold the current record before the first call.
    intel_hex_record* r = &reader->record;
    if (r->type == INTEL_HEX_END)
    {
        return INTEL_HEX_FINISHED;
    }
    if (r->type == INTEL_HEX_EXTENDED_LINEAR && r->length >= 2)
    {
        // For example, data bytes 0x00 0x7F give base 0x007F0000. The packet of kind 6 carries the
        // new base, and the reader has already moved past the record even when the packet cannot
        // be allocated.
        reader->base = (uint32_t)(r->data[0] << 8 | r->data[1]) << 16;
        advance(reader);
        *out = Create_Ethernet_packet_register(PACKET_FLASH, 6, reader->base, 0, NULL, 0);
        return *out != NULL ? INTEL_HEX_PACKET : INTEL_HEX_NO_MEMORY;
    }
    if (r->type != INTEL_HEX_DATA)
    {
        return INTEL_HEX_FAILED;
    }
    uint8_t data[INTEL_HEX_PAGE + 4];
    uint32_t start = reader->base + r->address;
    int32_t gathered = 0;
    // Consecutive data records are merged until the next record is not data, is not contiguous,
    // starts a new 256-byte page, or would overflow the page. For example, sixteen 16-byte records
    // from 0x0000 to 0x00F0 make one packet, and the record at 0x0100 starts the next.
    for (;;)
    {
        memcpy(data + gathered, r->data, r->length);
        gathered += r->length;
        advance(reader);
        // r points at reader->record, which advance has just overwritten, so this is the address
        // of the following record.
        uint32_t next = reader->base + r->address;
        if (r->type != INTEL_HEX_DATA || next != start + (uint32_t)gathered || next % INTEL_HEX_PAGE == 0 ||
            gathered + r->length > INTEL_HEX_PAGE)
        {
            break;
        }
    }
    // The padded length may differ from gathered; the register range ends inclusively at start +
    // length - 1.
    int32_t length = flash_words_pad_reverse(data, gathered);
    *out =
        Create_Ethernet_packet_register(PACKET_FLASH, 2, start, start + (uint32_t)length - 1, data, length);
    return *out != NULL ? INTEL_HEX_PACKET : INTEL_HEX_NO_MEMORY;
}

int intel_hex_member_fits(const uint8_t* text, int32_t length, int board_id, int fpga_id, int* member_board,
                          int* member_fpga)
{
    static const char first_a[] = ":02000004007F7B";
    static const char first_b[] = ":0200000400FFFB";
    const int first_length = 15;
    // A full 256-byte buffer is required, and the member must begin with one of the two fixed
    // records.
    if (length != INTEL_HEX_BUFFER_SIZE ||
        (memcmp(text, first_a, first_length) != 0 && memcmp(text, first_b, first_length) != 0))
    {
        return 0;
    }
    int at = first_length;
    // Looks for the second record's mark at position 240 or earlier. The board and FPGA IDs are
    // the first two data bytes of that record, at offsets 9 and 11 after its mark.
    while (at <= 240 && text[at] != ':')
    {
        at++;
    }
    if (at > 240)
    {
        return 0;
    }
    uint8_t board, fpga;
    if (!hex_byte((const char*)text + at + 9, &board) || !hex_byte((const char*)text + at + 11, &fpga))
    {
        return 0;
    }
    *member_board = board;
    *member_fpga = fpga;
    // Both IDs are stored before the test. The values 0 and 0xFF never fit, the board must match
    // exactly, and the FPGA ID only after fpga_id_canonical.
    return board != 0 && board != 0xFF && fpga != 0 && fpga != 0xFF && board == board_id &&
           fpga_id_canonical(fpga) == fpga_id_canonical(fpga_id);
}
