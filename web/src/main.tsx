// Page entry of both windows: mounts the overlay view or the main application, decided once per load.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { windowKindOf } from './bridge/windowKind';
import { MainApp } from './views/MainApp';
import { openPageServices } from './pageServices';
import { STATUS_CLOSE_OTHER_TABS } from './lib/recordStore';
import { OverlayHud } from './views/hud/OverlayHud';
import './styles.css';

const kind = windowKindOf(window.location.search);
// Set before the first render: the stylesheet keys the overlay's transparent page on it.
document.documentElement.setAttribute('data-window', kind);

const mount = document.getElementById('root');
if (mount === null) throw new Error('The entry page has no #root element.');

const root = createRoot(mount);
if (kind === 'overlay') {
  root.render(<StrictMode><OverlayHud /></StrictMode>);
} else {
  // Drawn while a tab of an earlier version holds the store, so the window is never blank meanwhile.
  const blocked = () => root.render(<p className="startup-error">{STATUS_CLOSE_OTHER_TABS}</p>);
  openPageServices({ blocked }).then(
    (services) => root.render(<StrictMode><MainApp services={services} /></StrictMode>),
    (error: unknown) => root.render(<p className="startup-error">The saved calls could not be opened: {String(error)}</p>),
  );
}
