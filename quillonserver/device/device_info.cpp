// Device information record: its life, the updates from received packets and the queries over the
// stored hello, about and settings.
#include "device_info.h"

#include "log.h"
#include "util.h"

#include <string.h>

// Payloads of at most this many bytes are too short to carry the byte at ABOUT_SECURITY_CHIP, so
// device_info_store_about fills that byte itself. Both values are 119, so a 119-byte payload
// covers bytes 0 to 118 and misses byte 119 by one.
#define ABOUT_SHORT_PAYLOAD 119
#define ABOUT_SECURITY_CHIP 119

// Zeroes the whole record before copying the hello header and identity. Liveness therefore starts
// at 0, and the first hello through device_info_update_from_packet raises INFO_CHANGED_CONNECTED
// rather than a description change. Present, changes and api_address also start at 0.
void device_info_init(device_info* info, const uint8_t* hello_header, const uint8_t* identity)
{
    memset(info, 0, sizeof *info);
    memcpy(info->hello_header, hello_header, HELLO_HEADER_SIZE);
    memcpy(info->identity, identity, DEVICE_IDENTITY_SIZE);
}

// Only the settings view is released; the other fields are plain arrays and numbers.
void device_info_dispose(device_info* info)
{
    settings_view_dispose(&info->settings);
}

// Drops the settings and the present bits and marks the device inactive. Changes, address,
// identity and the about and EDID bytes stay in place, and the next hello counts as a new
// connection.
void device_info_clear(device_info* info)
{
    settings_view_dispose(&info->settings);
    info->present = 0;
    info->api_address = 0;
    info->liveness = 0;
}

// After the whole-record byte copy, the settings are copied again with settings_view_copy, so
// dst's settings are those produced by the view's own copy routine.
void device_info_snapshot(device_info* dst, const device_info* src)
{
    memcpy(dst, src, sizeof *dst);
    settings_view_copy(&dst->settings, &src->settings);
}

// Copies each kind that src has and exclude does not name. It uses the same setters as packet
// updates, so dst's present and change bits follow. Address and liveness are copied whatever
// exclude holds. Example: exclude = INFO_SETTINGS | INFO_ABOUT copies only the EDIDs, temperature,
// GPIO and API address.
void device_info_copy_selected(device_info* dst, const device_info* src, uint32_t exclude)
{
    uint32_t kinds = device_info_available(src) & ~exclude;
    if (kinds & INFO_SETTINGS)
    {
        device_info_update_settings(dst, src->settings.pkt);
    }
    if (kinds & INFO_ABOUT)
    {
        // ABOUT_SIZE is above ABOUT_SHORT_PAYLOAD, so the security chip byte stored in src is kept
        // as it is.
        device_info_store_about(dst, src->about, ABOUT_SIZE);
    }
    if (kinds & INFO_EDID0)
    {
        device_info_set_edid(dst, 0, src->edid[0]);
    }
    if (kinds & INFO_EDID1)
    {
        device_info_set_edid(dst, 1, src->edid[1]);
    }
    if (kinds & INFO_TEMPERATURE)
    {
        dst->temperature = src->temperature;
        dst->present |= INFO_PRESENT_TEMPERATURE;
    }
    if (kinds & INFO_GPIO)
    {
        memcpy(dst->gpio, src->gpio, sizeof dst->gpio);
        dst->present |= INFO_PRESENT_GPIO;
    }
    if (kinds & INFO_API_ADDRESS)
    {
        dst->api_address = src->api_address;
    }
    dst->address = src->address;
    dst->liveness = src->liveness;
}

// The caller guarantees at least 26 bytes: the 10-byte header plus the 16-byte identity at offset
// 10.
static void update_hello(device_info* info, const packet* p)
{
    const uint8_t* d = p->data;
    if (info->liveness != 0)
    {
        // A hello from a live device counts as a description change when header bytes 0-5,
        // identity bytes 0-8 or identity bytes 10-11 differ. Header bytes 6-9, identity byte 9 and
        // identity bytes 12-15 are stored but not compared.
        if (memcmp(info->hello_header, d, 6) != 0 || memcmp(info->identity, d + 10, 9) != 0 ||
            le16(info->identity + 10) != le16(d + 20))
        {
            info->changes |= INFO_CHANGED_DESCRIPTION;
        }
    }
    else
    {
        // From an inactive device, any hello is a connection, whatever its content.
        info->changes |= INFO_CHANGED_CONNECTED;
    }
    memcpy(info->hello_header, d, HELLO_HEADER_SIZE);
    memcpy(info->identity, d + 10, DEVICE_IDENTITY_SIZE);
}

