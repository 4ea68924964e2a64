// The main window's top bar: brand and profile tag, then the call controls and the panel buttons.

import type { MeetingProfile } from '../../types';
import type { Channels } from '../../meeting/startPlan';
import { timerText } from './timerText';

export interface TopBarProps {
  brandName: string;
  profiles: readonly MeetingProfile[];
  profileId: string;
  profileName: string;
  recording: boolean;
  channels: Channels;
  micLevel: number;
  elapsedSec: number;
  onSelectProfile: (id: string) => void;
  onStartCall: () => void;
  onEndCall: () => void;
  onToggleBrief?: () => void;
  onPlayDemo?: () => void;
  onToggleKnowledge: () => void;
  onToggleHistory?: () => void;
  onToggleSettings: () => void;
}

function RecordingControls({ channels, micLevel, elapsedSec }: Pick<TopBarProps, 'channels' | 'micLevel' | 'elapsedSec'>) {
  return (
    <>
      <span className="rec-indicator" title="Recording — this session is being transcribed">
        <span className="rec-dot" /> REC
      </span>
      <span className="chans">
        <span className={channels.you ? 'chip on' : 'chip'}>You</span>
        <span className={channels.them ? 'chip them on' : 'chip them'}>Them</span>
      </span>
      <span className="meter" title="Mic level">
        <span className="meter-fill" style={{ width: `${Math.round(micLevel * 100)}%` }} />
      </span>
      <span className="timer">{timerText(elapsedSec)}</span>
    </>
  );
}

export function TopBar(props: TopBarProps) {
  const { recording, profiles, profileId } = props;
  const known = profiles.some((profile) => profile.id === profileId);
  return (
    <header className="topbar">
      <div className="brand">
        <img className="dot" src="/logo-badge.png" alt="" width={20} height={20} /> {props.brandName}
        <span className="tag">{props.profileName}</span>
      </div>
      <div className="controls">
        {recording ? (
          <RecordingControls channels={props.channels} micLevel={props.micLevel} elapsedSec={props.elapsedSec} />
        ) : (
          <select
            className="profile-select"
            title="Meeting profile"
            value={known ? profileId : profiles[profiles.length - 1]?.id}
            onChange={(event) => props.onSelectProfile(event.target.value)}
          >
            {profiles.map((profile) => (
              <option key={profile.id} value={profile.id}>
                {profile.name}
              </option>
            ))}
          </select>
        )}
        {recording ? (
          <button className="btn danger" onClick={props.onEndCall}>
            End & Summarize
          </button>
        ) : (
          <>
            <button className="btn ghost" title="Pre-call brief" onClick={props.onToggleBrief}>
              📋 Brief
            </button>
            <button className="btn ghost" title="Play a scripted demo call" onClick={props.onPlayDemo}>
              ▶ Demo
            </button>
            <button className="btn primary" onClick={props.onStartCall}>
              Start Call
            </button>
          </>
        )}
        <button className="btn ghost" title="Knowledge base" onClick={props.onToggleKnowledge}>
          📄
        </button>
        <button className="btn ghost" title="Session history & memory" onClick={props.onToggleHistory}>
          🕑
        </button>
        <button className="btn ghost" aria-label="Settings" onClick={props.onToggleSettings}>
          ⚙
        </button>
      </div>
    </header>
  );
}
