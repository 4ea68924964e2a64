// The main window's application: composes the settings, the live meeting controller and the
// assistant into one state, and lays out the top bar, the panels, the banner, the main region,
// the debug log and the status bar.
//
// Hooks are composed in one place (the top of MainApp) and panels are placed in one place (the
// `panels` block of the render); a new concern adds a hook there and a panel there.

import { useEffect, useState } from 'react';
import { wasRestarted } from '../bridge/windowKind';
import { PROFILES, findProfile } from '../assistant/profiles';
import { useAssistantTriggers } from '../assistant/useAssistantTriggers';
import { rememberHeldCounts } from '../history/heldCounts';
import { listSessions } from '../history/callStore';
import { listDocs } from '../retrieval/knowledgeStore';
import { HistoryPanel } from './history/HistoryPanel';
import { useHistory } from './history/useHistory';
import { useMeetingController } from '../meeting/useMeetingController';
import { usePracticeCall } from '../meeting/usePracticeCall';
import { useKeptRecovery } from '../meeting/useKeptRecovery';
import { BRAND, listLlmProviders, listSttProviders } from '../providers';
import { useReadScreen } from '../screen/useReadScreen';
import { KnowledgePanel } from './knowledge/KnowledgePanel';
import { useKnowledge } from './knowledge/useKnowledge';
import { CoachPane } from './live/CoachPane';
import { DebugPanel } from './live/DebugPanel';
import { StatusBar } from './live/StatusBar';
import { ThemWarning } from './live/ThemWarning';
import { TopBar } from './live/TopBar';
import { TranscriptPane } from './live/TranscriptPane';
import { useOllamaRefusalClears } from './live/useOllamaRefusalClears';
import { ActionItemsBlock } from './actions/ActionItemsBlock';
import { useActionItems } from './actions/useActionItems';
import type { AppServices } from './appServices';
import { BriefPanel } from './brief/BriefPanel';
import { useBrief } from './brief/useBrief';
import { Onboarding } from './onboarding/Onboarding';
import { useOnboarding } from './onboarding/useOnboarding';
import { SettingsPanel } from './settings/SettingsPanel';
import { useSettings } from './settings/useSettings';
import { SummaryView } from './summary/SummaryView';
import { useSummary } from './summary/useSummary';

export const STATUS_RESTARTED = 'Quillory restarted after its page stopped unexpectedly.';

export interface MainAppProps {
  /** The page's own (opened before the first render) or, in tests, fakes. */
  services: AppServices;
}

