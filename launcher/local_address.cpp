/*
 * Collects the IPv4 addresses of the network interfaces that are up and labels them by range and
 * interface name. local_addresses walks the list from getifaddrs and passes each address to add,
 * which drops loopback, link-local, container and virtual machine ones, and finally has sort put
 * them in order. Nothing is kept between calls, and a failing getifaddrs gives an empty list.
 */
#include "launcher/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace launcher {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Compares the exact texts that add assigns, so a label changed there must change here too.
// Addresses without a label come last.
int Rank(const std::string& label) {
  if (label == "home network") return 0;
  if (label == "Tailscale") return 1;
  if (label == "VPN") return 2;
  return 3;
}

}  // namespace

namespace local_address_detail {

void add(std::vector<LocalAddress>& list, uint32_t address, const std::string& name) {
  const unsigned a = address >> 24, b = (address >> 16) & 255, c = (address >> 8) & 255,
                 d = address & 255;
  if (a == 127 || (a == 169 && b == 254) || address == 0) return;
  std::string label;
  if (a == 100 && (b >> 6) == 1) {
    const bool tailscale = name.find("tailscale") != std::string::npos ||
                           StartsWith(name, "utun") || name.find("Tailscale") != std::string::npos;
    label = tailscale ? "Tailscale" : "VPN";
  } else if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) {
    label = "home network";
  }
  // Container and virtual machine networks.
  for (const char* prefix : {"bridge", "docker", "br-", "veth", "virbr", "vmnet", "vboxnet",
                             "vEthernet", "VirtualBox", "VMware", "Hyper-V"}) {
    if (StartsWith(name, prefix)) return;
  }
  std::string text = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
                     std::to_string(d);
  for (const LocalAddress& e : list) {
    if (e.address == text) return;
  }
  list.push_back({std::move(text), std::move(label)});
}

void sort(std::vector<LocalAddress>& list) {
  std::stable_sort(list.begin(), list.end(), [](const LocalAddress& x, const LocalAddress& y) {
    return Rank(x.label) < Rank(y.label);
  });
}

}  // namespace local_address_detail

std::vector<LocalAddress> local_addresses() {
  std::vector<LocalAddress> list;
  ifaddrs* entries = nullptr;
  if (::getifaddrs(&entries) != 0) return list;
  for (const ifaddrs* e = entries; e != nullptr; e = e->ifa_next) {
    if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET) continue;
    if ((e->ifa_flags & IFF_UP) == 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(e->ifa_addr);
    // The socket address is in network byte order, while add takes its octets out by shifting a
    // host number.
    local_address_detail::add(list, ntohl(in->sin_addr.s_addr),
                              e->ifa_name != nullptr ? e->ifa_name : "");
  }
  ::freeifaddrs(entries);
  local_address_detail::sort(list);
  return list;
}

}  // namespace launcher
