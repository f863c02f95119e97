// Hand-built device datagrams and settings payloads for the device control unit tests, and a fresh
// device database with captured sends per test.
#ifndef QUILLON_TESTS_DEVICE_FIXTURES_H
#define QUILLON_TESTS_DEVICE_FIXTURES_H

#include "device.h"
#include "event.h"
#include "request.h"
#include "ipv4.h"
#include "log.h"
#include "config.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline const uint8_t kTxId[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
inline const uint8_t kRxId[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

inline uint32_t Ip(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

inline Bytes Header(int type)
{
    Bytes b(10, 0);
    b[0] = 7;
    put_le16(b.data() + 8, (uint16_t)type);
    return b;
}

inline Bytes Packet(int type, const Bytes& payload)
{
    Bytes b = Header(type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A received packet object (caller releases it).
inline packet* Received(const Bytes& bytes, const char* from = "127.0.0.5")
{
    packet* p = packet_create(bytes.data(), (int32_t)bytes.size());
    p->source_address = Ip(from);
    p->local_port = 6969;
    return p;
}

inline Bytes Hello(const uint8_t* id, uint8_t role, uint8_t type = 0, uint8_t build = 0, uint8_t major = 3,
                   uint8_t minor = 5, uint8_t patch = 2)
{
    Bytes b = Header(1);
    b[2] = major;
    b[3] = minor;
    b[4] = patch;
    b.insert(b.end(), id, id + 6);
    b.push_back(role);
    b.push_back(type);
    b.push_back(build);
    b.resize(26, 0);
    return b;
}

// A version 7/8 header (296 bytes for 8, 272 or more for 7) with the ID and name.
inline Bytes SettingsV78(int version, size_t length, const uint8_t* id, const char* name = "DEV")
{
    Bytes s(length < 296 ? 296 : length, 0);
    s[0] = (uint8_t)version;
    memcpy(&s[2], id, 6);
    memcpy(&s[32], name, strnlen(name, 20));
    s.resize(length);
    return s;
}

inline Bytes SettingsV9(const uint8_t* id, const char* name = "DEV9")
{
    Bytes s(44, 0);
    s[0] = 9;
    memcpy(&s[2], id, 6);
    memcpy(&s[24], name, strnlen(name, 20));
    return s;
}

inline void AddBlock(Bytes& s, int type, int count, int size, const Bytes& elements = {})
{
    size_t at = s.size();
    s.resize(at + 4, 0);
    s[at] = (uint8_t)type;
    s[at + 1] = (uint8_t)count;
    put_le16(&s[at + 2], (uint16_t)size);
    Bytes e = elements;
    e.resize((size_t)count * size, 0);
    s.insert(s.end(), e.begin(), e.end());
}

// An about payload with hardware bits, feature word and security chip ID.
inline Bytes About(std::initializer_list<int> hardware, uint32_t features, uint8_t chip = 1)
{
    Bytes a(258, 0);
    for (int bit : hardware)
    {
        a[16 + bit / 8] |= (uint8_t)(1u << (bit % 8));
    }
    put_le32(&a[115], features);
    a[119] = chip;
    return a;
}

// Sends captured by the test seam.
struct Sent
{
    Device* device;
    Bytes bytes;
    uint16_t port;
    uint32_t address;
};
inline std::vector<Sent>& SentPackets()
{
    static std::vector<Sent> sent;
    return sent;
}
inline int CaptureSend(Device* device, packet* p)
{
    SentPackets().push_back({device, Bytes(p->data, p->data + p->length), p->peer_port, p->source_address});
    return 0;
}

// A fresh database, sends captured, logs to standard output at the given level.
class DeviceDb : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        event_queue_reset();
        device_list_create("Device_List");
        device_send_hook = CaptureSend;
        SentPackets().clear();
        config_stdout_log_level = LOG_LEVEL_NONE;
        config_stderr_log_level = LOG_LEVEL_NONE;
        config_device_address = Ip("127.0.0.1");
    }
    void TearDown() override
    {
        // Requests and events hold device references: end them before the records go.
        for (List_Node* node = List_first(Device_List); node != nullptr; node = node->next)
        {
            device_requests_fail((Device*)node->data, DEVICE_ERROR_DISCONNECTED);
        }
        request_release_completed();
        event_queue_reset();
        device_list_destroy();
        device_send_hook = nullptr;
        config_stdout_log_level = LOG_LEVEL_NONE;
        config_stderr_log_level = LOG_LEVEL_MESSAGE;
        config_device_address = 0;
    }
    // Runs the function with log lines up to the level captured from standard output.
    template <typename F> std::string Logged(int level, F f)
    {
        config_stdout_log_level = level;
        ::testing::internal::CaptureStdout();
        f();
        std::string out = ::testing::internal::GetCapturedStdout();
        config_stdout_log_level = LOG_LEVEL_NONE;
        return out;
    }
    static void Rx(const Bytes& bytes, const char* from = "127.0.0.5")
    {
        packet* p = Received(bytes, from);
        qlnt_rx_handler(nullptr, p);
        packet_unref(p);
    }
};

inline bool HasText(const std::string& log, const std::string& text)
{
    return log.find(text) != std::string::npos;
}

#endif
