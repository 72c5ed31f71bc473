// The Online page and the online cards: open matches, joining by code, hosting, the waiting
// room and invitations, and a game page's ONLINE card.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/ui.h"

namespace {

constexpr char kOnline[] = "online";

// Takes off spaces and tabs at both ends; text made only of them gives an empty string, which
// keeps the Join button off.
std::string Trimmed(const char* text) {
  std::string s = text;
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The letters, digits and '-' of a typed code.
std::string CodeOf(const char* text) {
  // What is left can be appended to the lookup address without any escaping, since spaces, slashes
  // and the like are gone. " ab 12-x" gives "ab12-x".
  std::string code;
  for (const char* c = text; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') code += *c;
  }
  return code;
}

std::string WaitingText(int32_t seconds) {
  // Whole minutes, rounded down: 59 seconds still shows no time, 60 gives "Waiting 1 min" and 150
  // gives "Waiting 2 min".
  if (seconds <= 59) return "Waiting for a player";
  return "Waiting " + std::to_string(seconds / 60) + " min";
}

bool Has(const char* text) { return text != nullptr && *text != '\0'; }

// The own file browser with a gamepad, else the system's file dialog.
void AddGameFile(App& app, size_t slot) {
  if (ui::gamepad_in_use()) {
    app.open_browser(slot, false);
  } else {
    app.choose_game_file(slot);
  }
}

}  // namespace

uint64_t App::online_every() const {
  // Milliseconds, on the same clock as the SDL_GetTicks value it travels with in online_context:
  // 10 seconds while the window has the input focus, 20 when it has not or there is no window.
  return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0 ? 10000
                                                                                         : 20000;
}

launcher::OnlineRoom::Context App::online_context() {
  // An empty service for when no collection is loaded. It is static so that it outlives this call,
  // however the context holds on to it.
  static const launcher::OnlineService kNone;
  return {launcher_ini, collection != nullptr ? collection->online : kNone, SDL_GetTicks(),
          online_every()};
}

void App::follow_room(bool wanted) {
  std::vector<std::string> games;
  for (size_t i = 0; i < slots.size(); ++i) {
    // A running game is named even if can_play refuses it at the moment, so starting a game does
    // not take it off the list given to the room.
    if (can_play(i) || slots[i]->process.running()) games.push_back(slots[i]->name);
  }
  online.follow_room(wanted, online_context(), games, own_version());
}

void App::block(const std::string& id) { online.block(id, online_context()); }

std::vector<std::string> App::host_arguments(const launcher::Online& game) const {
  // Adds the two things every hosted match takes from the player's settings, the online name and
  // the arcade value. The result is empty for a game that cannot host.
  return launcher::host_arguments(game, online.online_name, launcher_ini.get(kOnline, "arcade"));
}

std::vector<std::string> App::join_arguments(const launcher::Online& game,
                                             const std::string& target) const {
  return launcher::join_arguments(game, target, online.online_name);
}

std::vector<std::string> App::invite_arguments(const launcher::Online& game,
                                               const launcher::RoomPlayer& player) const {
  // room.id is the player's own id from the last room answer. It is empty until the service has
  // given one, so room_card keeps Invite off until then.
  return launcher::invite_arguments(game, player, online.online_name,
                                    launcher_ini.get(kOnline, "arcade"), online.room.id);
}

void App::live_label(const char* label, float width, bool busy) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const char* note = "Updates every 10 seconds";
  const ImVec2 size = ui::text_size(note, ui::regular, 12.5f);
  const ui::Palette& p = ui::palette();
  // The note is drawn first, against the right edge, and the cursor then goes back to the start so
  // that the label sits on the same line and decides where the layout goes on.
  ImGui::SetCursorScreenPos(ImVec2(at.x + width - size.x - ui::px(4), at.y));
  ui::text(note, ui::regular, 12.5f, p.text_tertiary);
  if (busy) {
    // The spinner's centre lies 12 pixels left of the note, so the note does not move when a fetch
    // starts or ends.
    ui::spinner(ImVec2(at.x + width - size.x - ui::px(16), at.y + size.y / 2), ui::px(5),
                p.text_tertiary);
  }
  ImGui::SetCursorScreenPos(at);
  layout::label(label);
}

