// Posting a house as a player would, on the window's own game screen: open
// the coordinate search, type the realm and the coordinates, go there, open
// the Mercenary Exchange, copy its coordinates with the game's button, open
// the chat and paste them into each active chat of the calibration. Every
// click and expected screen comes from the calibration; screens are
// recognised by matching their reference crops in fresh screenshots.
//
// A ScreenRoute is the ScreenPoster of one screen-posting window. Each post
// copies the shared calibration whole (the mutex is held only for the copy,
// so the user may recalibrate meanwhile) and keeps no state afterwards.
// post() runs on the window's one screen poster thread; is_enabled() and
// name() may be called from any thread. Every wait goes through the
// driver's sleep and every elapsed time through its clock.
#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "publishing/screen/calibration.hpp"
#include "publishing/screen/image.hpp"
#include "publishing/screen/screen_driver.hpp"
#include "search/search_routes.hpp"

namespace qv::muster {

class ScreenRoute : public ScreenPoster {
 public:
  // `close_template` is the built-in close 'X' (close_button_template()), or
  // nothing without it. The route's on/off flag starts on.
  ScreenRoute(std::string label, std::optional<RgbImage> close_template,
              std::shared_ptr<SharedCalibration> calibration, std::unique_ptr<ScreenDriver> driver);

  // The flag is on and at least one chat slot of the calibration is active.
  bool is_enabled() const override;
  std::string name() const override { return label_; }
  // One PostedEntry ("screen") per chat posted in, one failed pair
  // ("<chat> (screen)", error) per chat that was not.
  PostOutcome post(const HouseRecord& house, StopFlag stop) override;

  // The route's own switch, shared with whoever turns it on and off.
  const std::shared_ptr<std::atomic<bool>>& enabled_flag() const { return enabled_; }

 private:
  // Constant after construction.
  const std::string label_;
  const std::optional<RgbImage> close_template_;
  const std::shared_ptr<SharedCalibration> calibration_;
  const std::shared_ptr<std::atomic<bool>> enabled_;
  // Used by post() only (one post at a time).
  const std::unique_ptr<ScreenDriver> driver_;
};

// The score from which a screen counts as recognised.
inline constexpr double kScreenRecognised = 0.8;

}  // namespace qv::muster