// A register read answer: EDID slots and temperature, when the data cover the range.
static void update_registers(device_info* info, const packet* p)
{
    const uint8_t* d = p->data;
    // Needs the 38-byte header and the value 3 at offset 10; register data start at offset 38.
    if (p->length < 38 || le32(d + 10) != 3)
    {
        return;
    }
    uint32_t first = le32(d + 14);
    uint32_t last = le32(d + 18);
    // The register count is computed in 64 bits, so first = 0 and last = 0xFFFFFFFF give
    // 4294967296 rather than wrapping to 0. The count must fit the data: an EDID range of 256
    // registers needs a packet of at least 294 bytes.
    if (last < first || (int64_t)last - first + 1 > (int64_t)p->length - 38)
    {
        return;
    }
    // Only the three exact ranges are taken; a partial or other range returns without any change
    // bit.
    if (first == REG_EDID0_FIRST && last == REG_EDID0_LAST)
    {
        device_info_set_edid(info, 0, d + 38);
    }
    else if (first == REG_EDID1_FIRST && last == REG_EDID1_LAST)
    {
        device_info_set_edid(info, 1, d + 38);
    }
    else if (first == REG_TEMPERATURE_FIRST && last == REG_TEMPERATURE_LAST)
    {
        uint32_t w = le32(d + 38);
        // Takes bits 12 to 23 of the little-endian word and scales them by 126. For example, w =
        // 0x000C8000 gives field 0xC8 = 200 and a temperature of 25200.
        info->temperature = (int32_t)(((w >> 12) & 0xFFF) * 126);
        info->present |= INFO_PRESENT_TEMPERATURE;
    }
    else
    {
        return;
    }
    info->changes |= INFO_CHANGED_INFORMATION;
}

void device_info_update_from_packet(device_info* info, const packet* p, int ignore_settings)
{
    // Packets shorter than the 10 bytes that hold the type at offset 8 are ignored entirely.
    if (p == NULL || p->length < 10)
    {
        return;
    }
    // The source address is taken before any type check, so even a packet dropped below still
    // updates it.
    info->address = p->source_address;
    int type = le16(p->data + 8);
    if (type == 1)
    {
        // Shorter hellos are dropped without touching liveness.
        if (p->length < 26)
        {
            return;
        }
        update_hello(info, p);
        info->liveness = DEVICE_INFO_LIVENESS;
        return;
    }
    // Non-hello packets from a device whose liveness ran out are not applied, and the caller sees
    // INFO_CHANGED_INACTIVE instead. Only a hello brings the device back.
    if (info->liveness == 0)
    {
        info->changes |= INFO_CHANGED_INACTIVE;
        return;
    }
    switch (type)
    {
    case 5:
        update_registers(info, p);
        break;
    case 17:
        device_info_update_about(info, p);
        info->changes |= INFO_CHANGED_INFORMATION;
        break;
    case 20:
    case 21:
        // The const is cast away because device_info_update_settings takes a non-const packet.
        // With ignore_settings set, the packet still refreshes liveness below.
        if (!ignore_settings)
        {
            device_info_update_settings(info, (packet*)p);
            info->changes |= INFO_CHANGED_INFORMATION;
        }
        break;
    case 32:
        // 54 bytes = the 38-byte header plus four 32-bit words of GPIO state.
        if (p->length >= 54 && le32(p->data + 10) == 3)
        {
            for (int i = 0; i < 4; i++)
            {
                info->gpio[i] = le32(p->data + 38 + 4 * i);
            }
            info->present |= INFO_PRESENT_GPIO;
            info->changes |= INFO_CHANGED_INFORMATION;
        }
        break;
    case 35:
        if (p->length >= 14)
        {
            // Raw byte copy, so the address keeps the byte order it has in the packet.
            memcpy(&info->api_address, p->data + 10, 4);
            info->changes |= INFO_CHANGED_INFORMATION;
        }
        break;
    default:
        break;
    }
    // Every applied non-hello packet, including unknown types, restarts the liveness countdown.
    info->liveness = DEVICE_INFO_LIVENESS;
}