// Draws one row of plain text inside a card, for a list with nothing to show. `waiting` puts a
// spinner in front, which moves the text from 18 to 40 pixels and narrows its wrap width by the
// same amount.
void App::empty_online_row(const char* text, float width, bool waiting) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Palette& p = ui::palette();
  float x = ui::px(18);
  const float h = ui::text_size(text, ui::regular, 14).y;
  if (waiting) {
    ui::spinner(ImVec2(at.x + x + ui::px(7), at.y + ui::px(16) + h / 2), ui::px(6),
                p.text_secondary);
    x += ui::px(22);
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x + x, at.y + ui::px(16)));
  ui::text(text, ui::regular, 14, p.text_secondary, width - x - ui::px(18));
  // The text may have wrapped, so the row's end is taken from the drawn item and not from the
  // one-line height `h`. The empty Dummy then claims the full width for the layout.
  ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetItemRectMax().y + ui::px(16)));
  ImGui::Dummy(ImVec2(width, 0));
}

// Draws its own separator, so a game without the option leaves no trace in the card. The setting
// is one value shared by all games, and only "1" means on, the same test the launch arguments use.
void App::arcade_row(float width, const launcher::Online& game) {
  if (game.arcade_option == nullptr) return;
  layout::inset_separator(width);
  const bool on = launcher_ini.get(kOnline, "arcade") == "1";
  layout::setting_row(width, "Arcade while waiting",
                      "Play the game on your own until someone joins. They come into the game as "
                      "it is, and press Start to challenge you.",
                      42, 24, [&] {
                        if (ui::toggle("##online_arcade", on)) {
                          // `on` is the state from before the click, so its opposite is what gets
                          // stored.
                          launcher_ini.set(kOnline, "arcade", on ? "0" : "1");
                          launcher_ini.save();
                        }
                      });
}

bool App::slot_ready(size_t index) const {
  // While a check is running its result is not asked for: the first test fails and check_of is not
  // called.
  return !slots[index]->checking.load() && check_of(index).level != 2;
}

// Returns -1 for a game this launcher does not have, so callers must test the result before using
// it as an index. Should two slots share a name, the last one wins.
int App::slot_named(const std::string& name) const {
  int found = -1;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]->name == name) found = static_cast<int>(i);
  }
  return found;
}

// Called on each drawing of the page, and does nothing until the lookup has finished. get() leaves
// the future invalid, so one answer is handled once and the Join button comes back. The reasons a
// match can't be joined are tested from the outside in: unknown game, other version, file not
// ready, no join option. A player is therefore not asked to add a file for a match whose version
// would rule it out anyway.
void App::take_code_lookup() {
  if (!launcher::task_ready(code_lookup)) return;
  const launcher::CodeLookup answer = code_lookup.get();
  code_add_slot = -1;
  const std::string file_word =
      collection != nullptr && Has(collection->file_word) ? collection->file_word : "game file";
  if (answer.status == 200) {
    const int s = slot_named(answer.game);
    // A game without a slot has no title here, so the one the service sent is shown.
    const std::string title = s >= 0 ? slots[s]->title : answer.title;
    if (s < 0) {
      code_message = "That match is in " + title +
                     ", which your version of Korvane Drifthawk hasn't: update to play it.";
    } else if (!answer.version.empty() && !version_matches(answer.version)) {
      code_message = "That match plays version " + answer.version + " and you have " +
                     own_version() + ": both need the same version to play.";
    } else if (!slot_ready(s)) {
      code_message =
          "That match is in " + title + ": add your " + title + " " + file_word + " to join it.";
      // Turns the Join button into Add… for this slot until the code field is edited or another
      // answer is taken.
      code_add_slot = s;
    } else if (slots[s]->description->online.join_option == nullptr) {
      code_message = "That match can't be joined.";
    } else {
      code_message.clear();
      // The code joined is the one that was looked up, whatever the field holds now.
      play(static_cast<size_t>(s), join_arguments(slots[s]->description->online, looked_up_code));
    }
  } else if (answer.status == 404) {
    code_message =
        "There's no match with that code. Codes last 30 minutes, and each is good for one match.";
  } else if (answer.status == 0) {
    code_message = "Couldn't reach the online service.";
  } else {
    // For other statuses the service's own explanation is shown when it gave one.
    code_message = answer.error.empty() ? "That match can't be joined." : answer.error;
  }
}

