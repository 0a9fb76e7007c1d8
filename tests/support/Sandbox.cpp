/*
 * Compares the interface names that getifaddrs reports with a fixed set. The first name outside
 * it, or a failure to get the list, counts as being outside, and RequireSandbox then ends the
 * process with status 2.
 */
#include "Sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <set>

namespace kestro::test {

bool InsideSandbox(std::string* why)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        if (why)
            *why = "getifaddrs failed";
        return false;
    }
    static const std::set<std::string> allowed = { "lo", "kv0", "kv1" };
    bool inside = true;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (allowed.count(a->ifa_name) == 0) {
            inside = false;
            if (why)
                *why = std::string("interface ") + a->ifa_name + " is not part of the sandbox";
            // Leaves only the loop, not the function, so that the list is still freed below.
            break;
        }
    }
    freeifaddrs(list);
    return inside;
}

void RequireSandbox()
{
    std::string why;
    if (InsideSandbox(&why))
        return;
    std::fprintf(stderr,
                 "refusing to run outside the test sandbox (%s).\n"
                 "Run tests through tools/sandbox.sh, e.g. tools/sandbox.sh ctest --test-dir build/default\n",
                 why.c_str());
    std::exit(2);
}

} // namespace kestro::test
