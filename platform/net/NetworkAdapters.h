// Local IPv4 adapters, in place of the adapter list of the IP helper interface.
#pragma once

#include <string>
#include <vector>

namespace kestro::platform {

struct NetworkAdapter {
    std::string name;        // interface name
    std::string address;     // first IPv4 address, dotted
    std::string mask;        // its mask, dotted
    std::string broadcast;   // directed broadcast (address | ~mask), dotted
    std::string lastAddress; // the interface's last IPv4 address (the same as address when it has one)
    unsigned index = 0;      // interface index; the list is ordered by it
};

// IPv4 interfaces that are up, loopback left out, one entry per interface (its first address),
// ordered by interface index.
std::vector<NetworkAdapter> ListNetworkAdapters();

// Every IPv4 address of the interfaces that are up, dotted: the other interfaces' addresses
// in interface-index order first, loopback addresses last.
std::vector<std::string> ListLocalIpv4Addresses();

} // namespace kestro::platform
