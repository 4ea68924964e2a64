// The overlay window's view; stands in until the HUD cards land.
export function OverlayHud() {
  return null;
}
