#pragma once
// This machine's IPv4 addresses that another player could join at, best first.

#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

struct LocalAddress {
  std::string address;  // dotted decimal
  std::string label;    // "home network", "Tailscale", "VPN" or empty
};

std::vector<LocalAddress> local_addresses();

namespace local_address_detail {
// Classifies `address` (first octet in the top byte) on interface `interface_name` and appends
// it unless it is skipped or already listed. Exposed for the tests.
void add(std::vector<LocalAddress>& list, uint32_t address, const std::string& interface_name);
// Best first; entries of one kind keep their order.
void sort(std::vector<LocalAddress>& list);
}  // namespace local_address_detail

}  // namespace launcher
