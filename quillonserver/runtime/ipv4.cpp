// IPv4 address helpers.
#include "ipv4.h"

#include <arpa/inet.h>
#include <stdio.h>

uint32_t ipv4_make(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Each part is cut to its low 8 bits before shifting, so ipv4_make(10, 0, 0, 1) builds the
    // host value 0x0A000001 and returns it in network order.
    return htonl(((a & 0xff) << 24) | ((b & 0xff) << 16) | ((c & 0xff) << 8) | (d & 0xff));
}

int ipv4_in_range(uint32_t address, uint32_t low, uint32_t high)
{
    // The comparison is done in host order, because the network-order integer does not sort by
    // address on little-endian hosts.
    uint32_t h = ntohl(address);
    return ntohl(low) <= h && h <= ntohl(high);
}

int ipv4_less(uint32_t a, uint32_t b)
{
    return ntohl(a) < ntohl(b);
}

uint32_t ipv4_add(uint32_t address, int32_t n)
{
    return htonl(ntohl(address) + (uint32_t)n);
}

int32_t ipv4_distance(uint32_t a, uint32_t b)
{
    return (int32_t)(ntohl(b) - ntohl(a));
}

static uint32_t ipv4_first_octet(uint32_t address)
{
    return ntohl(address) >> 24;
}

int ipv4_is_multicast(uint32_t address)
{
    uint32_t first = ipv4_first_octet(address);
    return first >= 224 && first <= 239;
}

int ipv4_is_loopback(uint32_t address)
{
    return ipv4_first_octet(address) == 127;
}

int ipv4_is_zero_network(uint32_t address)
{
    return ipv4_first_octet(address) == 0;
}

int ipv4_is_local_control_block(uint32_t address)
{
    return (ntohl(address) >> 8) == 0xE00000u; // 224.0.0.x
}

int ipv4_is_internetwork_control_block(uint32_t address)
{
    return (ntohl(address) >> 8) == 0xE00001u; // 224.0.1.x
}

int ipv4_is_subnet_broadcast(uint32_t address, uint32_t mask)
{
    return (address | mask) == 0xFFFFFFFFu;
}

int ipv4_is_valid_netmask(uint32_t mask)
{
    uint32_t m = ntohl(mask);
    // Rejects an all-ones mask and any mask whose top four bits are not all set, that is, prefixes
    // shorter than /4.
    if (m == 0xFFFFFFFFu || (m >> 28) != 0xF)
    {
        return 0;
    }
    uint32_t host = ~m;
    return (host & (host + 1)) == 0; // the host part is a run of ones from the bottom
}

const char* ipv4_reserved_name(uint32_t address)
{
    // The checks run in this order and the first match decides the name.
    if (ipv4_is_loopback(address))
    {
        return "loopback address - RFC 5735 section 3";
    }
    if (ipv4_is_zero_network(address))
    {
        return "0.x.x.x - RFC 1122 section 3.2.1.3(b)";
    }
    if (ipv4_is_local_control_block(address))
    {
        return "Local Network Control Block - RFC 5771 section 4";
    }
    if (ipv4_is_internetwork_control_block(address))
    {
        return "Internetwork Network Control Block - RFC 5771 section 5";
    }
    return NULL;
}

char* ipv4_to_string(char* buffer, uint32_t address)
{
    uint32_t h = ntohl(address);
    snprintf(buffer, 16, "%u.%u.%u.%u", h >> 24, (h >> 16) & 0xff, (h >> 8) & 0xff, h & 0xff);
    return buffer;
}