// Change bits follow the flags that settings_view_parse leaves. One packet can raise first
// settings, a structure change (reported as a description change) and a content change together.
// The transceiver test is passed to the parser.
void device_info_update_settings(device_info* info, packet* p)
{
    if (p == NULL)
    {
        log_assert_failed(__func__, "packet_buf");
        return;
    }
    settings_view_parse(&info->settings, p, device_info_is_transceiver(info));
    if (info->settings.flags & SETTINGS_FIRST)
    {
        info->changes |= INFO_CHANGED_FIRST_SETTINGS;
    }
    if (info->settings.flags & SETTINGS_STRUCTURE_CHANGED)
    {
        info->changes |= INFO_CHANGED_DESCRIPTION;
    }
    if (info->settings.flags & SETTINGS_CONTENT_CHANGED)
    {
        info->changes |= INFO_CHANGED_SETTINGS;
    }
}

// The about payload starts at offset 10. A packet of 10 bytes or fewer gives length 0, so the
// stored about is all zeros with the security chip byte set to 255.
void device_info_update_about(device_info* info, const packet* p)
{
    if (p == NULL)
    {
        log_assert_failed(__func__, "packet_buf");
        return;
    }
    device_info_store_about(info, p->data + 10, p->length > 10 ? p->length - 10 : 0);
}

// Payloads longer than ABOUT_SIZE are cut to 258 bytes and shorter ones are zero-padded, so the
// comparisons below always cover the whole buffer.
void device_info_store_about(device_info* info, const uint8_t* bytes, int32_t length)
{
    uint8_t about[ABOUT_SIZE] = {0};
    if (length > 0)
    {
        memcpy(about, bytes, length > ABOUT_SIZE ? ABOUT_SIZE : (size_t)length);
    }
    if (length <= ABOUT_SHORT_PAYLOAD)
    {
        about[ABOUT_SECURITY_CHIP] = 255;
    }
    // On a repeat about, bytes 107 to 114 are treated apart. A change there counts as a settings
    // change, and only when settings are present. Any change in bytes 0-106 or 115-257 counts as a
    // description change. Both bits can be raised at once.
    if (info->present & INFO_PRESENT_ABOUT)
    {
        if (memcmp(about + 107, info->about + 107, 8) != 0 && device_info_has_settings(info))
        {
            info->changes |= INFO_CHANGED_SETTINGS;
        }
        if (memcmp(about, info->about, 107) != 0 ||
            memcmp(about + 115, info->about + 115, ABOUT_SIZE - 115) != 0)
        {
            info->changes |= INFO_CHANGED_DESCRIPTION;
        }
    }
    else
    {
        info->present |= INFO_PRESENT_ABOUT;
        info->changes |= INFO_CHANGED_FIRST_ABOUT;
    }
    memcpy(info->about, about, ABOUT_SIZE);
}

void device_info_set_edid(device_info* info, int slot, const uint8_t* edid)
{
    // Any slot other than 1 goes to slot 0.
    int index = slot == 1 ? 1 : 0;
    uint32_t flag = slot == 1 ? INFO_PRESENT_EDID1 : INFO_PRESENT_EDID0;
    // NULL clears only the present flag; the old EDID bytes stay in the array.
    if (edid == NULL)
    {
        info->present &= ~flag;
        return;
    }
    // memmove is used, so edid may point into this same record's EDID array.
    memmove(info->edid[index], edid, EDID_SIZE);
    info->present |= flag;
}

// Counts down once per call from DEVICE_INFO_LIVENESS. With 6, the sixth call without a packet in
// between reaches 0 and raises INFO_CHANGED_DISCONNECTED once; later calls leave liveness at 0.
void device_info_liveness_tick(device_info* info)
{
    if (info->liveness > 0)
    {
        info->liveness--;
        if (info->liveness == 0)
        {
            info->changes |= INFO_CHANGED_DISCONNECTED;
        }
    }
}

