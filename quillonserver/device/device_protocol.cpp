// UDP device protocol: the packet type table, the receive handler that matches a datagram to its
// device, the builders of the common packet layouts and the send path on the device control socket.
#include "device.h"

#include "config.h"
#include "device_pending.h"
#include "ipv4.h"
#include "log.h"

#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

// Type numbers, as read from bytes 8 and 9 of a packet, with the names packet_type_name logs for
// them.
const enum_entry packet_type_names[] = {
    {1, "hello"},
    {2, "change source (deprecated)"},
    {3, "change name (deprecated)"},
    {4, "settings (deprecated)"},
    {5, "EDID, temperature, legacy registers"},
    {6, "register"},
    {7, "ask hello"},
    {8, "flash"},
    {9, "reset"},
    {10, "reset SFP"},
    {11, "RS-232 data"},
    {12, "RS-232 settings (deprecated)"},
    {13, "fallback"},
    {14, "send EDID to all TX"},
    {15, "ask about"},
    {16, "infrared data"},
    {17, "answer about"},
    {18, "ask settings"},
    {19, "write settings"},
    {20, "answer settings"},
    {21, "confirm settings"},
    {22, "TX settings"},
    {23, "ask multicast"},
    {24, "answer multicast"},
    {25, "MDIO"},
    {26, "LED"},
    {27, "test"},
    {28, "advertise multicast"},
    {29, "array"},
    {30, "audio hdmi information"},
    {31, "USB extender about"},
    {32, "GPIO"},
    {33, "audio iis information"},
    {34, "ask echo"},
    {35, "answer echo"},
    {36, "old I2C events (deprecated)"},
    {37, "CEC data"},
    {38, "CEC acknowledge"},
    {39, "I2C events"},
    {0, ""},
};

// When set, device_send_packet hands each packet to it and returns its result instead of writing
// to the socket.
int (*device_send_hook)(Device* device, packet* p) = NULL;

const char* packet_type_name(int type)
{
    const char* name = enum_name(type, packet_type_names);
    // Types missing from the table, such as the -1 used for packets too short to hold a type, are
    // logged as "unknown".
    return name != NULL ? name : "unknown";
}

// Types that get the register layout's minimum length in packet_minimum_length.
static int is_register_layout(int type)
{
    return type == PACKET_REGISTERS_LEGACY || type == PACKET_REGISTER || type == PACKET_FLASH ||
           type == PACKET_MDIO || type == PACKET_OVERLAY_DATA;
}

int32_t packet_minimum_length(const packet* p)
{
    // A packet shorter than the header has no readable type; returning the header size makes the
    // caller drop it, because its length is below that size.
    if (p->length < PACKET_HEADER_SIZE)
    {
        return PACKET_HEADER_SIZE;
    }
    const uint8_t* d = p->data;
    int type = le16(d + 8);
    if (is_register_layout(type))
    {
        // Register-layout packets hold three 32-bit words after the header, reaching byte 22. When
        // the first word, at byte 10, is 3, the packet must reach byte 38, because
        // device_of_packet then reads a device ID at byte 22.
        return p->length >= 14 && le32(d + 10) == 3 ? 38 : 22;
    }
    switch (type)
    {
    case PACKET_HELLO:
        return 26;
    case PACKET_ANSWER_SETTINGS:
    case PACKET_CONFIRM_SETTINGS:
    case PACKET_TX_SETTINGS:
        // The settings types need 18 bytes only when byte 10 holds 7, 8 or 9, and otherwise the
        // header alone is enough. Byte 10 is read only once the packet is longer than 10 bytes.
        return p->length > 10 && d[10] >= 7 && d[10] <= 9 ? 18 : PACKET_HEADER_SIZE;
    case PACKET_TEST:
        return 34;
    case PACKET_ARRAY:
        return 18;
    case PACKET_GPIO:
        // As with the register layout, a first payload word of 3 raises the minimum, here from 14
        // to 54 bytes.
        return p->length >= 14 && le32(d + 10) == 3 ? 54 : 14;
    case PACKET_ANSWER_ECHO:
        return 14;
    case PACKET_I2C_EVENTS:
        return 18;
    case PACKET_CEC_ACK:
        return 11;
    case PACKET_INFRARED_DATA:
        return 14;
    case PACKET_CEC_DATA:
        return 11;
    default:
        return PACKET_HEADER_SIZE;
    }
}