// Needs a loaded collection, which it uses without a test. Invitations come first, then open
// matches, joining by code, the waiting room and hosting; the parts whose service address is empty
// are left out, and the same goes for the invitations.
void App::online_page(float width) {
  online.load_online(launcher_ini);
  const launcher::OnlineService& service = collection->online;
  layout::heading("Online", collection->online_subtitle, width);
  // These are indexes into `slots`. The host dropdown and room_card pick a position in this list,
  // which must be translated back before a slot is used.
  std::vector<size_t> hostable;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (can_play(i) && slots[i]->description->online.host_option != nullptr) hostable.push_back(i);
  }
  if (!service.room.empty()) invitations_card(width);
  online.follow_lobby(service.lobby, online_context());

  // Open matches.
  ui::gap(24);
  // A pending room check can count as busy too, because a room answer may bring open matches with
  // it.
  live_label("OPEN MATCHES", width,
             online.lobby_fetch.valid() ||
                 (online.following && online.room_lobby && online.room_check.valid()));
  // Worked out ahead of the rows because the card takes it when it is constructed.
  bool joinable = false;
  for (const launcher::OpenMatch& m : online.lobby_matches) {
    const int s = slot_named(m.game);
    if (s >= 0 && slot_ready(s) && (m.version.empty() || version_matches(m.version))) {
      joinable = true;
    }
  }
  layout::Card card(width, joinable);
  if (online.lobby_matches.empty()) {
    // An empty list has three meanings: the last fetch failed, the lobby answered with no matches,
    // or no answer has come yet. lobby_time is 0 only in the last case, so the failure has to be
    // tested first.
    if (online.lobby_failed) {
      empty_online_row("Couldn't reach the online service.", width, false);
    } else if (online.lobby_time != 0) {
      empty_online_row(
          "None right now. They show here as players host them, up to 10 seconds after.", width,
          false);
    } else {
      empty_online_row("Looking…", width, true);
    }
  }
  for (size_t i = 0; i < online.lobby_matches.size(); ++i) {
    const launcher::OpenMatch& m = online.lobby_matches[i];
    if (i > 0) layout::inset_separator(width);
    // Each row has a button with the same label, and ImGui tells widgets apart by label and id
    // stack. Without the pushed index, the rows' buttons would clash.
    ImGui::PushID(static_cast<int>(i));
    const int s = slot_named(m.game);
    // A match that states no version is let through as matching.
    const bool mismatch = !m.version.empty() && !version_matches(m.version);
    const std::string title = (s >= 0 ? slots[s]->title : m.title) + " · " + m.name;
    std::string help = WaitingText(m.waiting);
    if (!m.version.empty()) help += ". Version " + m.version;
    if (mismatch)
      help += std::string(" (you have ") + own_version() + "): both need the same version.";
    const bool ready = s >= 0 && slot_ready(s);
    layout::setting_row(width, title.c_str(), help.c_str(), 130, 36, [&] {
      // A known game without a usable file offers Add… in place of Join, disabled while its file
      // is being checked. An unknown game goes on to a Join button that is always disabled.
      if (s >= 0 && !ready) {
        if (ui::button("Add…", ui::secondary, 130, !slots[s]->checking.load())) {
          AddGameFile(*this, static_cast<size_t>(s));
        }
        return;
      }
      // The `s >= 0` test must stay first, since the later ones use s as an index.
      const bool enabled = s >= 0 && !mismatch && can_play(s) &&
                           slots[s]->description->online.join_option != nullptr;
      if (ui::button("Join", ui::secondary, 130, enabled)) {
        play(static_cast<size_t>(s), join_arguments(slots[s]->description->online, m.code));
      }
    });
    ImGui::PopID();
  }
  card.end();

  if (!service.code_lookup.empty()) {
    // Taken before the card is drawn, so the message and the button already show the new answer.
    // When the match can be joined, the game is started from here.
    take_code_lookup();
    ui::gap(24);
    layout::label("JOIN WITH A CODE");
    layout::Card code_card(width);
    const std::string code = CodeOf(join_code);
    const char* help = code_message.empty()
                           ? "The code a host gave you, for a match in any of the games."
                           : code_message.c_str();
    layout::setting_row(width, "Code", help, 330, 36, [&] {
      // An edited code makes the old answer meaningless, so the message and the Add… button it led
      // to are both dropped.
      if (ui::text_field("##join_code", join_code, sizeof join_code, "The host's code", 190)) {
        code_message.clear();
        code_add_slot = -1;
      }
      ImGui::SameLine(0, ui::px(10));
      // One button place with three states: Add… after an answer that asked for a file, a disabled
      // Joining… while a lookup is under way, and otherwise Join. A second lookup therefore can't
      // start while one is pending.
      if (code_add_slot >= 0) {
        if (ui::button("Add…", ui::secondary, 130)) {
          AddGameFile(*this, static_cast<size_t>(code_add_slot));
        }
      } else if (code_lookup.valid()) {
        ui::button("Joining…", ui::secondary, 130, false);
      } else if (ui::button("Join", ui::secondary, 130, !code.empty())) {
        looked_up_code = code;
        // lookup_code blocks until curl ends, so it runs off the interface thread. The address is
        // captured by value because the task outlives this drawing of the page.
        code_lookup = launcher::start_task(
            [url = service.code_lookup + code] { return launcher::lookup_code(url); });
      }
    });
    code_card.end();
  }

  if (!service.room.empty()) room_card(width, hostable);

  // Hosting.
  ui::gap(24);
  layout::label("HOST A MATCH");
  layout::Card host(width);
  layout::setting_row(
      width, "Your name",
      service.room.empty()
          ? "With a name, the matches you host are listed in the lobby under it. Without one, "
            "they're joined only by their code."
          : "With a name, the matches you host are listed in the lobby under it, and you're in "
            "the waiting room below. Without one, your matches are joined only by their code.",
      190, 36, [&] {
        if (ui::text_field("##online_page_name", online.online_name, sizeof online.online_name,
                           "Your name", 190)) {
          launcher_ini.set(kOnline, "name", online.online_name);
          launcher_ini.save();
        }
      });
  layout::inset_separator(width);
  if (hostable.empty()) {
    layout::setting_row(width, "No game to host yet", "Choose a game's file on its page first.", 0,
                        0, [] {});
  } else {
    std::vector<std::string> items;
    const std::string wanted = launcher_ini.get(kOnline, "game");
    // Falls back to the first hostable game when none is stored or the stored one can't be hosted
    // now; the stored choice itself is kept.
    int chosen = 0;
    for (size_t i = 0; i < hostable.size(); ++i) {
      items.push_back(slots[hostable[i]]->title);
      if (slots[hostable[i]]->name == wanted) chosen = static_cast<int>(i);
    }
    const size_t game = hostable[chosen];
    layout::setting_row(
        width, "Host a match",
        "In the game chosen. The game shows the match's code to give the other player.", 400, 36,
        [&] {
          int choice = chosen;
          // A new choice is only stored here. `game` stays as it was for this drawing, and the
          // next one reads the setting again.
          if (ui::dropdown("##online_game", items, choice, 260) && choice != chosen) {
            launcher_ini.set(kOnline, "game", slots[hostable[choice]]->name);
            launcher_ini.save();
          }
          ImGui::SameLine(0, ui::px(10));
          if (ui::button("Host", ui::primary, 130)) {
            play(game, host_arguments(slots[game]->description->online));
          }
        });
    arcade_row(width, slots[game]->description->online);
  }
  host.end();
}

