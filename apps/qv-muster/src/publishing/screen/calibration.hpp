// The screen calibration: where things are on the game window of the screen
// route (points to click, areas to recognise and their reference crops), the
// chats to post in, and the window size it was made at.
//
// It lives in <folder>/calibration.json (folder "config", relative to the
// module folder) and one PNG per recognised area in <folder>/calib_refs.
// Loading never fails: a missing or broken file gives an empty store and
// broken members are dropped one by one. Every write goes through a
// temporary file renamed over the target, and a calibration.json that does
// not parse is copied aside before a save replaces it, so a write cut short
// never loses the calibration.
//
// A Calibration is a plain value. The application shares one behind a
// mutex; a screen post copies it whole and works on the copy. No operation
// here takes a lock or touches the screen.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "publishing/screen/calibration_steps.hpp"
#include "publishing/screen/image.hpp"
#include "qv/base/result.hpp"
#include "qv/config/json_values.hpp"

namespace qv::muster {

struct ScreenPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// A rectangle on the game page, in page pixels.
struct ScreenRect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  // (left + width / 2, top + height / 2), halves dropped toward zero.
  ScreenPoint centre() const { return {left + width / 2, top + height / 2}; }
  bool operator==(const ScreenRect&) const = default;
};

// One chat of the screen route.
struct ChatSlot {
  std::string name;
  ScreenPoint position;  // its place in the game's chat list; (0, 0) is not set
  bool active = true;    // only active slots are posted in
  bool operator==(const ChatSlot&) const = default;
};

// The size of the game page's viewport; (0, 0) when not recorded.
struct ViewportExtent {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const ViewportExtent&) const = default;
};

// The marked area is narrower or lower than this.
inline constexpr std::int64_t kMinimumMarkedSide = 6;

struct Calibration {
  std::filesystem::path folder = "config";     // not stored
  std::vector<ChatSlot> chat_slots;            // "chats_tela"
  std::string created_at;                      // "criada_em", local time of the first save
  config::Json other_keys = config::Json::object();  // every other member, in file order
  ViewportExtent viewport;                     // "viewport"
  std::map<std::string, ScreenPoint> points;   // "pontos"
  std::map<std::string, ScreenRect> regions;   // "regioes"
  std::map<std::string, RgbImage> references;  // calib_refs/<key>.png

  // Replaces the references by the crops of the ScreenCheck steps on disk;
  // missing or broken files are skipped.
  void load_references();
  // Writes calibration.json; the system's error text on failure.
  Result<void> save();

  // Stores a point and drops a region of the same key (its crop stays).
  void set_point(const std::string& key, ScreenPoint point);
  // Stores a region and drops a point of the same key; an area below 6 x 6
  // is refused and changes nothing.
  Result<void> set_region(const std::string& key, const ScreenRect& rect);
  // Crops `rect` out of `screenshot`, writes it as the key's reference crop
  // and stores the crop, the region and the point removal, only once the
  // PNG was written. The close 'X' crop is tightened to its red pixels.
  Result<void> set_region_from_shot(const std::string& key, const ScreenRect& rect, const RgbImage& screenshot);
  // Drops the point, the region, the reference and its PNG (failures ignored).
  void forget_step(const std::string& key);
  // Takes over the calibration of another folder: its crops folder and its
  // file replace ours together, so no step keeps a picture of the old
  // calibration. The crops are gathered beside ours first and swapped in
  // whole with the file: an import that fails anywhere leaves this folder's
  // crops and file as they were.
  Result<void> import_from(const std::filesystem::path& other);

  // Point: has a point; ScreenCheck: has a region and a reference; Button:
  // has a region. False for a key the table does not hold.
  bool has_step(const std::string& key) const;

  std::filesystem::path json_path() const { return folder / "calibration.json"; }
  std::filesystem::path reference_path(const std::string& key) const;
};

// The application's one calibration, shared by the calibration window and
// the screen routes: an edit or a copy holds the mutex only for itself.
struct SharedCalibration {
  std::mutex mutex;
  Calibration calibration;  // guarded by mutex
};

// The store of <folder>/calibration.json with its crops; never fails.
Calibration load_calibration(const std::filesystem::path& folder);
// The store a JSON value describes (references empty).
Calibration calibration_from_json(const config::Json& value, const std::filesystem::path& folder);
// The object of calibration.json.
config::Json calibration_to_json(const Calibration& calibration);

// The labels of the required steps not done, in table order, then "the chat
// position in the chat list" unless an active slot has a position.
std::vector<std::string> missing_calibration_steps(const Calibration& calibration);
// Copies of the active slots, in order.
std::vector<ChatSlot> active_chat_slots(const Calibration& calibration);
// The rectangle between two opposite corners.
ScreenRect rect_from_corners(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);
// A close 'X' crop narrowed to the bounding box of its red pixels, when
// there are at least 16 and the box is at least 6 x 6; else unchanged.
RgbImage tighten_to_red(const RgbImage& crop);

}  // namespace qv::muster
