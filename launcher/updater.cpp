// The updater object, its worker, SHA-256 and the release check.

#include "launcher/updater.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "launcher/game_process.h"
#include "launcher/json.h"

namespace fs = std::filesystem;

namespace launcher {

namespace {

// Incremental SHA-256: any number of add calls, then hex once. Since hex pads the message in
// place, an object serves one digest.
struct Sha256 {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block[64] = {};
  // Bytes waiting in block. Between calls to add it stays below 64, because a full block is
  // compressed at once.
  size_t used = 0;
  uint64_t length = 0;

  // n must be 1 to 31: a shift by 32 bits would be undefined.
  static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  // Mixes one 64-byte block into h. p must have 64 readable bytes.
  void compress(const uint8_t* p) {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t w[64];
    // Words are read big-endian whatever the machine's byte order: 61 62 63 80 becomes 0x61626380.
    // The casts come first so that no shift reaches the sign bit of an int.
    for (int i = 0; i < 16; ++i) {
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
             uint32_t(p[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The block's result is added to the earlier state, not stored over it, which chains the
    // blocks together.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }

  // Takes input in pieces of any size. With used at 60 and n at 10, the first pass copies 4 bytes
  // and compresses, the second leaves 6 in block. With n at 0 nothing is read from p.
  void add(const uint8_t* p, size_t n) {
    length += n;
    while (n > 0) {
      const size_t take = std::min(n, sizeof block - used);
      std::memcpy(block + used, p, take);
      used += take, p += take, n -= take;
      if (used == sizeof block) {
        compress(block);
        used = 0;
      }
    }
  }

  std::string hex() {
    // Taken before padding, because add also counts the padding bytes into length.
    const uint64_t bits = length * 8;
    const uint8_t one = 0x80, zero = 0;
    // The padding ends 8 bytes short of a block, leaving room for the bit count. A 3-byte message
    // gets 0x80 and 52 zeros to reach 56. If 0x80 lands beyond byte 56, the zeros fill that block,
    // add compresses it, and they go on to 56 in the next.
    add(&one, 1);
    while (used != 56) add(&zero, 1);
    uint8_t tail[8];
    // Big-endian again: for 3 bytes, bits is 24 and the tail ends in 0x18. These 8 bytes fill the
    // block, so add runs the last compress.
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    add(tail, 8);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint32_t v : h) {
      for (int shift = 28; shift >= 0; shift -= 4) out += digits[(v >> shift) & 15];
    }
    return out;
  }
};

// Presence alone counts, so a variable set to an empty string also gives true.
bool releases_overridden() { return std::getenv("RAZORI_UPDATE_RELEASES") != nullptr; }

// Returns 0 on success, otherwise a code that curl_problem can word. A refused address gives 22
// without starting curl, so it reads like a missing file.
int fetch_text(const std::string& address, std::string& out) {
  if (!update_detail::address_allowed(address)) return 22;
  std::vector<std::string> args = update_detail::curl_base_arguments();
  // GitHub's API refuses requests without a user agent, hence -A. The 60 seconds cover the whole
  // transfer, the 15 only the connecting.
  for (const char* a : {"--connect-timeout", "15", "--max-time", "60", "-H",
                        "Accept: application/vnd.github+json", "-A", "razori-launcher"}) {
    args.emplace_back(a);
  }
  args.push_back(address);
  return run_program(curl_program(), args, &out);
}

// Splits at '.'; a trailing '.' adds no empty part.
std::vector<std::string> split_parts(const std::string& text) {
  // Empty parts in the middle are kept: "1..2" gives "1", "" and "2". Empty text gives no parts.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    const size_t dot = text.find('.', start);
    if (dot == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// An empty part is not numeric, so compare_part treats it as text.
bool numeric(const std::string& part) {
  if (part.empty()) return false;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int compare_part(const std::string& a, const std::string& b) {
  const bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Compare as numbers without overflow: leading zeros dropped, then length, then digits.
    const std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    // For all zeros find_first_not_of gives npos, which min turns into the size, so "000" becomes
    // empty and equals "0".
    const std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    // With leading zeros gone, the longer number is the larger: "10" beats "9", which a plain text
    // comparison would get wrong.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // A number sorts before text, so "1" comes before "beta", as in semantic versioning.
  if (na != nb) return na ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

namespace update_detail {

std::string plain_version(std::string version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.erase(0, 1);
  return version;
}

std::string size_text(uint64_t n) {
  char text[64];
  if (n < 1000000) {
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((n + 999) / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / 1000000.0);
  }
  return text;
}

// Words curl's exit codes as the end of a sentence; callers add the opening and the full stop. 22
// is what curl gives for an HTTP error under -f, and -1 is no curl code but a failed start.
std::string curl_problem(int code) {
  switch (code) {
    case 22:
      return "the file was not found on the server";
    case 28:
      return "the connection timed out";
    case -1:
      return "curl, which downloads the update, could not be started";
    case 6:
    case 7:
      return "no connection to the internet (or to GitHub)";
    default:
      return "the download failed (curl " + std::to_string(code) + ")";
  }
}

bool address_allowed(const std::string& address) {
  if (address.find_first_of("\"' \n\r\t") != std::string::npos) return false;
  if (address.rfind("https://", 0) == 0) return true;
  return releases_overridden() && address.rfind("file://", 0) == 0;
}

std::vector<std::string> curl_base_arguments() {
  const char* protocols = releases_overridden() ? "=https,file" : "=https";
  // curl honours -q only as its first argument, so callers must append their options after these.
  // Redirects stay limited to https even when file addresses are allowed.
  return {"-q", "-fsSL", "--proto", protocols, "--proto-redir", "=https"};
}

std::string sha256_hex(const void* data, size_t size) {
  Sha256 sha;
  sha.add(static_cast<const uint8_t*>(data), size);
  return sha.hex();
}

}  // namespace update_detail

using update_detail::plain_version;

// Works out the install folder and cleans up after an interrupted install before any job can run.
// No worker starts here.
Updater::Updater(fs::path program_folder_, std::string program_name_, std::string version_,
                 std::string repository_, std::function<void()> wake_)
    : program_folder(std::move(program_folder_)),
      program_name(std::move(program_name_)),
      version(std::move(version_)),
      repository(std::move(repository_)),
      wake(std::move(wake_)) {
  // A path with a trailing slash has an empty filename, which would defeat the "MacOS" test below;
  // parent_path drops the slash.
  if (program_folder.filename().empty()) program_folder = program_folder.parent_path();
  install_folder = program_folder;
  // In an application bundle the whole bundle is the install: Game.app/Contents/MacOS gives
  // Game.app.
  if (program_folder.filename() == "MacOS" &&
      program_folder.parent_path().filename() == "Contents") {
    install_folder = program_folder.parent_path().parent_path();
  }
  const fs::path work = install_folder / ".update";
  std::error_code ec;
  // symlink_status does not follow links, so a link named .update is left alone.
  if (fs::is_directory(fs::symlink_status(work, ec))) {
    // An install that was cut short: what it had moved aside goes back first.
    // Without a journal, or once everything is back, the rest is the new files' leftovers; a
    // backup that could not be put back stays for the next start.
    if (!fs::exists(work / "journal", ec) || update_detail::restore_journal(install_folder, work)) {
      fs::remove_all(work, ec);
    }
  }
}

Updater::~Updater() {
  // Waits for a running job to end. The worker uses this object's members, and destroying a
  // joinable std::thread would terminate the program.
  if (worker.joinable()) worker.join();
}

// Copies all fields under one lock, so the state and its message belong together.
Updater::Status Updater::status() const {
  std::lock_guard<std::mutex> lock(mutex);
  return Status{state, new_version, message, release_page, download_page, progress};
}

void Updater::set(State state_, std::string message_) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    state = state_;
    message = std::move(message_);
  }
  // Called after the lock is released, so a callback that asks for status() cannot deadlock on the
  // non-recursive mutex.
  if (wake) wake();
}

void Updater::run(void (Updater::*job)()) {
  // The exchange lets one caller through; a request made while a job runs is dropped, not queued.
  if (job_running.exchange(true)) return;
  // A finished thread stays joinable until joined, and assigning over a joinable one would
  // terminate the program.
  if (worker.joinable()) worker.join();
  worker = std::thread([this, job] {
    (this->*job)();
    // Cleared before the wake, so the frame it causes already sees busy() as false.
    job_running.store(false);
    if (wake) wake();
  });
}

void Updater::check() { run(&Updater::check_work); }

void Updater::install() {
  // Only a check that ended in available has filled release_manifest, archive_url and changed for
  // this version.
  if (status().state == available) run(&Updater::install_work);
}

void Updater::check_work() {
  set(checking, "Checking for a new version…");
  do_check();
}

void Updater::install_work() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Reset before the state becomes working, so the bar never starts at an earlier install's
    // value.
    progress = 0;
  }
  set(working, "Downloading…");
  do_install();
}

// Reads in 64 KB pieces, so large files need little memory. A file that cannot be opened gives an
// empty string, which equals no digest.
std::string Updater::sha256_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Sha256 sha;
  std::vector<char> buffer(65536);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the stream's failure bits, yet its bytes still
    // count.
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    sha.add(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(n));
  }
  return sha.hex();
}

// Negative, zero or positive as a is older, equal or newer. Missing number parts count as 0, so
// "v1.2" equals "1.2.0"; and 1.2.0-beta.2 < 1.2.0-beta.10 < 1.2.0.
int Updater::compare_versions(const std::string& a_, const std::string& b_) {
  const std::string a = plain_version(a_), b = plain_version(b_);
  const size_t da = a.find('-'), db = b.find('-');
  const std::vector<std::string> ca = split_parts(a.substr(0, da));
  const std::vector<std::string> cb = split_parts(b.substr(0, db));
  for (size_t i = 0; i < std::max(ca.size(), cb.size()); ++i) {
    const int c = compare_part(i < ca.size() ? ca[i] : "0", i < cb.size() ? cb[i] : "0");
    if (c != 0) return c;
  }
  const bool pa = da != std::string::npos, pb = db != std::string::npos;
  if (!pa && !pb) return 0;
  // With equal numbers, the version with a suffix is the earlier one.
  if (pa != pb) return pa ? -1 : 1;
  const std::vector<std::string> ra = split_parts(a.substr(da + 1));
  const std::vector<std::string> rb = split_parts(b.substr(db + 1));
  for (size_t i = 0; i < std::min(ra.size(), rb.size()); ++i) {
    const int c = compare_part(ra[i], rb[i]);
    if (c != 0) return c;
  }
  // When all shared parts are equal, the shorter suffix is older: "beta" comes before "beta.1".
  if (ra.size() == rb.size()) return 0;
  return ra.size() < rb.size() ? -1 : 1;
}

// Runs on the worker. True means the check reached an answer, even "newest" or "not updatable";
// each false follows a set(failed). The manifests, archive_url and changed are written without the
// lock, as run lets no two jobs overlap.
bool Updater::do_check() {
  const std::string asset = std::string("update-") + platform() + ".txt";
  const char* overridden = std::getenv("RAZORI_UPDATE_RELEASES");
  const std::string address =
      overridden != nullptr && *overridden != '\0'
          ? std::string(overridden)
          : "https://api.github.com/repos/" + repository + "/releases?per_page=30";
  std::string text;
  // A build that names no release repository has no list to ask for.
  int code = overridden == nullptr && repository.empty() ? 22 : fetch_text(address, text);
  if (code != 0) {
    set(failed, "Couldn't check for a new version: " + update_detail::curl_problem(code) + ".");
    return false;
  }
  Json list;
  if (!read_json(text, list) || list.kind != 4) {
    set(failed, "Couldn't check for a new version: GitHub's answer could not be read.");
    return false;
  }
  // Someone already on a pre-release is offered further pre-releases; others get full releases
  // only.
  const bool pre = version.find('-') != std::string::npos;
  const Json* best = nullptr;
  std::string best_version, best_manifest, installed_address;
  for (const Json& release : list.items) {
    if (release["draft"].boolean) continue;
    std::string manifest_address;
    bool found = false;
    for (const Json& a : release["assets"].items) {
      if (a["name"].text == asset) {
        manifest_address = a["browser_download_url"].text;
        found = true;
      }
    }
    if (!found) continue;
    const std::string its = plain_version(release["tag_name"].text);
    // Noted before the pre-release filter, so the installed version's manifest is found whatever
    // kind of release it is.
    if (compare_versions(its, version) == 0) installed_address = manifest_address;
    if (!pre && release["prerelease"].boolean) continue;
    if (best != nullptr && compare_versions(its, best_version) <= 0) continue;
    // Points into list, which must stay unchanged until html_url is read below.
    best = &release;
    best_version = its;
    best_manifest = manifest_address;
  }
  if (best == nullptr || compare_versions(best_version, version) <= 0) {
    set(newest, "This is the newest version.");
    return true;
  }
  {
    // status() reads these two from other threads. The manifests need no lock here.
    std::lock_guard<std::mutex> lock(mutex);
    new_version = best_version;
    release_page = (*best)["html_url"].text;
  }
  const std::string out = "Version " + best_version + " is out, but its list of files ";
  text.clear();
  code = fetch_text(best_manifest, text);
  if (code != 0) {
    set(failed, out + "couldn't be downloaded: " + update_detail::curl_problem(code) + ".");
    return false;
  }
  // The manifest must name the same version as the release tag, so a file attached to the wrong
  // release is rejected.
  if (!parse_manifest(text, release_manifest) || release_manifest.archive.empty() ||
      release_manifest.archive_size > max_archive_size ||
      compare_versions(release_manifest.version, best_version) != 0) {
    set(failed, out + "could not be read.");
    return false;
  }
  // The archive lies beside the manifest: everything up to the last slash is kept and the
  // archive's name appended.
  archive_url = best_manifest.substr(0, best_manifest.rfind('/') + 1) + release_manifest.archive;
  // Cleared so that nothing from an earlier check remains. The installed version's manifest is
  // optional: a failed fetch does not fail the check.
  installed_manifest = Manifest{};
  if (!installed_address.empty()) {
    text.clear();
    if (fetch_text(installed_address, text) == 0) parse_manifest(text, installed_manifest);
  }
  std::error_code ec;
  // The running program must be among the release's files, by its path relative to the install
  // folder. Otherwise the folder is laid out differently and replacing files there would not
  // update this copy.
  const fs::path own = fs::relative(program_folder / program_name, install_folder, ec);
  const std::string own_path = own.generic_string();
  bool listed = false;
  for (const Entry& e : release_manifest.entries) listed = listed || e.path == own_path;
  if (ec || !listed) {
    set(not_updatable, "This copy (" + version +
                           ") is not one from a release's download, so it can't update itself: "
                           "download the new version from the releases page.");
    return true;
  }
  changed.clear();
  for (size_t i = 0; i < release_manifest.entries.size(); ++i) {
    const Entry& e = release_manifest.entries[i];
    const fs::path file = install_folder / e.path;
    // The cheap tests come first, so a missing file or one of another size is never hashed.
    const bool same = fs::is_regular_file(file, ec) && fs::file_size(file, ec) == e.size && !ec &&
                      sha256_of_file(file) == e.sha256;
    // Stores indexes into release_manifest.entries, so they hold only as long as that manifest is
    // not replaced.
    if (!same) changed.push_back(i);
  }
  const size_t n = changed.size();
  set(available, "You have " + version + ". The download is " +
                     update_detail::size_text(release_manifest.archive_size) + "; " +
                     std::to_string(n) + (n == 1 ? " file changes." : " files change."));
  return true;
}

}  // namespace launcher