// Shown only for games that can both host and join. `can_start` comes from the caller and gates
// each button that starts the game; the name and address fields stay editable without it.
void App::online_card(size_t index, float width, bool can_start) {
  const launcher::Online& game = slots[index]->description->online;
  if (game.host_option == nullptr || game.join_option == nullptr) return;
  online.load_online(launcher_ini);
  ui::gap(24);
  layout::label("ONLINE");
  if (Has(game.help)) {
    ui::text(game.help, ui::regular, 12.5f, ui::palette().text_secondary, width);
    ui::gap(10);
  }
  layout::Card card(width);
  std::string where = online.address_lines.empty()
                          ? std::string(game.shows_codes ? "this machine's address" : "its address")
                          : online.address_lines[0];
  for (size_t i = 1; i < online.address_lines.size(); ++i) where += ", " + online.address_lines[i];
  if (game.port != 0) where += ", port " + std::to_string(game.port);
  const std::string host_help =
      game.shows_codes
          ? "The game shows a code to give the other player. They can also join at " + where + "."
          : "The other player joins at " + where + ".";
  layout::setting_row(width, "Host a match", host_help.c_str(), 130, 36, [&] {
    if (ui::button("Host", ui::primary, 130, can_start)) play(index, host_arguments(game));
  });
  arcade_row(width, game);
  if (game.name_option != nullptr) {
    layout::inset_separator(width);
    layout::setting_row(width, "Your name", "The other player sees it in the match.", 190, 36, [&] {
      if (ui::text_field("##online_name", online.online_name, sizeof online.online_name,
                         "Your name", 190)) {
        launcher_ini.set(kOnline, "name", online.online_name);
        launcher_ini.save();
      }
    });
  }
  layout::inset_separator(width);
  // The address is stored as typed, but the trimmed copy is what enables Join and what the game
  // receives.
  const std::string target = Trimmed(online.join_address);
  layout::setting_row(
      width, "Join a match",
      game.shows_codes
          ? "The code the host's game shows, or the host's address."
          : "The host's address, as their Online card says it (ADDRESS, or ADDRESS:PORT).",
      330, 36, [&] {
        if (ui::text_field("##online_address", online.join_address, sizeof online.join_address,
                           game.shows_codes ? "Code or address" : "The host's address", 190)) {
          launcher_ini.set(kOnline, "address", online.join_address);
          launcher_ini.save();
        }
        ImGui::SameLine(0, ui::px(10));
        if (ui::button("Join", ui::secondary, 130, can_start && !target.empty())) {
          play(index, join_arguments(game, target));
        }
      });
  card.end();
  // Called after card.end() so that the lobby gets a card of its own and is not nested in this
  // one.
  if (game.lobby != nullptr && game.list_option != nullptr) lobby_card(index, width, can_start);
  ui::gap(28);
}