void device_info_refresh_liveness(device_info* info)
{
    info->liveness = DEVICE_INFO_LIVENESS;
}

int device_info_is_active(const device_info* info)
{
    return info->liveness != 0;
}

// Change bits pile up across updates until device_info_clear_changes; this tests whether any bit
// of mask is set.
int device_info_changed(const device_info* info, uint32_t mask)
{
    return (info->changes & mask) != 0;
}

void device_info_clear_changes(device_info* info)
{
    info->changes = 0;
}

// Present bits and kind bits use different values (GPIO is 0x01 as a present bit and 0x10 as a
// kind), so each is mapped one by one. Settings come from the settings view, and the API address
// counts when it is nonzero.
uint32_t device_info_available(const device_info* info)
{
    uint32_t kinds = 0;
    if (device_info_has_settings(info))
    {
        kinds |= INFO_SETTINGS;
    }
    if (info->present & INFO_PRESENT_ABOUT)
    {
        kinds |= INFO_ABOUT;
    }
    if (info->present & INFO_PRESENT_EDID0)
    {
        kinds |= INFO_EDID0;
    }
    if (info->present & INFO_PRESENT_TEMPERATURE)
    {
        kinds |= INFO_TEMPERATURE;
    }
    if (info->present & INFO_PRESENT_GPIO)
    {
        kinds |= INFO_GPIO;
    }
    if (info->api_address != 0)
    {
        kinds |= INFO_API_ADDRESS;
    }
    if (info->present & INFO_PRESENT_EDID1)
    {
        kinds |= INFO_EDID1;
    }
    return kinds;
}

uint32_t device_info_whats_missing(const device_info* info, uint32_t mask)
{
    // Identity byte 7 is the type and byte 6 the role, as in the ROLE and TYPE macros below.
    int type = info->identity[7];
    int role = info->identity[6];
    uint32_t possible = 0;
    // Kinds each device can report: type 0 with role bit 0x08 reports only the about (0x02). Other
    // type-0 devices report all seven kinds (0x7F) when a transceiver, else all but EDID1 (0x3F).
    // Type 2 reports settings and about; type 1 reports settings, about and API address (0x23);
    // any other type reports none.
    if (type == 0 && (role & 0x08))
    {
        possible = 0x02;
    }
    else if (type == 0)
    {
        possible = device_info_is_transceiver(info) ? 0x7F : 0x3F;
    }
    else if (type == 2)
    {
        possible = 0x03;
    }
    else if (type == 1)
    {
        possible = 0x23;
    }
    uint32_t missing = mask & possible & ~device_info_available(info);
    // Pruning by feature needs the about. Until it arrives, GPIO and API address stay in the
    // missing set even where the firmware lacks them.
    if (device_info_has_about(info))
    {
        if (!has_firmware_features(info, 0x1000))
        {
            missing &= ~INFO_GPIO;
        }
        if (!has_firmware_features(info, 0x8000))
        {
            missing &= ~INFO_API_ADDRESS;
        }
    }
    return missing;
}

int device_info_has_settings(const device_info* info)
{
    return settings_view_present(&info->settings);
}

int device_info_has_about(const device_info* info)
{
    return (info->present & INFO_PRESENT_ABOUT) != 0;
}

const uint8_t* device_info_device_id(const device_info* info)
{
    return info->identity;
}

// Hex of the first 6 identity bytes: 12 characters and a terminator, hence the 13-byte buffer.
char* device_info_device_id_text(const device_info* info, char* buffer)
{
    bytes_to_hex(buffer, info->identity, DEVICE_INFO_ID_SIZE);
    buffer[2 * DEVICE_INFO_ID_SIZE] = '\0';
    return buffer;
}

// Logs at debug level and returns 0 while no about packet has been stored.
static int about_needed(const device_info* info, const char* name)
{
    if (!device_info_has_about(info))
    {
        log_debug("Calling %s on a device for which we do not yet have about packet information.", name);
        return 0;
    }
    return 1;
}

