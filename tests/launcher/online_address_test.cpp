// This machine's addresses as offered to another player: which are listed, with which label,
// in which order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/local_address.h"

namespace {

using launcher::LocalAddress;

uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(LocalAddress, LabelsAndSkips) {
  const struct {
    uint32_t address;
    const char* interface_name;
    bool listed;
    const char* label;
  } cases[] = {
      {Ip(127, 0, 0, 1), "lo", false, ""},
      {Ip(169, 254, 3, 4), "eth0", false, ""},
      {0, "eth0", false, ""},
      {Ip(100, 100, 1, 1), "tailscale0", true, "Tailscale"},
      {Ip(100, 100, 1, 1), "utun4", true, "Tailscale"},
      {Ip(100, 64, 0, 1), "MyTailscale", true, "Tailscale"},
      {Ip(100, 100, 1, 1), "wg0", true, "VPN"},
      {Ip(100, 127, 255, 255), "", true, "VPN"},
      {Ip(100, 128, 0, 1), "tailscale0", true, ""},
      {Ip(100, 63, 0, 1), "tailscale0", true, ""},
      {Ip(172, 16, 0, 5), "eth0", true, "home network"},
      {Ip(172, 31, 255, 1), "eth0", true, "home network"},
      {Ip(172, 15, 0, 1), "eth0", true, ""},
      {Ip(172, 32, 0, 1), "eth0", true, ""},
      {Ip(192, 168, 1, 20), "wlan0", true, "home network"},
      {Ip(192, 169, 0, 1), "wlan0", true, ""},
      {Ip(10, 0, 0, 7), "eth0", true, "home network"},
      {Ip(10, 0, 0, 7), "docker0", false, ""},
      {Ip(8, 8, 8, 8), "br-1a2b", false, ""},
      {Ip(192, 168, 9, 9), "veth9", false, ""},
      {Ip(192, 168, 9, 9), "virbr0", false, ""},
      {Ip(192, 168, 9, 9), "Hyper-V", false, ""},
      {Ip(192, 168, 9, 9), "xdocker", true, "home network"},  // prefixes only
      {Ip(192, 168, 9, 9), "Docker0", true, "home network"},  // case counts
  };
  for (const auto& c : cases) {
    std::vector<LocalAddress> list;
    launcher::local_address_detail::add(list, c.address, c.interface_name);
    // Fatal, because list[0] is read below and a skipped address leaves the list empty.
    ASSERT_EQ(list.size(), c.listed ? 1u : 0u) << c.address << " on " << c.interface_name;
    if (c.listed) {
      EXPECT_EQ(list[0].label, c.label) << c.address << " on " << c.interface_name;
    }
  }
}

TEST(LocalAddress, DottedOnceAndBestFirst) {
  std::vector<LocalAddress> list;
  launcher::local_address_detail::add(list, Ip(203, 0, 113, 5), "eth0");
  launcher::local_address_detail::add(list, Ip(100, 70, 0, 1), "wg0");
  launcher::local_address_detail::add(list, Ip(192, 168, 0, 10), "eth1");
  launcher::local_address_detail::add(list, Ip(100, 70, 0, 1), "tailscale0");  // already listed
  launcher::local_address_detail::add(list, Ip(10, 0, 0, 1), "eth2");
  launcher::local_address_detail::add(list, Ip(100, 80, 0, 2), "tailscale0");
  launcher::local_address_detail::sort(list);
  std::vector<std::string> got;
  for (const LocalAddress& e : list) got.push_back(e.address + " " + e.label);
  EXPECT_EQ(got,
            (std::vector<std::string>{"192.168.0.10 home network", "10.0.0.1 home network",
                                      "100.80.0.2 Tailscale", "100.70.0.1 VPN", "203.0.113.5 "}));
}

// Runs on the real interfaces, so it checks only what holds on any machine; an empty list passes.
TEST(LocalAddress, ThisMachineListsNoLoopback) {
  for (const LocalAddress& e : launcher::local_addresses()) {
    // With position 0, rfind tries only the start of the text, so this is a prefix test.
    EXPECT_NE(e.address.rfind("127.", 0), 0u) << e.address;
    EXPECT_EQ(std::count(e.address.begin(), e.address.end(), '.'), 3) << e.address;
  }
}

}  // namespace