// Draws the lobby of one game. It follows that game's own lobby address but reads the same
// online.lobby_matches as the Online page, so follow_lobby has to come before the list is read.
// The rows do not look at a match's game: each one is joined with the game at `index`.
void App::lobby_card(size_t index, float width, bool can_start) {
  const launcher::Online& game = slots[index]->description->online;
  online.follow_lobby(game.lobby, online_context());
  ui::gap(24);
  live_label("OPEN MATCHES", width, online.lobby_fetch.valid());
  ui::text("Matches players are hosting in the lobby now. Join one to play its host.", ui::regular,
           12.5f, ui::palette().text_secondary, width);
  ui::gap(10);
  layout::Card card(width);
  if (online.lobby_matches.empty()) {
    if (online.lobby_failed) {
      empty_online_row("Couldn't reach the online service.", width, false);
    } else if (online.lobby_time != 0) {
      empty_online_row(
          "None right now. They show here as players host them in the lobby, up to 10 seconds "
          "after.",
          width, false);
    } else {
      empty_online_row("Looking…", width, true);
    }
  }
  for (size_t i = 0; i < online.lobby_matches.size(); ++i) {
    const launcher::OpenMatch& m = online.lobby_matches[i];
    if (i > 0) layout::inset_separator(width);
    ImGui::PushID(static_cast<int>(i));
    const bool mismatch = !m.version.empty() && !version_matches(m.version);
    std::string help = WaitingText(m.waiting);
    if (!m.version.empty()) help += ". Version " + m.version;
    if (mismatch)
      help += std::string(" (you have ") + own_version() + "): both need the same version.";
    layout::setting_row(width, m.name.c_str(), help.c_str(), 130, 36, [&] {
      // The version is tested as well as `can_start`, since both sides need the same one to play.
      if (ui::button("Join", ui::secondary, 130, !mismatch && can_start)) {
        play(index, join_arguments(game, m.code));
      }
    });
    ImGui::PopID();
  }
  card.end();
}

