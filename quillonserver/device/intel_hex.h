// Intel HEX firmware images: the record parser, the canonical FPGA IDs, and the reader that turns the
// records of an archive member into flash packets (64 KiB erases and page writes).
#ifndef QUILLON_INTEL_HEX_H
#define QUILLON_INTEL_HEX_H

#include "packet.h"

#include <stdint.h>

struct zip_file;

#define INTEL_HEX_DATA_MAX 32
#define INTEL_HEX_BUFFER_SIZE 256
#define INTEL_HEX_PAGE 256

#define INTEL_HEX_DATA 0
#define INTEL_HEX_END 1
#define INTEL_HEX_EXTENDED_LINEAR 4
#define INTEL_HEX_UNREADABLE 0xFF // a record that could not be read or parsed

struct intel_hex_record
{
    uint8_t length;
    uint8_t type;
    uint16_t address;
    uint8_t data[INTEL_HEX_DATA_MAX];
    uint8_t checksum;
};

// Parses one record from the start of the text; the characters consumed (with the white space after the
// record), or -1 (logged, except for a text shorter than any record).
int intel_hex_record_parse(intel_hex_record* record, const char* text, int length);
int fpga_id_canonical(int fpga_id);

// A member being read record by record.
struct intel_hex_reader
{
    zip_file* member; // not owned
    uint8_t buffer[INTEL_HEX_BUFFER_SIZE];
    int32_t filled;
    int64_t progress; // characters consumed
    intel_hex_record record;
    uint32_t base; // the last extended linear address x 65536
};

// Reads the next record into reader->record; 0, or -1 on a read or parse failure.
int intel_hex_read_record(intel_hex_reader* reader);

#define INTEL_HEX_PACKET 0
#define INTEL_HEX_FINISHED 1
#define INTEL_HEX_FAILED 2
#define INTEL_HEX_NO_MEMORY 3
// The flash packet of the current record, advancing past the records it holds.
int intel_hex_next_packet(intel_hex_reader* reader, packet** out);

// Whether the first 256 bytes of a member describe an image for the board and canonical FPGA ID; the
// member's board and FPGA IDs are stored when it has them.
int intel_hex_member_fits(const uint8_t* text, int32_t length, int board_id, int fpga_id, int* member_board,
                          int* member_fpga);

#endif