int device_address_move_allowed(uint32_t address)
{
    struct ifaddrs* list = NULL;
    // Without the interface list no move is allowed.
    if (getifaddrs(&list) < 0)
    {
        return 0;
    }
    int allowed = 0;
    for (struct ifaddrs* i = list; i != NULL && !allowed; i = i->ifa_next)
    {
        if (i->ifa_addr == NULL || i->ifa_netmask == NULL || i->ifa_addr->sa_family != AF_INET)
        {
            continue;
        }
        uint32_t local = ((const struct sockaddr_in*)i->ifa_addr)->sin_addr.s_addr;
        uint32_t mask = ((const struct sockaddr_in*)i->ifa_netmask)->sin_addr.s_addr;
        if (config_device_address != 0 && local != config_device_address)
        {
            continue;
        }
        allowed = (local & mask) == (address & mask);
    }
    freeifaddrs(list);
    return allowed;
}

// A device matched by its ID from another address moves there only inside the device network.
static int device_accepts_source(Device* device, const packet* p)
{
    uint32_t old_address = device->info.address;
    // An unchanged address, or a device that has no address yet (0), needs no check.
    if (old_address == p->source_address || old_address == 0)
    {
        return 1;
    }
    char id[13];
    char from[16];
    char to[16];
    device_id_text(device, id);
    ipv4_to_string(from, old_address);
    ipv4_to_string(to, p->source_address);
    // This function only logs the move; it does not store the new address.
    if (!device_address_move_allowed(p->source_address))
    {
        log_trace("Dropped '%s' (%d) packet for device %s from address %s outside the device network",
                  packet_type_name(le16(p->data + 8)), le16(p->data + 8), id, to);
        return 0;
    }
    log_message("Device %s moved from address %s to address %s", id, from, to);
    return 1;
}

// The device a datagram comes from; creates one for a new hello. *by_id tells how it was matched.
static Device* device_of_packet(packet* p, int* by_id)
{
    const uint8_t* d = p->data;
    int type = le16(d + 8);
    *by_id = 1;
    // *by_id stays 1 for every match made through an ID in the payload and is cleared only for the
    // fallback match by source address.
    if (type == PACKET_HELLO)
    {
        // A known device's hello always gets through; a new ID needs room in the database.
        Device* device = device_find_by_id(d + 10, DEVICE_KIND_ANY);
        // device_admit_new is consulted only for IDs not yet known; when it refuses, NULL comes
        // back and the handler logs the hello as coming from an unknown device.
        if (device == NULL && device_admit_new(d + 10, p->source_address))
        {
            device = device_create(d, d + 10);
        }
        return device;
    }
    // Only register packets whose first word is 3 carry a device ID, at byte 22;
    // packet_minimum_length has already required such packets to reach 38 bytes.
    if ((type == PACKET_REGISTERS_LEGACY || type == PACKET_REGISTER) && le32(d + 10) == 3)
    {
        return device_find_by_id(d + 22, DEVICE_KIND_ANY);
    }
    if (type == PACKET_ANSWER_SETTINGS || type == PACKET_CONFIRM_SETTINGS || type == PACKET_TX_SETTINGS)
    {
        const uint8_t* id = settings_payload_device_id(p);
        // When the settings payload yields no ID, the code falls through to the match by source
        // address below.
        if (id != NULL)
        {
            return device_find_by_id(id, DEVICE_KIND_ANY);
        }
    }
    else if (type == PACKET_TEST)
    {
        return device_find_by_id(d + 10, DEVICE_KIND_ANY);
    }
    *by_id = 0;
    return device_find_by_address(p->source_address, DEVICE_KIND_ANY);
}

void qlnt_rx_handler(connection* conn, packet* p)
{
    (void)conn;
    TRACE_ENTER();
    ASSERT_SOFT(p);
    // Empty datagrams and those of another protocol version are dropped without logging, before
    // anything else is read.
    if (p->length < 1 || p->data[0] != PACKET_PROTOCOL_VERSION)
    {
        TRACE_RETURN();
        return;
    }
    char from[16];
    ipv4_to_string(from, p->source_address);
    // The length is checked before any type-specific offset is read, so the offsets
    // device_of_packet reads lie inside the packet.
    int32_t minimum = packet_minimum_length(p);
    if (p->length < minimum)
    {
        int type = p->length >= PACKET_HEADER_SIZE ? le16(p->data + 8) : -1;
        log_trace("Dropped '%s' (%d) packet of %d bytes from address %s: shorter than %d bytes",
                  packet_type_name(type), type, (int)p->length, from, (int)minimum);
        TRACE_RETURN();
        return;
    }
    int type = le16(p->data + 8);
    int by_id = 0;
    Device* device = device_of_packet(p, &by_id);
    if (device == NULL)
    {
        log_trace("Received '%s' (%d) packet from unknown device at address %s", packet_type_name(type), type,
                  from);
        TRACE_RETURN();
        return;
    }
    // Hellos skip the address check, so a known device may reappear anywhere with a hello; other
    // ID-matched packets must pass device_accepts_source, while packets matched by address need no
    // check.
    if (by_id && type != PACKET_HELLO && !device_accepts_source(device, p))
    {
        TRACE_RETURN();
        return;
    }
    char id[13];
    char name[DEVICE_NAME_SIZE + 1];
    device_id_text(device, id);
    if (device_info_name(&device->info) != NULL)
    {
        log_trace("Received '%s' (%d) packet from device %s '%.20s' at address %s", packet_type_name(type),
                  type, id, device_info_name_text(&device->info, name), from);
    }
    else
    {
        log_trace("Received '%s' (%d) packet from device %s at address %s", packet_type_name(type), type, id,
                  from);
    }
    // The device record takes the packet in before request_update sees the same packet.
    device_update(device, p);
    request_update(device, p);
    TRACE_RETURN();
}