// `hostable` is the list online_page built. The game to invite to is settled first, because each
// player's help text and Invite button depend on it.
void App::room_card(float width, const std::vector<size_t>& hostable) {
  const launcher::Room& room = online.room;
  ui::gap(24);
  live_label("WAITING ROOM", width, online.room_check.valid());
  layout::Card card(width, !room.players.empty());
  const bool name_set = online.online_name[0] != '\0';
  // On unless the setting is exactly "0", so a player who has never touched it can be invited.
  const bool invitable = launcher_ini.get(kOnline, "invitable") != "0";
  // Stays -1 when no game can be hosted. The rows then say nothing about games, and Invite is
  // disabled before the value is used as an index.
  int invite_slot = -1;
  if (!hostable.empty()) {
    std::string wanted = launcher_ini.get(kOnline, "invite_game");
    // Without a choice made for invitations, the game picked for hosting is used, and failing that
    // the first in the list.
    if (wanted.empty()) wanted = launcher_ini.get(kOnline, "game");
    int chosen = 0;
    std::vector<std::string> items;
    for (size_t i = 0; i < hostable.size(); ++i) {
      items.push_back(slots[hostable[i]]->title);
      if (slots[hostable[i]]->name == wanted) chosen = static_cast<int>(i);
    }
    invite_slot = static_cast<int>(hostable[chosen]);
    layout::setting_row(
        width, "Invite to",
        "The game a player you invite is asked to play. You host the match; they "
        "see your invitation in their launcher.",
        260, 36, [&] {
          int choice = chosen;
          if (ui::dropdown("##invite_game", items, choice, 260) && choice != chosen) {
            launcher_ini.set(kOnline, "invite_game", slots[hostable[choice]]->name);
            launcher_ini.save();
          }
        });
    layout::inset_separator(width);
  }
  if (room.players.empty()) {
    // room_time is 0 before the first check, so this test comes ahead of room.ok, which is false
    // both then and after a failure.
    if (online.room_time == 0) {
      empty_online_row("Looking…", width, true);
    } else if (room.ok) {
      empty_online_row(
          "Nobody else is here right now. Players show here while their Online page is open, up "
          "to 10 seconds after they open it.",
          width, false);
    } else {
      empty_online_row("Couldn't reach the online service.", width, false);
    }
  }
  std::string blocked_now;
  for (size_t i = 0; i < room.players.size(); ++i) {
    const launcher::RoomPlayer& player = room.players[i];
    if (i > 0) layout::inset_separator(width);
    ImGui::PushID(static_cast<int>(i));
    std::string help;
    if (invite_slot >= 0) {
      const Slot& s = *slots[invite_slot];
      // Slot names are compared, not titles, because follow_room sends names to the room.
      help = std::find(player.games.begin(), player.games.end(), s.name) != player.games.end()
                 ? "Has " + s.title + "."
                 : "Hasn't added " + s.title + " yet: they can when invited.";
    }
    if (!name_set)
      help += std::string(help.empty() ? "" : " ") + "Give yourself a name above to invite.";
    layout::setting_row(width, player.name.c_str(), help.c_str(), 240, 36, [&] {
      // Everything invite_arguments needs has to be there: a name, the invite and name options,
      // and the player's own room id. The host option is already certain, since invite_slot comes
      // from the hostable list.
      const bool can_invite = invite_slot >= 0 && name_set &&
                              slots[invite_slot]->description->online.invite_option != nullptr &&
                              slots[invite_slot]->description->online.name_option != nullptr &&
                              !room.id.empty() && can_play(invite_slot);
      if (ui::button("Invite", ui::secondary, 130, can_invite)) {
        play(static_cast<size_t>(invite_slot),
             invite_arguments(slots[invite_slot]->description->online, player));
      }
      ImGui::SameLine(0, ui::px(10));
      if (ui::button("Block", ui::secondary, 100)) blocked_now = player.id;
    });
    ImGui::PopID();
  }
  layout::inset_separator(width);
  layout::setting_row(width, "Let others invite me",
                      name_set ? "While your Online page is open, you're in the waiting room "
                                 "under your name, and others can invite you to a match. An "
                                 "invitation never interrupts a game: it waits here."
                               : "With a name, you're in the waiting room while your Online page "
                                 "is open, and others can invite you to a match.",
                      42, 24, [&] {
                        if (ui::toggle("##online_invitable", invitable)) {
                          launcher_ini.set(kOnline, "invitable", invitable ? "0" : "1");
                          launcher_ini.save();
                          // Puts the room back to its state before the first check, so an empty
                          // list shows Looking… and not a result from the old setting.
                          online.room_time = 0;
                        }
                      });
  const std::string blocked = launcher_ini.get(kOnline, "blocked");
  if (!blocked.empty()) {
    layout::inset_separator(width);
    // The setting is a comma-separated list of ids, so there is one more player than commas:
    // "a,b,c" has two commas and gives "3 players blocked".
    const auto commas = std::count(blocked.begin(), blocked.end(), ',');
    const std::string title =
        commas == 0 ? "1 player blocked" : std::to_string(commas + 1) + " players blocked";
    layout::setting_row(width, title.c_str(),
                        "You see nothing of a player you've blocked, nor they of you.", 130, 36,
                        [&] {
                          if (ui::button("Unblock all", ui::secondary, 130)) {
                            launcher_ini.set(kOnline, "blocked", "");
                            launcher_ini.save();
                            online.room_time = 0;
                          }
                        });
  }
  card.end();
  // After the rows: blocking changes the list being drawn.
  if (!blocked_now.empty()) block(blocked_now);
}