uint32_t device_info_vendor_id(const device_info* info)
{
    if (!about_needed(info, "device_info_vendor_id"))
    {
        return 0;
    }
    // Values of 0x1000000 and above, wider than 24 bits, come back as 0.
    uint32_t id = le32(info->about + 120);
    return id < 0x1000000 ? id : 0;
}

uint32_t device_info_product_id(const device_info* info)
{
    if (!about_needed(info, "device_info_product_id"))
    {
        return 0;
    }
    uint32_t id = le32(info->about + 124);
    return id < 0x1000000 ? id : 0;
}

uint32_t device_info_fpga_id(const device_info* info)
{
    if (!about_needed(info, "device_info_fpga_id"))
    {
        return 0;
    }
    // Byte 105, unless it holds 255, in which case byte 106.
    return info->about[105] == 255 ? info->about[106] : info->about[105];
}

uint32_t device_info_board_id(const device_info* info)
{
    if (!about_needed(info, "device_info_board_id"))
    {
        return 0;
    }
    return info->about[104];
}

// Unlike the id readers above, this and the features reader do not check that an about was stored.
int device_info_security_chip_id(const device_info* info)
{
    return info->about[ABOUT_SECURITY_CHIP];
}

uint32_t device_info_firmware_features(const device_info* info)
{
    return le32(info->about + 115);
}

char* device_info_about_text(const device_info* info, int offset, char* buffer)
{
    buffer[0] = '\0';
    // Only the three 40-byte text fields at offsets 128, 168 and 208 are read; 208 + 40 = 248
    // stays within ABOUT_SIZE. Any other offset yields an empty string.
    if (offset == 128 || offset == 168 || offset == 208)
    {
        memcpy(buffer, info->about + offset, 40);
        buffer[40] = '\0';
    }
    return buffer;
}

int device_info_settings_for_write(const device_info* info, settings_view* dst)
{
    return settings_view_clone_for_write(dst, &info->settings);
}

// Version numbers come from hello header bytes 2-5. The build is identity byte 8, read only when
// role bit 0x02 is set.
void device_info_firmware_version(const device_info* info, int* major, int* minor, int* patch, int* build,
                                  int* rc)
{
    *major = info->hello_header[2];
    *minor = info->hello_header[3];
    *patch = info->hello_header[4];
    *build = (info->identity[6] & 0x02) ? info->identity[8] : -1;
    *rc = info->hello_header[5];
}

char* device_info_name_text(const device_info* info, char* buffer)
{
    return settings_view_name_text(&info->settings, buffer);
}

// Role and type bytes of the identity; role bit 0x08 marks a type-0 device as a bootloader in the
// tests below.
#define ROLE(info) ((info)->identity[6])
#define TYPE(info) ((info)->identity[7])

// Role bits decide the answer: role 0x01 gives a transmitter, 0x00 a receiver, and 0x04 both,
// which is a transceiver. Bit 0x08 takes a type-0 device out of all three.
int device_info_is_transmitter(const device_info* info)
{
    return TYPE(info) == 0 && !(ROLE(info) & 0x08) && (ROLE(info) & 0x05) != 0;
}

int device_info_is_receiver(const device_info* info)
{
    return TYPE(info) == 0 && !(ROLE(info) & 0x08) && ((ROLE(info) & 0x04) || !(ROLE(info) & 0x01));
}

int device_info_is_transceiver(const device_info* info)
{
    return TYPE(info) == 0 && !(ROLE(info) & 0x08) && (ROLE(info) & 0x04);
}

int device_info_is_bootloader(const device_info* info)
{
    return TYPE(info) == 2 || (TYPE(info) == 0 && (ROLE(info) & 0x08));
}

int device_info_is_audio_bridge(const device_info* info)
{
    return TYPE(info) == 1;
}

int device_info_supports_temperature(const device_info* info)
{
    return TYPE(info) == 0 && !(ROLE(info) & 0x08);
}

// Settings reported by a bootloader are not used.
int device_info_settings_usable(const device_info* info)
{
    return device_info_has_settings(info) && !device_info_is_bootloader(info);
}