uint8_t* packet_write_header(uint8_t* buffer, int type)
{
    // The whole header is cleared, so every header byte other than the version and the type at
    // bytes 8-9 is zero; the return value is the payload start.
    memset(buffer, 0, PACKET_HEADER_SIZE);
    buffer[0] = PACKET_PROTOCOL_VERSION;
    put_le16(buffer + 8, (uint16_t)type);
    return buffer + PACKET_HEADER_SIZE;
}

static int operation_has_data(uint32_t operation)
{
    // Only operations 2 and 10 carry data after the three words; for the others any data passed in
    // is ignored.
    return operation == 2 || operation == 10;
}

packet* Create_Ethernet_packet_register(int type, uint32_t operation, uint32_t start, uint32_t end,
                                        const uint8_t* data, int32_t length)
{
    TRACE_ENTER();
    // E.g. operation 2 with 8 data bytes gives a 30-byte packet, while operation 1 always gives 22
    // bytes.
    int32_t extra = operation_has_data(operation) && data != NULL && length > 0 ? length : 0;
    packet* packet_p = packet_create(NULL, 22 + extra);
    ASSERT_SOFT(packet_p, NULL);
    uint8_t* payload = packet_write_header(packet_p->data, type);
    put_le32(payload, operation);
    put_le32(payload + 4, start);
    put_le32(payload + 8, end);
    if (extra > 0)
    {
        memcpy(payload + 12, data, (size_t)extra);
    }
    TRACE_RETURN();
    return packet_p;
}

int32_t flash_words_pad_reverse(uint8_t* data, int32_t length)
{
    // Rounds up to whole 32-bit words, fills the gap with 0xFF and reverses the bytes within each
    // word; data must have room for the padded length. E.g. bytes 01 02 03 04 05 become 04 03 02
    // 01 FF FF FF 05, and 8 is returned.
    int32_t padded = (length + 3) & ~3;
    memset(data + length, 0xFF, (size_t)(padded - length));
    for (int32_t i = 0; i < padded; i += 4)
    {
        uint8_t a = data[i], b = data[i + 1];
        data[i] = data[i + 3];
        data[i + 1] = data[i + 2];
        data[i + 2] = b;
        data[i + 3] = a;
    }
    return padded;
}

packet* Create_Ethernet_packet_rs232(int uart, const uint8_t* data, int32_t length)
{
    // Only UARTs 0 to 3 are accepted; each is reached on its own port, RS232_UDP_FIRST_PORT plus
    // its number.
    if (length < 0 || uart < 0 || uart > 3)
    {
        return NULL;
    }
    packet* p = packet_create(NULL, PACKET_HEADER_SIZE + length);
    if (p == NULL)
    {
        return NULL;
    }
    uint8_t* payload = packet_write_header(p->data, PACKET_RS232_DATA);
    if (length > 0)
    {
        memcpy(payload, data, (size_t)length);
    }
    p->peer_port = (uint16_t)(RS232_UDP_FIRST_PORT + uart);
    return p;
}

packet* Create_Ethernet_packet_array(uint32_t selector, uint32_t operation, const uint8_t* data,
                                     int32_t length)
{
    // The length word at payload byte 8 is written even for operations that carry no data; data,
    // when present, starts at payload byte 16, so the packet is 26 bytes plus the data.
    int32_t extra = operation_has_data(operation) && length > 0 ? length : 0;
    packet* p = packet_create(NULL, 26 + extra);
    if (p == NULL)
    {
        return NULL;
    }
    uint8_t* payload = packet_write_header(p->data, PACKET_ARRAY);
    put_le32(payload, operation);
    put_le32(payload + 4, selector);
    put_le32(payload + 8, (uint32_t)(length > 0 ? length : 0));
    if (extra > 0 && data != NULL)
    {
        memcpy(payload + 16, data, (size_t)extra);
    }
    return p;
}

