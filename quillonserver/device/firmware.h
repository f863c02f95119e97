// Firmware update of chip-family devices from the archives in the firmware directory: the metadata
// archive (".kvz", JSON flash-section maps and one image per section) and the Intel HEX archive
// (".zip"), the "update" request that walks a device's flash one acknowledged packet at a time.
#ifndef QUILLON_FIRMWARE_H
#define QUILLON_FIRMWARE_H

#include "intel_hex.h"
#include "json.h"
#include "request.h"

#include <stdint.h>

struct zip;
struct zip_file;

#define FIRMWARE_KIND_UPDATE 0
#define FIRMWARE_KIND_PROGRAM 1
#define FIRMWARE_KIND_HEX 2

#define FLASH_SECTION_BINARY 0
#define FLASH_SECTION_BITSTREAM 1
#define FLASH_PROGRAM_ALWAYS 0
#define FLASH_PROGRAM_PRODUCTION 1
#define FLASH_CHECKSUM_NONE 0
#define FLASH_CHECKSUM_DEFAULT 1
#define FLASH_CHECKSUM_STRUCTV8 2

#define FLASH_SECTION_HEADER_SIZE 16
#define FIRMWARE_PROGRESS_STEP 400000
#define FIRMWARE_TIMEOUT_TICKS 2500
#define FIRMWARE_TICK_PERIOD 250

struct flash_section
{
    int type;
    uint32_t address;
    uint32_t size;
    int program;
    int checksum_type;
    const char* file_name; // inside the parsed metadata
};

struct product_flash_map
{
    int32_t vendor_id, product_id, fpga_id, board_id;
    int has_board_id;
};

// The 16-byte header that closes a section.
void flash_section_header(uint8_t* out, uint32_t checksum, uint32_t length, int checksum_type);

int flash_section_decode(const json_value* value, flash_section* out);
int product_flash_map_decode(const json_value* value, product_flash_map* out);
int flash_sections_validate(const json_value* root);
// The "flash-sections" object of the first matching map, or NULL (no reference added).
json_value* product_flash_map_find(const json_value* root, const char* device_id, uint32_t vendor_id,
                                   uint32_t product_id, uint32_t fpga_id, uint32_t board_id);
int64_t flash_sections_total(const json_value* sections, int production);
// Parses "kelvantrix-metadata/<name>" of the archive; NULL when it cannot be opened or parsed.
json_value* firmware_metadata_open(zip* archive, const char* name);

// Archive slots of running updates.
extern int fd_count;
void fd_checkin(void);

#endif