// Draws nothing at all, not even its heading, when no invitation is waiting.
void App::invitations_card(float width) {
  const std::vector<const launcher::Invitation*> waiting = online.waiting_invitations();
  if (waiting.empty()) return;
  const ui::Palette& p = ui::palette();
  ui::text("INVITATIONS", ui::semibold, 12.5f, p.accent);
  ui::gap(10);
  layout::Card card(width, true);
  const std::string file_word =
      collection != nullptr && Has(collection->file_word) ? collection->file_word : "game file";
  // Copies: answering changes the room's lists.
  std::vector<launcher::Invitation> shown;
  for (const launcher::Invitation* v : waiting) shown.push_back(*v);
  std::string block_id;
  for (size_t i = 0; i < shown.size(); ++i) {
    const launcher::Invitation& v = shown[i];
    if (i > 0) layout::inset_separator(width);
    ImGui::PushID(static_cast<int>(i));
    const int s = slot_named(v.game);
    const bool ready = s >= 0 && slot_ready(s);
    const std::string game_title = s >= 0 ? slots[s]->title : v.title;
    // v.name is the inviter's shown name, while v.from, used for blocking further down, is the id.
    const std::string title = v.name + " invites you to " + game_title;
    const std::string help = ready    ? "Accept starts the game and joins their match."
                             : s >= 0 ? "Add your " + game_title + " " + file_word + " to accept."
                                      : "Your version of Korvane Drifthawk hasn't " + game_title +
                                            ": update to play it.";
    layout::setting_row(width, title.c_str(), help.c_str(), 370, 36, [&] {
      // With a game this launcher doesn't have, Accept is shown but disabled; Decline and Block
      // still work.
      if (s < 0) {
        ui::button("Accept", ui::primary, 130, false);
      } else if (ready) {
        if (ui::button("Accept", ui::primary, 130,
                       can_play(s) && slots[s]->description->online.join_option != nullptr)) {
          // The code is noted as answered before the game starts. Nothing is sent to the service
          // from here; the game joins with the code itself.
          online.answered_codes.push_back(v.code);
          play(static_cast<size_t>(s), join_arguments(slots[s]->description->online, v.code));
        }
      } else if (ui::button("Add…", ui::secondary, 130, !slots[s]->checking.load())) {
        AddGameFile(*this, static_cast<size_t>(s));
      }
      ImGui::SameLine(0, ui::px(10));
      if (ui::button("Decline", ui::secondary, 120)) {
        // Noted on this side as well, because room_decline returns at once and never reports
        // whether the service got the message.
        online.answered_codes.push_back(v.code);
        launcher::room_decline(collection->online.room, launcher_ini.get(kOnline, "room"), v.code);
      }
      ImGui::SameLine(0, ui::px(10));
      if (ui::button("Block", ui::secondary, 100)) block_id = v.from;
    });
    ImGui::PopID();
  }
  card.end();
  ui::gap(24);
  // Left until the card is closed, as in room_card, so the block takes effect after all rows have
  // been drawn.
  if (!block_id.empty()) block(block_id);
}
