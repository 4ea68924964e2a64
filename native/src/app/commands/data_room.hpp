// The room left on the volume that holds the pages' data folder (their saved calls), and a reserve
// file in that folder which is given up when the pages' store is refused a write for room, so that
// deleting old calls, which itself needs a little room on a full disk, still works.
//
//   quillory::data_room(reply);          // {"free": bytes, "size": bytes, "reserve": bytes, "released": 0}
//   quillory::data_room_release(reply);  // the same once the reserve is given up; "released" says how much it freed
//
// The reserve is made when the room is read and missing, only while the volume has at least
// kMakeReserveBelowFree free, so that it never takes the last room of a disk.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shell/command_result.hpp"

namespace quillory {

inline constexpr std::uint64_t kRoomReserveBytes = 24u << 20;
inline constexpr std::uint64_t kMakeReserveBelowFree = 2 * kRoomReserveBytes;
inline constexpr const char* kRoomReserveName = "room-reserve";

struct DataRoom {
  std::uint64_t free = 0;
  std::uint64_t size = 0;
  /** The reserve file's size now: kRoomReserveBytes or 0. */
  std::uint64_t reserve = 0;
  /** What giving up the reserve freed just now. */
  std::uint64_t released = 0;
};

// The room of `folder`'s volume, the reserve made first when it is missing and the volume roomy.
std::expected<DataRoom, std::string> read_data_room(const std::string& folder);
// Removes the reserve (none is no error) and reads the room after.
std::expected<DataRoom, std::string> release_data_room(const std::string& folder);

// The commands, on the data folder the shell gives WebKit (the user's data folder's "quillory").
void data_room(shell::CommandReply reply);
void data_room_release(shell::CommandReply reply);

}  // namespace quillory