export function MainApp({ services }: MainAppProps) {
  const [startStatus] = useState(() =>
    [wasRestarted(window.location.search) ? STATUS_RESTARTED : '', services.startStatus ?? ''].filter((part) => part !== '').join(' '),
  );
  const [status, setStatus] = useState(startStatus);
  useOllamaRefusalClears(setStatus);
  const settings = useSettings({ services: services.settings, setStatus });
  const meeting = useMeetingController({
    services: services.meeting,
    apiKey: settings.apiKey,
    profileId: settings.profileId,
    glossary: settings.glossary,
    llmProviderId: settings.llmProviderId,
    sttProviderId: settings.sttProviderId,
    setStatus,
    openSettings: settings.openSettings,
  });
  const callState = meeting.state;
  const [autoCoach, setAutoCoach] = useState(true);
  const assistant = useAssistantTriggers({ meeting, autoCoach, setStatus, services: services.triggers });
  const history = useHistory({ calls: services.calls, meeting, setProfileId: settings.setProfileId, setStatus });
  const summary = useSummary({ meeting, setStatus, services: services.summary });
  const actions = useActionItems({ meeting, setStatus, services: services.actions });
  const brief = useBrief({
    apiKey: settings.apiKey,
    llmProviderId: settings.llmProviderId,
    profileId: settings.profileId,
    openSettings: settings.openSettings,
    services: services.brief,
  });
  const keepScreenText = (text: string) => meeting.call.perform({ type: 'keepScreenText', text });
  const screen = useReadScreen({ setScreenText: keepScreenText, setStatus });
  const onboarding = useOnboarding({ settings, services: services.settings, setStatus, debugLog: meeting.debugLog });
  const [debugOpen, setDebugOpen] = useState(false);
  const knowledge = useKnowledge(services.knowledge);
  const practice = usePracticeCall({
    meeting,
    services: services.meeting,
    knowledge: services.knowledge,
    setDocs: knowledge.setDocs,
    setStatus,
    runCoach: assistant.runCoach,
  });

  useKeptRecovery(services.recoverKept, startStatus, setStatus, () =>
    meeting.call.perform({ type: 'listSaved', rows: listSessions(services.calls) }),
  );

  // Read from the stores themselves, whose lists follow every save and delete the state shows; not
  // while the history's first read runs, when its list is empty whatever the store holds.
  useEffect(() => {
    if (services.calls.listing) return;
    rememberHeldCounts(services.storage, { calls: listSessions(services.calls).length, documents: listDocs(services.knowledge).length });
  }, [services, callState.savedCalls, knowledge.docs]);

  const startCallWhenReady = async () => {
    if (await settings.readyForCall()) await meeting.startCall();
  };
  const profile = findProfile(settings.profileId);
  const advanced = settings.uiMode === 'advanced';
  // An ended call the store refused shows there too, without a summary when that failed, for its 💾 Save again.
  const showSummary = !callState.recording && (callState.summaryText !== '' || callState.unsaved);

  const panels = (
    <div className="panels">
      {settings.settingsOpen && (
        <SettingsPanel
          settings={settings}
          brandName={BRAND.name}
          chatProviders={listLlmProviders()}
          speechProviders={listSttProviders()}
        />
      )}
      {brief.briefOpen && <BriefPanel brief={brief} />}
      {knowledge.knowledgeOpen && (
        <KnowledgePanel
          knowledge={services.knowledge}
          docs={knowledge.docs}
          newDocName={knowledge.newDocName}
          newDocText={knowledge.newDocText}
          setDocs={knowledge.setDocs}
          setNewDocName={knowledge.setNewDocName}
          setNewDocText={knowledge.setNewDocText}
        />
      )}
      {history.historyOpen && (
        <HistoryPanel
          savedCalls={callState.savedCalls}
          listing={history.listing}
          memoryQuery={history.memoryQuery}
          memoryHits={history.memoryHits}
          memoryNotice={history.memoryNotice}
          indexingText={history.indexingText}
          onQueryChange={history.setMemoryQuery}
          onSearch={history.runMemorySearch}
          onOpen={history.openSavedCall}
          onDelete={history.deleteCall}
        />
      )}
    </div>
  );

  if (!onboarding.onboarded) return <Onboarding onComplete={onboarding.completeOnboarding} />;

  return (
    <div className={settings.uiMode === 'simple' ? 'app simple' : 'app'}>
      <TopBar
        brandName={BRAND.name}
        profiles={PROFILES}
        profileId={settings.profileId}
        profileName={profile.name}
        recording={callState.recording}
        channels={callState.channels}
        micLevel={meeting.micLevel}
        elapsedSec={callState.elapsedSec}
        onSelectProfile={settings.selectProfile}
        onStartCall={() => void startCallWhenReady()}
        onEndCall={() => void meeting.endCall()}
        onToggleBrief={brief.toggleBrief}
        onPlayDemo={practice.playDemo}
        onToggleKnowledge={knowledge.toggleKnowledge}
        onToggleHistory={history.toggleHistory}
        onToggleSettings={settings.toggleSettings}
      />
      {panels}
      {callState.recording && callState.themWarning !== null && (
        <ThemWarning text={callState.themWarning} onShare={() => void meeting.shareThemAudio()} />
      )}
      <div className="main-region">
        {showSummary ? (
          <SummaryView
            summaryText={callState.summaryText}
            followUpText={callState.followUpText}
            entries={callState.entries}
            startTime={callState.startTime}
            elapsedSec={callState.elapsedSec}
            busy={callState.busy}
            actionItems={
              <ActionItemsBlock
                items={callState.actionItems}
                status={callState.actionStatus}
                busy={callState.busy}
                callTime={callState.startTime}
                onExtract={() => void actions.extractActionItems()}
                onConfirm={(item) => void actions.confirmAction(item)}
              />
            }
            unsaved={callState.unsaved}
            onSaveAgain={() => void meeting.saveAgain()}
            onExportMarkdown={summary.exportMarkdown}
            onExportPdf={summary.exportPdf}
            onNewCall={summary.newCall}
            onDraftFollowUp={() => void summary.runFollowUp()}
            onCopyFollowUp={summary.copyFollowUp}
          />
        ) : (
          <main className="panes">
            <TranscriptPane entries={callState.entries} scrollRef={meeting.transcriptScroll} />
            <CoachPane
              entries={callState.entries}
              recording={callState.recording}
              busy={callState.busy}
              autoCoach={autoCoach}
              onAutoCoachChange={setAutoCoach}
              coachText={callState.coachText}
              answerText={callState.answerText}
              catchupText={callState.catchupText}
              answerSources={callState.answerSources}
              screenText={callState.screenText}
              readingScreen={screen.readingScreen}
              onReadScreen={() => void screen.readScreen()}
              onCatchUp={() => void assistant.catchMeUp()}
              onAnswer={() => void assistant.askAnswer()}
            />
          </main>
        )}
      </div>
      {debugOpen && callState.debugLines.length > 0 && (
        <DebugPanel lines={callState.debugLines} onHide={() => setDebugOpen(false)} />
      )}
      <StatusBar
        status={status}
        busy={callState.busy}
        offerDebug={advanced && !debugOpen}
        onShowDebug={() => setDebugOpen(true)}
      />
    </div>
  );
}
