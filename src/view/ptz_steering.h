#pragma once

// What the preview grid needs of the pan/tilt/zoom control to turn mouse gestures on a panel
// into camera steering: the steering mode switch and the pad's buttons, pressed and released
// as if by the mouse. The PTZ control implements it and is handed to TPreview::SetSteering;
// without one the panels never steer. Called on the UI thread.
class TPtzSteering {
 public:
  // Tags of the pad's buttons that a gesture on the picture drives.
  enum Button : int {
    kFocusLeft = 8,
    kFocusRight = 9,
    kZoomLeft = 10,
    kZoomRight = 11,
    kUp = 12,
    kUpRight = 13,
    kRight = 14,
    kDownRight = 15,
    kDown = 16,
    kDownLeft = 17,
    kLeft = 18,
    kUpLeft = 19,
  };

  virtual ~TPtzSteering() = default;
  virtual bool SteeringMode() const = 0;
  virtual void ButtonDown(int tag) = 0;
  virtual void ButtonUp(int tag) = 0;
};
