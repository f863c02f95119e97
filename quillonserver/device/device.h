// Device database and UDP device protocol: one reference-counted record per chip-family device heard
// on the device network, the lookups that select devices, the packet type table, the receive handler,
// the packet builders and the send path.
#ifndef QUILLON_DEVICE_H
#define QUILLON_DEVICE_H

#include "clock.h"
#include "connection.h"
#include "device_control.h"
#include "device_info.h"
#include "enum_table.h"
#include "list.h"
#include "obj_list.h"

#define DEVICE_FLAG_UPDATING 0x1u
#define DEVICE_FLAG_UNRESPONSIVE 0x2u
#define DEVICE_I2C_SEEN 12
#define DEVICE_RS232_SLOTS 8

// Packet types.
#define PACKET_HELLO 1
#define PACKET_REGISTERS_LEGACY 5
#define PACKET_REGISTER 6
#define PACKET_ASK_HELLO 7
#define PACKET_FLASH 8
#define PACKET_RS232_DATA 11
#define PACKET_ASK_ABOUT 15
#define PACKET_INFRARED_DATA 16
#define PACKET_ANSWER_ABOUT 17
#define PACKET_ASK_SETTINGS 18
#define PACKET_WRITE_SETTINGS 19
#define PACKET_ANSWER_SETTINGS 20
#define PACKET_CONFIRM_SETTINGS 21
#define PACKET_TX_SETTINGS 22
#define PACKET_MDIO 25
#define PACKET_TEST 27
#define PACKET_ARRAY 29
#define PACKET_GPIO 32
#define PACKET_ASK_ECHO 34
#define PACKET_ANSWER_ECHO 35
#define PACKET_CEC_DATA 37
#define PACKET_CEC_ACK 38
#define PACKET_I2C_EVENTS 39
#define PACKET_OVERLAY_DATA 42

#define PACKET_HEADER_SIZE 10
#define PACKET_PROTOCOL_VERSION 7
#define DEVICE_CONTROL_UDP_PORT 6969
#define RS232_UDP_FIRST_PORT 10001

struct device_request;

struct rs232_slot
{
    uint8_t remaining; // bit 7: hold for one tick
    uint8_t uart;
};

struct Device
{
    int32_t ref_cnt;
    uint32_t flags;
    uint32_t i2c_last_sequence;
    timestamp i2c_time;
    uint8_t i2c_seen[DEVICE_I2C_SEEN];
    device_info info;
    rs232_slot rs232[DEVICE_RS232_SLOTS];
    device_request* running;
    obj_list requests; // waiting device requests, FIFO
    // Index of the database: creation order, the address the record is filed under and the chains
    // of the ID and address buckets.
    uint32_t serial;
    uint32_t indexed_address;
    Device* next_by_id;
    Device* next_by_address;
    // Room in a full table: whether the device ever sent more than hellos, when its record was made,
    // the queue of records still waiting for a first answer, and whether the record left the table
    // (it is then freed with its last reference).
    uint8_t answered;
    uint8_t dropped;
    timestamp created;
    Device* next_unanswered;
};

// One entry of the stream address check.
struct stream_address_entry
{
    uint32_t address;
    int type;
    int index;
    int state;
};
#define STREAM_ADDRESS_ENTRIES 20

extern List* Device_List;
extern const enum_entry packet_type_names[];

// Database.
// Releases every record and the list (tests; otherwise a record leaves only to make room).
void device_list_destroy(void);
void Device_free(void* data_p);
void* Device_copy(void* data_p);
char* Device_describe(void* data_p);
Device* device_create(const uint8_t* hello_header, const uint8_t* identity);
// Whether a hello of a new device ID may create a record: the records stay within max_devices. In a
// full table the new ID takes the place of the oldest record that never answered (see device.cpp).
// A refusal is logged at WARNING at most once a minute, with the count of refused IDs.
int device_admit_new(const uint8_t* id, uint32_t address);
// Records in the database.
uint32_t device_count(void);
Device* device_find_by_address(uint32_t address, int kind);
List* device_get_selected(const device_target* target);
int device_is_transmitter(const device_target* target);
int device_is_receiver(const device_target* target);
int device_target_is_group(const device_target* target);
int device_kind_is_single(int kind);
int colorimetry_from_index(int index);
void device_update(Device* device, packet* p);
// Collects the stream address entries; returns their count.
int device_stream_addresses(const Device* device, stream_address_entry* entries);
void device_check_stream_addresses(Device* device);
// The 12 lower-case hex digits of the ID into a 13-byte buffer.
char* device_id_text(const Device* device, char* buffer);

// Protocol.
const char* packet_type_name(int type);
// Smallest length of a received datagram of the type (by its operation or version where it matters).
int32_t packet_minimum_length(const packet* p);
uint8_t* packet_write_header(uint8_t* buffer, int type);
packet* Create_Ethernet_packet_register(int type, uint32_t operation, uint32_t start, uint32_t end,
                                        const uint8_t* data, int32_t length);
// Pads flash data (length >= 0) with 0xFF to whole words and reverses the bytes of each word, the order
// flash writes carry; returns the padded length.
int32_t flash_words_pad_reverse(uint8_t* data, int32_t length);
packet* Create_Ethernet_packet_rs232(int uart, const uint8_t* data, int32_t length);
packet* Create_Ethernet_packet_array(uint32_t selector, uint32_t operation, const uint8_t* data,
                                     int32_t length);
packet* Create_Ethernet_packet_test(uint32_t first, uint32_t second);
int device_send_packet(Device* device, packet* p);
void send_ask(Device* device, int type);
void send_ask_edid(Device* device, int number);
void send_ask_temperature(Device* device);
void send_ask_gpio(Device* device);
// Whether a device matched by its ID may move to the address: it lies in a subnet of the interface that
// holds the configured device address (any interface while that is 0.0.0.0).
int device_address_move_allowed(uint32_t address);

// Test seam: when set, device_send_packet hands the packet (destination filled in) to the hook and
// returns its result instead of sending.
extern int (*device_send_hook)(Device* device, packet* p);

#endif
