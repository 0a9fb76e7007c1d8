/*
 * Walks the system's interface list with getifaddrs and turns the IPv4 entries of interfaces that
 * are up into dotted text. The list has one entry per address, so one interface can turn up
 * several times: ListNetworkAdapters folds those into one record, while ListLocalIpv4Addresses
 * keeps each address. Both give an empty result when the list can't be read, and both free it
 * before they sort. They share no state.
 */
#include "NetworkAdapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace kestro::platform {

namespace {
std::string Dotted(in_addr_t networkOrder)
{
    in_addr a {};
    a.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}
} // namespace

std::vector<NetworkAdapter> ListNetworkAdapters()
{
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return adapters;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family is
        // read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_netmask == nullptr)
            continue;
        if ((a->ifa_flags & IFF_LOOPBACK) != 0 || (a->ifa_flags & IFF_UP) == 0)
            continue;
        const std::string name = a->ifa_name;
        const in_addr_t address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        const auto known = std::find_if(adapters.begin(), adapters.end(), [&](const NetworkAdapter& n) { return n.name == name; });
        // A further address of a known interface changes lastAddress alone; address, mask and
        // broadcast stay those of the first entry.
        if (known != adapters.end()) {
            known->lastAddress = Dotted(address);
            continue;
        }
        const in_addr_t mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        NetworkAdapter adapter;
        adapter.name = name;
        adapter.address = Dotted(address);
        adapter.mask = Dotted(mask);
        // The operation is bitwise, so it works in network order too: a last octet of 20 under a
        // mask octet of 240 gives 20 | 15 = 31.
        adapter.broadcast = Dotted(address | ~mask);
        adapter.lastAddress = adapter.address;
        adapter.index = if_nametoindex(a->ifa_name);
        adapters.push_back(adapter);
    }
    freeifaddrs(list);
    std::sort(adapters.begin(), adapters.end(), [](const NetworkAdapter& x, const NetworkAdapter& y) { return x.index < y.index; });
    return adapters;
}

std::vector<std::string> ListLocalIpv4Addresses()
{
    struct Entry {
        bool loopback;
        unsigned index;
        // Place among the collected entries; it breaks ties between addresses of one interface,
        // because std::sort doesn't keep equal elements in order.
        size_t order;
        std::string address;
    };
    std::vector<Entry> entries;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_UP) == 0)
            continue;
        const in_addr_t address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        entries.push_back({(a->ifa_flags & IFF_LOOPBACK) != 0, if_nametoindex(a->ifa_name), entries.size(), Dotted(address)});
    }
    freeifaddrs(list);
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        if (x.loopback != y.loopback)
            return !x.loopback;
        if (x.index != y.index)
            return x.index < y.index;
        return x.order < y.order;
    });
    std::vector<std::string> addresses;
    for (const Entry& e : entries)
        addresses.push_back(e.address);
    return addresses;
}

} // namespace kestro::platform