packet* Create_Ethernet_packet_test(uint32_t first, uint32_t second)
{
    // The header plus the two 32-bit words.
    packet* p = packet_create(NULL, 18);
    if (p == NULL)
    {
        return NULL;
    }
    uint8_t* payload = packet_write_header(p->data, PACKET_TEST);
    put_le32(payload, first);
    put_le32(payload + 4, second);
    return p;
}

// The UDP socket bound to the device control port.
static int device_control_socket(void)
{
    obj_list_iter iter;
    // Picks the first connection on the device control port that uses qlnt_rx_handler and has a
    // descriptor; with none, -1 makes sendto fail and device_send_packet return 1.
    for (void* item = obj_list_iter_begin(&connection_list, &iter); item != NULL;
         item = obj_list_iter_next(&iter))
    {
        connection* conn = (connection*)item;
        if (conn->port == DEVICE_CONTROL_UDP_PORT && conn->data_handler == qlnt_rx_handler && conn->fd >= 0)
        {
            return conn->fd;
        }
    }
    return -1;
}

int device_send_packet(Device* device, packet* p)
{
    TRACE_ENTER();
    p->source_address = device->info.address;
    // Packets shorter than the header are logged with type 0.
    int type = p->length >= PACKET_HEADER_SIZE ? le16(p->data + 8) : 0;
    char id[13];
    char name[DEVICE_NAME_SIZE + 1];
    char to[16];
    device_id_text(device, id);
    ipv4_to_string(to, device->info.address);
    if (device_info_name(&device->info) != NULL)
    {
        log_trace("Sending '%s' packet to device %s '%.20s' at address %s", packet_type_name(type), id,
                  device_info_name_text(&device->info, name), to);
    }
    else
    {
        log_trace("Sending '%s' packet to device %s at address %s", packet_type_name(type), id, to);
    }
    log_trace("Sending UDP packet...");
    // Returns 0 on success and 1 when sendto fails or sends fewer bytes; either way the caller
    // keeps its reference to p.
    if (device_send_hook != NULL)
    {
        int result = device_send_hook(device, p);
        TRACE_RETURN();
        return result;
    }
    struct sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = device->info.address;
    // The port comes from the packet, so an RS-232 packet goes to its UART's port.
    destination.sin_port = htons(p->peer_port);
    ssize_t sent = sendto(device_control_socket(), p->data, (size_t)p->length, 0,
                          (struct sockaddr*)&destination, sizeof destination);
    if (sent < 0)
    {
        log_error("sendto() returned error when sending UDP packet: %s", strerror(errno));
        TRACE_RETURN();
        return 1;
    }
    if (sent != p->length)
    {
        log_error("Not all UDP packet bytes were sent");
        TRACE_RETURN();
        return 1;
    }
    log_trace("Done sending UDP packet");
    TRACE_RETURN();
    return 0;
}

void send_ask(Device* device, int type)
{
    TRACE_ENTER();
    // An ask packet is the bare header of the given type; its reference is dropped right after
    // sending, whatever the result.
    packet* p = packet_create(NULL, PACKET_HEADER_SIZE);
    if (p != NULL)
    {
        packet_write_header(p->data, type);
        device_send_packet(device, p);
        packet_unref(p);
    }
    TRACE_RETURN();
}

static void send_register_read(Device* device, uint32_t start, uint32_t end)
{
    // Operation 1 with no data, so a 22-byte request for the registers from start to end.
    packet* packet_p = Create_Ethernet_packet_register(PACKET_REGISTERS_LEGACY, 1, start, end, NULL, 0);
    if (packet_p == NULL)
    {
        log_assert_failed(__func__, "packet_p");
        return;
    }
    device_send_packet(device, packet_p);
    packet_unref(packet_p);
}

void send_ask_edid(Device* device, int number)
{
    TRACE_ENTER();
    // Number 1 selects the EDID1 range; every other number reads EDID0.
    if (number == 1)
    {
        send_register_read(device, REG_EDID1_FIRST, REG_EDID1_LAST);
    }
    else
    {
        send_register_read(device, REG_EDID0_FIRST, REG_EDID0_LAST);
    }
    TRACE_RETURN();
}

void send_ask_temperature(Device* device)
{
    TRACE_ENTER();
    send_register_read(device, REG_TEMPERATURE_FIRST, REG_TEMPERATURE_LAST);
    TRACE_RETURN();
}

void send_ask_gpio(Device* device)
{
    TRACE_ENTER();
    // A 38-byte packet with 1 as its first payload word.
    packet* p = packet_create(NULL, 38);
    if (p != NULL)
    {
        put_le32(packet_write_header(p->data, PACKET_GPIO), 1);
        device_send_packet(device, p);
        packet_unref(p);
    }
    TRACE_RETURN();
}
