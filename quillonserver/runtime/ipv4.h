// IPv4 addresses as u32 values in network byte order: construction, order and arithmetic on the
// host-order value, classification and dotted-decimal text.
#ifndef QUILLON_IPV4_H
#define QUILLON_IPV4_H

#include <stdint.h>

// 127.0.0.1 in network byte order, usable in static initialisers.
#define IPV4_LOOPBACK ((uint32_t)(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0x0100007Fu : 0x7F000001u))

uint32_t ipv4_make(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
int ipv4_in_range(uint32_t address, uint32_t low, uint32_t high);
int ipv4_less(uint32_t a, uint32_t b);
uint32_t ipv4_add(uint32_t address, int32_t n);
// b - a: the number of addresses from a to b.
int32_t ipv4_distance(uint32_t a, uint32_t b);
int ipv4_is_multicast(uint32_t address);
int ipv4_is_loopback(uint32_t address);
int ipv4_is_zero_network(uint32_t address);
int ipv4_is_local_control_block(uint32_t address);
int ipv4_is_internetwork_control_block(uint32_t address);
int ipv4_is_subnet_broadcast(uint32_t address, uint32_t mask);
int ipv4_is_valid_netmask(uint32_t mask);
// Why an address is reserved, or NULL.
const char* ipv4_reserved_name(uint32_t address);
// Dotted decimal into a buffer of at least 16 bytes; returns the buffer.
char* ipv4_to_string(char* buffer, uint32_t address);

#endif
