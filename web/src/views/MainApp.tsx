// The main window's application; stands in until the meeting views land.
export function MainApp() {
  return null;
}
